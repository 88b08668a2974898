/*
 * Fetches the site's news list and turns each object in it into a NewsPost whose createdAt is
 * milliseconds since the epoch. parseCreatedAt takes JSON numbers as they are and passes text to
 * parseDateText. That function tries, in order, a bare calendar date, a plain number, an ISO-style
 * timestamp and an RFC-style date, and converts fields through utcMs or localMs. getAll strips an
 * optional protection prefix, treats an empty or non-array body as no posts, and builds failure
 * messages from the response status.
 */
#include "launcher/news_service.hpp"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <regex>

#include "launcher/config.hpp"
#include "launcher/site_http.hpp"

namespace ef {
namespace {

// The range of instants a date can name: +-100,000,000 days around the epoch.
constexpr std::int64_t kMaxMs = 8'640'000'000'000'000;
// Years beyond this are refused before any arithmetic; kMaxMs is 100,000,000 days times 86,400,000
// ms.
constexpr std::int64_t kMaxYear = 275'760;

// Both bounds are inclusive.
std::optional<std::int64_t> inRange(std::int64_t ms) {
    if (ms < -kMaxMs || ms > kMaxMs) return std::nullopt;
    return ms;
}

// Rounds toward negative infinity: floorDiv(-1, 12) is -1 where plain division gives 0. Months
// below 1 and years before 0 need this.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Days since 1970-01-01 of a proleptic Gregorian date; a month or day out of
// its range rolls over into the next, as calendar arithmetic does.
std::int64_t daysFromCivil(std::int64_t y, std::int64_t month, std::int64_t day) {
    // The excess month is carried into the year: month 13 of 2023 becomes January 2024, and month
    // 0 becomes December of the year before.
    y += floorDiv(month - 1, 12);
    std::int64_t m = month - 1 - floorDiv(month - 1, 12) * 12 + 1;
    // Years are counted from March, so a leap day falls at the end; January and February belong to
    // the year before.
    y -= m <= 2;
    std::int64_t era = floorDiv(y, 400);
    std::int64_t yoe = y - era * 400;
    // Day of the year counted from March 1.
    std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5;
    std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Trace for 1970-01-01: era 4, yoe 369, doy 306, doe 135080, then 4*146097 + 135080 - 719468 =
    // 0. An out-of-range day simply adds on, since day - 1 is added at the end.
    return era * 146097 + doe - 719468 + (day - 1);
}

struct Fields {
    std::int64_t year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0, ms = 0;
};

std::optional<std::int64_t> utcMs(const Fields& f, std::int64_t offsetMinutes = 0) {
    if (std::llabs(f.year) > kMaxYear) return std::nullopt;
    std::int64_t days = daysFromCivil(f.year, f.month, f.day);
    // The offset is subtracted: 12:00 at +03:00 (180 minutes) gives 09:00 UTC.
    std::int64_t seconds = days * 86400 + f.hour * 3600 + (f.minute - offsetMinutes) * 60 + f.second;
    return inRange(seconds * 1000 + f.ms);
}

// The local time zone, as the C library sees it (TZ honoured).
std::optional<std::int64_t> localMs(const Fields& f) {
    if (std::llabs(f.year) > kMaxYear) return std::nullopt;
    std::tm tm{};
    tm.tm_year = static_cast<int>(f.year - 1900);
    tm.tm_mon = static_cast<int>(f.month - 1);
    tm.tm_mday = static_cast<int>(f.day);
    tm.tm_hour = static_cast<int>(f.hour);
    tm.tm_min = static_cast<int>(f.minute);
    tm.tm_sec = static_cast<int>(f.second);
    // -1 lets the C library decide whether daylight saving applies.
    tm.tm_isdst = -1;
    // Re-reads TZ on each call, so a change to the environment is picked up.
    tzset();
    std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1)) {
        // -1 is also one second before the epoch; tell it from a failure.
        Fields whole = f;
        whole.ms = 0;
        auto utc = utcMs(whole);
        // -1 is accepted only when the same fields, read as UTC, lie within two days of one second
        // before the epoch, a range that covers any zone offset; otherwise it is a failure.
        if (!utc || std::llabs(*utc + 1000) > 2 * 86'400'000) return std::nullopt;
    }
    // mktime normalizes out-of-range fields; milliseconds are added afterward because tm holds
    // whole seconds.
    return inRange(static_cast<std::int64_t>(t) * 1000 + f.ms);
}

std::int64_t number(const std::ssub_match& m, std::int64_t fallback = 0) {
    // An unmatched or empty group gives the fallback; matched groups hold only digits, so stoll
    // receives digits.
    if (!m.matched || m.length() == 0) return fallback;
    return std::stoll(m.str());
}

// The first three digits of a fraction of a second, truncated.
std::int64_t milliseconds(const std::ssub_match& m) {
    if (!m.matched) return 0;
    std::string digits = m.str().substr(0, 3);
    while (digits.size() < 3) digits.push_back('0');
    return std::stoll(digits);
}

// The name is lowercased first; the result is 1 to 12, or 0 for an unknown name such as "foo".
int monthIndex(std::string name) {
    static const char* names[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                  "jul", "aug", "sep", "oct", "nov", "dec"};
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (int i = 0; i < 12; ++i)
        if (name == names[i]) return i + 1;
    return 0;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

constexpr std::string_view kPrefix = ")]}'";

// The prefix, with an optional comma, must be followed by a newline to be stripped: ")]}',\n[1]"
// gives "[1]". Without the newline the body is returned unchanged.
std::string withoutProtectionPrefix(const std::string& body) {
    if (body.compare(0, kPrefix.size(), kPrefix) != 0) return body;
    std::size_t at = kPrefix.size();
    if (at < body.size() && body[at] == ',') ++at;
    if (at < body.size() && body[at] == '\n') return body.substr(at + 1);
    return body;
}

// Prefers the address reached after redirects when the failure carries one.
std::string failureAddress(const SiteFailure& failure, const std::string& requested) {
    if (failure.response && !failure.response->finalUrl.empty()) return failure.response->finalUrl;
    return requested;
}

}  // namespace

// Only ASCII blanks are trimmed here.
std::optional<std::int64_t> parseDateText(std::string_view raw) {
    std::size_t begin = 0, end = raw.size();
    while (begin < end && isBlank(raw[begin])) ++begin;
    while (end > begin && isBlank(raw[end - 1])) --end;
    const std::string text(raw.substr(begin, end - begin));
    // No date form is this long; the limit also keeps the matchers cheap.
    if (text.empty() || text.size() > 64) return std::nullopt;

    // The order decides ambiguous text: "2024" is read as January 1, 2024 in local time, not as
    // 2024 ms. "20240501" has no dashes, so the decimal form takes it as 20,240,501 ms before the
    // ISO form is tried.
    static const std::regex calendar(R"(^(\d{4})(?:-(\d{1,2})(?:-(\d{1,2}))?)?$)");
    static const std::regex decimal(R"(^[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?$)");
    static const std::regex iso(
        R"(^(\d{4,})-?(\d\d)-?(\d\d)(?:T(\d\d)(?::?(\d\d)(?::?(\d\d)(?:\.(\d+))?)?)?(Z|([+-])(\d\d):?(\d\d))?)?$)");
    static const std::regex rfc(
        R"(^(?:(?:mon|tue|wed|thu|fri|sat|sun),?\s+)?(\d{1,2})\s+([a-z]{3})\s+(\d{4})\s+(\d\d):(\d\d)(?::(\d\d))?(?:\s*(gmt|utc|ut|z|[+-]\d{4}))?$)",
        std::regex::icase);

    std::smatch m;
    if (std::regex_match(text, m, calendar)) {
        Fields f;
        f.year = number(m[1]);
        // A missing month or day defaults to 1.
        f.month = number(m[2], 1);
        f.day = number(m[3], 1);
        return localMs(f);
    }
    if (std::regex_match(text, m, decimal)) {
        double value = std::strtod(text.c_str(), nullptr);
        if (!std::isfinite(value) || std::fabs(value) > static_cast<double>(kMaxMs)) return std::nullopt;
        // Truncated toward zero: "-1.9" gives -1.
        return static_cast<std::int64_t>(std::trunc(value));
    }
    if (std::regex_match(text, m, iso)) {
        // Years of more than seven digits are refused before they reach stoll.
        if (m[1].length() > 7) return std::nullopt;  // far beyond any representable year
        Fields f;
        f.year = number(m[1]);
        f.month = number(m[2]);
        f.day = number(m[3]);
        f.hour = number(m[4]);
        f.minute = number(m[5]);
        f.second = number(m[6]);
        f.ms = milliseconds(m[7]);
        // A timestamp without a zone is read in local time.
        if (!m[8].matched) return localMs(f);
        std::int64_t offset = 0;
        if (m[9].matched) {
            // "+05:30" gives 330 and "-0130" gives -90; "Z" leaves 0.
            offset = number(m[10]) * 60 + number(m[11]);
            if (m[9].str() == "-") offset = -offset;
        }
        return utcMs(f, offset);
    }
    if (std::regex_match(text, m, rfc)) {
        Fields f;
        f.day = number(m[1]);
        f.month = monthIndex(m[2].str());
        if (f.month == 0) return std::nullopt;
        f.year = number(m[3]);
        f.hour = number(m[4]);
        f.minute = number(m[5]);
        f.second = number(m[6]);
        // Without a zone, the date is local time; gmt, utc, ut and z give offset 0.
        if (!m[7].matched) return localMs(f);
        std::string zone = m[7].str();
        std::int64_t offset = 0;
        if (zone[0] == '+' || zone[0] == '-') {
            // "+0300" gives 180 minutes.
            offset = std::stoll(zone.substr(1, 2)) * 60 + std::stoll(zone.substr(3, 2));
            if (zone[0] == '-') offset = -offset;
        }
        return utcMs(f, offset);
    }
    return std::nullopt;
}

std::optional<std::int64_t> parseCreatedAt(const nlohmann::json& value) {
    if (value.is_number_integer()) {
        // An unsigned value above kMaxMs gives none; a signed value is checked against both
        // bounds.
        auto ms = value.is_number_unsigned()
                      ? (value.get<std::uint64_t>() > static_cast<std::uint64_t>(kMaxMs)
                             ? std::optional<std::int64_t>{}
                             : std::optional<std::int64_t>{value.get<std::int64_t>()})
                      : inRange(value.get<std::int64_t>());
        return ms;
    }
    if (value.is_number_float()) {
        double ms = value.get<double>();
        if (!std::isfinite(ms) || std::fabs(ms) > static_cast<double>(kMaxMs)) return std::nullopt;
        return static_cast<std::int64_t>(std::trunc(ms));
    }
    // Any other JSON type (bool, null, array, object) gives none.
    if (value.is_string()) return parseDateText(value.get<std::string>());
    return std::nullopt;
}

nlohmann::json toJson(const NewsPost& post) {
    nlohmann::json out = nlohmann::json::object();
    // An absent createdAt is written as JSON null.
    out["createdAt"] = post.createdAt ? nlohmann::json(*post.createdAt) : nlohmann::json(nullptr);
    out["content"] = post.content;
    return out;
}

NewsService::NewsService(SiteHttp& http, const LauncherConfig& config)
    : http_(http), config_(config) {}

Result<std::vector<NewsPost>> NewsService::getAll() {
    const std::string& address = config_.newsApi;
    auto answer = http_.get(address);
    if (!answer) {
        const SiteFailure& failure = answer.error();
        // With no response at all, the message uses status 0.
        if (!failure.response) return fail("Http failure response for " + address + ": 0 Unknown Error");
        const SiteResponse& response = *failure.response;
        // An empty reason phrase is reported as "OK".
        std::string reason = response.reason.empty() ? "OK" : response.reason;
        return fail("Http failure response for " + failureAddress(failure, address) + ": " +
                    std::to_string(response.status) + " " + reason);
    }
    // finalUrl is used only in the parse-failure message.
    std::string finalUrl = answer->finalUrl.empty() ? address : answer->finalUrl;
    std::string body = withoutProtectionPrefix(answer->text);
    std::vector<NewsPost> posts;
    // An empty body after prefix stripping gives no posts rather than an error.
    if (body.empty()) return posts;  // decodes to null: no posts
    auto parsed = nlohmann::json::parse(body, nullptr, false);
    if (parsed.is_discarded()) return fail("Http failure during parsing for " + finalUrl);
    // Valid JSON that is not an array gives an empty list, not an error.
    if (!parsed.is_array()) return posts;
    for (const auto& item : parsed) {
        // Only objects are posts; a stray value in the list has nothing to show.
        if (!item.is_object()) continue;
        NewsPost post;
        // An unparseable createdAt stays empty, and a content that is not text keeps its default.
        if (auto it = item.find("createdAt"); it != item.end()) post.createdAt = parseCreatedAt(*it);
        if (auto it = item.find("content"); it != item.end() && it->is_string())
            post.content = it->get<std::string>();
        posts.push_back(std::move(post));
    }
    return posts;
}

}  // namespace ef
