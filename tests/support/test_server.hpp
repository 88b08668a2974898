#pragma once
// A real HTTP server on 127.0.0.1 with a free port, running in its own
// thread for the life of the object. Tests add routes to `server` before
// calling start().
#include <string>
#include <thread>

#include <httplib.h>

namespace ef::test {

class TestServer {
public:
    TestServer() = default;
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    httplib::Server server;

    void start();
    void stop();
    int port() const { return port_; }
    // "http://127.0.0.1:<port>" followed by `path`.
    std::string url(const std::string& path = "") const;

private:
    std::thread thread_;
    int port_ = 0;
};

}  // namespace ef::test
