/*
 * Performs blocking HTTP GET and POST requests with libcurl, streaming each response body to a
 * caller's sink. All requests share one process-wide share handle for connections, DNS answers and
 * TLS sessions, with one mutex per kind of shared data. perform sets up an easy handle with
 * redirect limits, time-outs and three callbacks (header, body, progress). These fill a Transfer
 * record on perform's stack. Afterwards perform turns a curl failure into a TransportError (stall,
 * too many redirects, or curl's own text) or returns the Response with its status, reason and
 * final URL.
 */
#include "host/app/http_client.hpp"

#include <curl/curl.h>

#include <array>
#include <chrono>
#include <memory>
#include <cstdlib>
#include <mutex>

namespace ef::http {
namespace {

// The "stopped after" message at the end of perform adds one to this value, so it reports 10.
constexpr long kMaxRedirects = 9;  // the tenth redirect fails the request
// At most 100 idle connections stay in the pool, and each is reused only if it has been idle under
// 90 s.
constexpr long kMaxIdleConnections = 100;
constexpr long kIdleSeconds = 90;
constexpr long kConnectSeconds = 30;
constexpr long kDefaultStallSeconds = 60;
// A 256 KiB receive buffer per request, so each onBody call can pass up to that much to the sink.
constexpr long kBufferSize = 256 * 1024;

// One pool of connections, DNS answers and TLS sessions for every request of
// the process, so consecutive requests to one server reuse a connection.
struct Shared {
    CURLSH* share = nullptr;
    // Indexed by the curl_lock_data value, so each kind of shared data has a mutex of its own.
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
};

// The access mode is ignored: shared and exclusive requests for one kind of data both take the
// same mutex.
void lockShare(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Shared*>(user)->locks[static_cast<std::size_t>(data)].lock();
}

void unlockShare(CURL*, curl_lock_data data, void* user) {
    static_cast<Shared*>(user)->locks[static_cast<std::size_t>(data)].unlock();
}

Shared& shared() {
    // Never destroyed: detached game-output readers and late requests may
    // still run while static destructors do.
    static Shared* instance = [] {
        // Runs once, inside the initializer of a function-local static. C++ runs that initializer
        // once even when the first calls come from several threads at the same time.
        curl_global_init(CURL_GLOBAL_ALL);
        auto* s = new Shared;
        s->share = curl_share_init();
        curl_share_setopt(s->share, CURLSHOPT_LOCKFUNC, lockShare);
        curl_share_setopt(s->share, CURLSHOPT_UNLOCKFUNC, unlockShare);
        curl_share_setopt(s->share, CURLSHOPT_USERDATA, s);
        curl_share_setopt(s->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        curl_share_setopt(s->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(s->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        return s;
    }();
    return *instance;
}

// Tests shorten the stall window; the launcher itself always uses 60 s.
long stallSeconds() {
    if (const char* text = std::getenv("EMBERFOLD_STALL_SECONDS")) {
        char* end = nullptr;
        long value = std::strtol(text, &end, 10);
        // Accepts only a whole positive decimal number: "5" gives 5 s, while "5s", "0" or "" fall
        // back to 60.
        if (end != text && *end == '\0' && value > 0) return value;
    }
    return kDefaultStallSeconds;
}

// Per-request state reached by all three callbacks through curl's user pointer. lastDown and
// lastUp start at -1, so the first progress call always counts as activity.
struct Transfer {
    const BodySink* sink = nullptr;
    Response response;
    bool sinkFailed = false;
    bool stalled = false;
    long stallSeconds = kDefaultStallSeconds;
    curl_off_t lastDown = -1;
    curl_off_t lastUp = -1;
    std::chrono::steady_clock::time_point lastActivity = std::chrono::steady_clock::now();
};

// curl's own low-speed check averages over a few seconds; this one fails the
// transfer once no byte has moved either way for the whole stall window.
int onProgress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
    auto* t = static_cast<Transfer*>(user);
    auto now = std::chrono::steady_clock::now();
    if (down != t->lastDown || up != t->lastUp) {
        t->lastDown = down;
        t->lastUp = up;
        t->lastActivity = now;
        return 0;
    }
    if (now - t->lastActivity >= std::chrono::seconds(t->stallSeconds)) {
        t->stalled = true;
        // A nonzero return makes curl abort the transfer; stalled lets perform report a stall
        // instead of curl's abort text.
        return 1;
    }
    return 0;
}

// Each response of a redirect chain starts with its status line; the last
// one seen belongs to the final response.
std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::size_t n = size * count;
    std::string_view line(data, n);
    // For example, "HTTP/1.1 404 Not Found" gives httpMajor 1, status 404, reason "Not Found" and
    // statusText "404 Not Found". "HTTP/2 200" gives an empty reason and statusText "200".
    if (line.starts_with("HTTP/")) {
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        auto sp = line.find(' ');
        if (sp != std::string_view::npos) {
            std::string_view version = line.substr(5, sp - 5);
            std::string_view rest = line.substr(sp + 1);
            auto sp2 = rest.find(' ');
            std::string_view code = rest.substr(0, sp2);
            std::string_view reason = sp2 == std::string_view::npos ? std::string_view{}
                                                                   : rest.substr(sp2 + 1);
            // Only the first character of the version is read, so "1.1" and "1.0" both give 1.
            t->response.httpMajor = version.empty() ? 1 : version[0] - '0';
            t->response.status = std::strtol(std::string(code).c_str(), nullptr, 10);
            t->response.reason = std::string(reason);
            t->response.statusText =
                reason.empty() ? std::string(code) : std::string(code) + " " + std::string(reason);
        }
    }
    // Returning the full length tells curl the header was taken; lines other than status lines are
    // ignored.
    return n;
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::size_t n = size * count;
    if (n == 0) return 0;
    // Returning 0, which is less than n, makes curl fail the transfer with a write error.
    // sinkFailed lets the caller tell this case apart from a network failure.
    if (!(*t->sink)(data, n)) {
        t->sinkFailed = true;
        return 0;
    }
    return n;
}

struct EasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

std::expected<Response, TransportError> perform(const Request& request, const BodySink& sink) {
    Shared& s = shared();
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) return std::unexpected(TransportError{"cannot create an HTTP request", false, false});
    CURL* c = easy.get();

    Transfer transfer;
    transfer.sink = &sink;
    char errorText[CURL_ERROR_SIZE] = {};
    long stall = stallSeconds();
    transfer.stallSeconds = stall;

    std::unique_ptr<curl_slist, ListDeleter> headers;
    for (const auto& h : request.headers) {
        // curl_slist_append returns the list's head. The owner is released and reset to that head,
        // so the list is freed once, whether the loop ends normally or a later append fails.
        curl_slist* next = curl_slist_append(headers.get(), h.c_str());
        if (!next) return std::unexpected(TransportError{"out of memory", false, false});
        (void)headers.release();
        headers.reset(next);
    }

    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_SHARE, s.share);
    // Stops curl from using signals for its time-outs, which matters when requests run on several
    // threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    // Both the first request and every redirect are limited to http and https.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
    // HTTP/2 is negotiated over TLS; plain http URLs stay on HTTP/1.1.
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    curl_easy_setopt(c, CURLOPT_MAXCONNECTS, kMaxIdleConnections);
    curl_easy_setopt(c, CURLOPT_MAXAGE_CONN, kIdleSeconds);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
    // Offers gzip and decodes it, so the sink receives the decoded body.
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "gzip");
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // curl's own guard aborts when fewer than 1 byte per second move, averaged over the stall
    // window.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, stall);
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, kBufferSize);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "emberfold-launcher/1.0");
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    // The xferinfo callback runs only when progress is switched on.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
    if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    if (request.method == "POST") {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        // curl does not copy these bytes; request stays alive by reference until curl_easy_perform
        // returns.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body.size()));
    } else if (request.method != "GET") {
        // Any method other than GET or POST is refused before anything is sent.
        return std::unexpected(
            TransportError{"unsupported method " + request.method, false, false});
    }

    CURLcode code = curl_easy_perform(c);
    if (code != CURLE_OK) {
        TransportError error;
        error.sinkFailed = transfer.sinkFailed;
        // A time-out before the connection (TLS included) was ready is a connect failure.
        curl_off_t ready = 0;
        curl_easy_getinfo(c, CURLINFO_PRETRANSFER_TIME_T, &ready);
        // A curl time-out, which includes the low-speed guard, counts as a stall only after the
        // connection was ready (ready > 0). A time-out before that keeps curl's connect message.
        if (transfer.stalled || (code == CURLE_OPERATION_TIMEDOUT && ready > 0)) {
            error.stalled = true;
            error.message = "transfer stalled: no data received for " + std::to_string(stall) + " s";
        } else if (code == CURLE_TOO_MANY_REDIRECTS) {
            error.message = "stopped after " + std::to_string(kMaxRedirects + 1) + " redirects";
        } else {
            error.message = errorText[0] ? errorText : curl_easy_strerror(code);
        }
        return std::unexpected(std::move(error));
    }

    char* finalUrl = nullptr;
    curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &finalUrl);
    if (finalUrl) transfer.response.finalUrl = finalUrl;
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // Uses curl's own code when the parsed status line disagrees or was never seen, and drops the
    // reason, which may belong to another response.
    if (status != 0 && status != transfer.response.status) {
        transfer.response.status = status;
        transfer.response.reason.clear();
        transfer.response.statusText = std::to_string(status);
    }
    return transfer.response;
}

// Collects the whole body into body, clearing it first; this sink never refuses data.
std::expected<Response, TransportError> perform(const Request& request, std::string& body) {
    body.clear();
    BodySink sink = [&body](const char* data, std::size_t size) {
        body.append(data, size);
        return true;
    };
    return perform(request, sink);
}

}  // namespace ef::http
