#include "tests/support/test_server.hpp"

#include <stdexcept>

namespace ef::test {

TestServer::~TestServer() { stop(); }

void TestServer::start() {
    // Stopping waits out idle keep-alive connections of the client's pool.
    server.set_keep_alive_timeout(1);
    port_ = server.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("cannot bind a test server on 127.0.0.1");
    thread_ = std::thread([this] { server.listen_after_bind(); });
    // This httplib has no wait_until_ready(); the bound socket already accepts,
    // so only wait for the accept loop to run.
    while (!server.is_running()) std::this_thread::yield();
}

void TestServer::stop() {
    if (thread_.joinable()) {
        server.stop();
        thread_.join();
    }
}

std::string TestServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace ef::test
