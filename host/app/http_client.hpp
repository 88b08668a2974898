#pragma once
// The launcher's one HTTP client on libcurl, used by the download operation
// and by every site request. Settings: no overall time limit; at most nine
// redirects followed (the tenth fails); proxies from the standard
// environment variables; system trust roots; HTTP/2 over TLS where offered;
// a shared pool of reused connections (at most 100 idle, 90 s idle age);
// connect limit 30 s; gzip asked for and undone; a transfer that moves no
// byte for 60 s fails (stall detection, not a time limit).
#include <functional>
#include <string>
#include <vector>

#include "host/app/result.hpp"

namespace ef::http {

struct Request {
    std::string method = "GET";  // "GET" or "POST"
    std::string url;
    std::vector<std::string> headers;  // "Name: value"
    std::string body;                  // sent for POST
};

struct Response {
    long status = 0;
    std::string reason;      // reason phrase as the server sent it; empty over HTTP/2
    std::string statusText;  // "<code> <reason>" as the status line carried it
    std::string finalUrl;    // after redirects
    int httpMajor = 1;
};

// Receives the body in pieces; answering false stops the transfer with a
// write failure.
using BodySink = std::function<bool(const char* data, std::size_t size)>;

struct TransportError {
    std::string message;  // curl's text for the failure
    bool sinkFailed = false;
    bool stalled = false;
};

// Performs one request. Any HTTP status is a successful transport; only a
// failure to get a complete response is an error. The sink is called only
// for the final response's body.
std::expected<Response, TransportError> perform(const Request& request, const BodySink& sink);

// Convenience: the whole body into a string.
std::expected<Response, TransportError> perform(const Request& request, std::string& body);

}  // namespace ef::http
