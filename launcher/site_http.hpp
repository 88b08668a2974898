#pragma once
// Requests to the project's site under the common rules: Accept
// "application/json, text/plain, */*"; JSON bodies in UTF-8 with
// Content-Type "application/json"; no cookies or credentials; redirects
// followed; 200-299 is success; a body is JSON when the whole text is valid
// JSON, else the text itself. Failures carry "Request failed with status
// code N" (with the response) or "Network Error" (without one).
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace ef {

struct SiteResponse {
    long status = 0;
    std::string reason;      // reason phrase as sent; empty over HTTP/2
    std::string finalUrl;    // after redirects
    std::string text;        // the raw body
    nlohmann::json body;     // decoded JSON, or the text as a JSON string
    bool bodyIsJson = false;

    // A member of a JSON-object body; absent for any other body.
    std::optional<nlohmann::json> member(const std::string& name) const;
};

struct SiteFailure {
    std::string message;
    std::optional<SiteResponse> response;  // none when no response arrived
};

using SiteResult = std::expected<SiteResponse, SiteFailure>;
// A parameter whose value is none is left out.
using QueryParams = std::vector<std::pair<std::string, std::optional<std::string>>>;

class SiteHttp {
public:
    virtual ~SiteHttp() = default;
    virtual SiteResult get(const std::string& url, const QueryParams& query = {}) = 0;
    virtual SiteResult postJson(const std::string& url, const nlohmann::ordered_json& body) = 0;
};

// The real client, on the launcher's libcurl settings (host/app/http_client).
class CurlSiteHttp : public SiteHttp {
public:
    SiteResult get(const std::string& url, const QueryParams& query = {}) override;
    SiteResult postJson(const std::string& url, const nlohmann::ordered_json& body) override;
};

// "" when no parameter is left, else "?" name "=" value joined with "&",
// percent-encoded so that "Red Fox" goes as "Red+Fox".
std::string encodeQuery(const QueryParams& query);

// One diagnostic log line for a failure: its message and status, never a
// body or header.
void logSiteFailure(std::string_view what, const SiteFailure& failure);

}  // namespace ef
