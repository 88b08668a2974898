#pragma once
// The site's news posts for the news screen. Each screen makes its own
// instance; nothing is cached or retried.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/app/result.hpp"

namespace ef {

class SiteHttp;
struct LauncherConfig;

struct NewsPost {
    std::optional<std::int64_t> createdAt;  // milliseconds since the epoch
    std::string content;                    // an HTML fragment, not yet sanitised
};

class NewsService {
public:
    NewsService(SiteHttp& http, const LauncherConfig& config);

    // Fails with "Http failure response for <address>: <status> <text>" or
    // "Http failure during parsing for <address>". A body that is not a JSON
    // array yields no posts.
    Result<std::vector<NewsPost>> getAll();

private:
    SiteHttp& http_;
    const LauncherConfig& config_;
};

// createdAt as the site may send it: a JSON number of milliseconds, or a text
// in one of the accepted forms. None for null, empty or unreadable values.
std::optional<std::int64_t> parseCreatedAt(const nlohmann::json& value);
// The text forms: a calendar date (local midnight), a decimal number of
// milliseconds, ISO 8601 (local time without a zone), then RFC 1123 and
// RFC 2822 dates ("Tue, 05 Mar 2024 21:30:00 GMT"). Local time honours TZ.
std::optional<std::int64_t> parseDateText(std::string_view text);

nlohmann::json toJson(const NewsPost& post);

}  // namespace ef
