/*
 * Sends requests to the site through the host HTTP client and turns each reply into a SiteResult.
 * get appends the percent-encoded query to the URL. postJson serializes the body first and fails
 * before sending if that throws. Both then go through run, which decodes the body as JSON when the
 * whole text parses and counts only 200-299 as success. encodeQuery and logSiteFailure are shared
 * helpers for callers.
 */
#include "launcher/site_http.hpp"

#include "host/app/http_client.hpp"
#include "host/app/log.hpp"

namespace ef {
namespace {

constexpr const char* kAccept = "Accept: application/json, text/plain, */*";

// Letters, digits and the listed marks stay as they are. Everything else is escaped, including
// '/', '+', '&' and '=', so no value can split the query.
bool keptAsIs(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
        case '-': case '_': case '.': case '!': case '~': case '*': case '\'': case '(': case ')':
        // Turned back after encoding: they are safe inside a query value.
        case ':': case '$': case ',': case '[': case ']':
            return true;
        default:
            return false;
    }
}

// Works byte by byte on UTF-8. A space becomes '+'; any other escaped byte becomes '%' and two
// uppercase hex digits, so "é" (bytes C3 A9) goes as "%C3%A9" and "a+b" as "a%2Bb".
void encodeInto(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    for (unsigned char c : text) {
        if (keptAsIs(c)) {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
}

SiteResult run(http::Request request) {
    std::string text;
    auto response = http::perform(request, text);
    if (!response) return std::unexpected(SiteFailure{"Network Error", std::nullopt});

    SiteResponse answer;
    answer.status = response->status;
    answer.reason = response->reason;
    answer.finalUrl = response->finalUrl;
    // Parses without exceptions. A body that is not valid JSON as a whole is discarded here and
    // kept as a JSON string of the raw text instead.
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    if (parsed.is_discarded()) {
        answer.body = text;
        answer.bodyIsJson = false;
    } else {
        answer.body = std::move(parsed);
        answer.bodyIsJson = true;
    }
    answer.text = std::move(text);
    // Any other status still hands the full response back inside the failure, so callers can read
    // an error body.
    if (answer.status >= 200 && answer.status <= 299) return answer;
    auto message = "Request failed with status code " + std::to_string(answer.status);
    return std::unexpected(SiteFailure{std::move(message), std::move(answer)});
}

}  // namespace

std::optional<nlohmann::json> SiteResponse::member(const std::string& name) const {
    if (!bodyIsJson || !body.is_object()) return std::nullopt;
    const auto it = body.find(name);
    if (it == body.end()) return std::nullopt;
    return *it;
}

std::string encodeQuery(const QueryParams& query) {
    std::string out;
    for (const auto& [name, value] : query) {
        if (!value) continue;
        // Only parameters with a value are written. For q="Red Fox", page=none, n="2" the result
        // is "?q=Red+Fox&n=2".
        out += out.empty() ? '?' : '&';
        encodeInto(out, name);
        out += '=';
        encodeInto(out, *value);
    }
    return out;
}

SiteResult CurlSiteHttp::get(const std::string& url, const QueryParams& query) {
    http::Request request;
    request.method = "GET";
    request.url = url + encodeQuery(query);
    request.headers = {kAccept};
    return run(std::move(request));
}

SiteResult CurlSiteHttp::postJson(const std::string& url, const nlohmann::ordered_json& body) {
    http::Request request;
    request.method = "POST";
    request.url = url;
    request.headers = {kAccept, "Content-Type: application/json"};
    try {
        // dump throws when a string in the document is not valid UTF-8.
        request.body = body.dump();
    } catch (const nlohmann::json::exception&) {
        // Never sent: a text that is not UTF-8 cannot travel as JSON.
        return std::unexpected(SiteFailure{"Недопустимый текст в запросе: ожидается UTF-8", std::nullopt});
    }
    return run(std::move(request));
}

void logSiteFailure(std::string_view what, const SiteFailure& failure) {
    std::string line(what);
    line += ": ";
    line += failure.message;
    // For example "news: Request failed with status code 503 (status 503)". A network failure has
    // no response, so its line ends after the message.
    if (failure.response) line += " (status " + std::to_string(failure.response->status) + ")";
    log::write(line);
}

}  // namespace ef
