// The HTTP client against a real server on 127.0.0.1.
#include "host/app/http_client.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "tests/support/gzip.hpp"
#include "tests/support/test_server.hpp"

namespace {

using ef::http::perform;
using ef::http::Request;

using ef::test::gzip;

// Sets only the URL, so method, headers and body keep their defaults. The POST test below changes
// the method explicitly.
Request get(const std::string& url) {
    Request r;
    r.url = url;
    return r;
}

class HttpClient : public ::testing::Test {
protected:
    void SetUp() override {
        auto& s = site.server;
        // One request per connection, so stopping the server never waits on an idle one.
        s.set_keep_alive_max_count(1);
        s.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("hello", "text/plain");
        });
        s.Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            res.status = std::stoi(req.matches[1]);
            // 204 gets no body, since that status carries none.
            if (res.status != 204) res.set_content("error body", "text/plain");
        });
        // /hop/N answers a redirect to /hop/N-1 until /hop/0 answers 200.
        s.Get(R"(/hop/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            int n = std::stoi(req.matches[1]);
            if (n == 0) {
                res.set_content("arrived", "text/plain");
            } else {
                res.set_redirect("/hop/" + std::to_string(n - 1), 302);
                // The redirect carries a body of its own, which the client must not add to the
                // final body.
                res.set_content("redirect body", "text/plain");
            }
        });
        s.Get("/gzip", [this](const httplib::Request& req, httplib::Response& res) {
            // Records what the client asked for. The reply body is gzipped plainText, so the test
            // passes only if the client decompresses it.
            acceptEncoding = req.get_header_value("Accept-Encoding");
            res.set_header("Content-Encoding", "gzip");
            res.set_content(gzip(plainText), "application/octet-stream");
        });
        s.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.get_header_value("X-Probe") + "|" + req.body, "text/plain");
        });
        s.Get("/stall", [](const httplib::Request&, httplib::Response& res) {
            // Declares 100 bytes but sends only the first 10. The next call sleeps 3 s and then
            // returns false, aborting the reply, so a client with a 1 s stall limit gives up
            // first.
            res.set_content_provider(
                100, "application/octet-stream",
                [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    if (offset == 0) {
                        sink.write("0123456789", 10);
                        return true;
                    }
                    std::this_thread::sleep_for(std::chrono::seconds(3));
                    return false;
                });
        });
        // Started only after every route is registered.
        site.start();
    }

    ef::test::TestServer site;
    // A large body whose trailing "end" shows that the tail survived decompression.
    std::string plainText = std::string(200000, 'x') + "end";
    std::string acceptEncoding;
};

TEST_F(HttpClient, ReadsStatusReasonAndBody) {
    struct Case {
        std::string path;
        long status;
        std::string statusText;
        std::string body;
    };
    const Case cases[] = {
        {"/hello", 200, "200 OK", "hello"},
        {"/status/404", 404, "404 Not Found", "error body"},
        {"/status/500", 500, "500 Internal Server Error", "error body"},
        {"/status/204", 204, "204 No Content", ""},
        {"/status/206", 206, "206 Partial Content", "error body"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::string body;
        // perform appends the reply body to body and returns the status line details.
        auto res = perform(get(site.url(c.path)), body);
        ASSERT_TRUE(res) << res.error().message;
        EXPECT_EQ(res->status, c.status);
        EXPECT_EQ(res->statusText, c.statusText);
        // The test server answers over HTTP/1.x.
        EXPECT_EQ(res->httpMajor, 1);
        EXPECT_EQ(body, c.body);
    }
}

TEST_F(HttpClient, FollowsNineRedirectsAndFailsOnTheTenth) {
    std::string body;
    auto nine = perform(get(site.url("/hop/9")), body);
    ASSERT_TRUE(nine) << nine.error().message;
    EXPECT_EQ(nine->status, 200);
    EXPECT_EQ(body, "arrived");  // no redirect body mixed in
    // finalUrl is the URL reached after the last redirect.
    EXPECT_EQ(nine->finalUrl, site.url("/hop/0"));

    // body is reused from the first call; its content is not checked on this failing path.
    auto ten = perform(get(site.url("/hop/10")), body);
    ASSERT_FALSE(ten);
    EXPECT_NE(ten.error().message.find("redirects"), std::string::npos) << ten.error().message;
}

TEST_F(HttpClient, AsksForGzipAndUndoesIt) {
    std::string body;
    auto res = perform(get(site.url("/gzip")), body);
    ASSERT_TRUE(res) << res.error().message;
    EXPECT_EQ(acceptEncoding, "gzip");
    EXPECT_EQ(body, plainText);
}

TEST_F(HttpClient, PostsBodyAndHeaders) {
    std::string body;
    Request post = get(site.url("/echo"));
    post.method = "POST";
    post.headers = {"X-Probe: probe-value"};
    post.body = R"({"a":1})";
    auto res = perform(post, body);
    ASSERT_TRUE(res) << res.error().message;
    EXPECT_EQ(body, R"(probe-value|{"a":1})");
}

TEST_F(HttpClient, RefusesBadAddressesAndClosedPorts) {
    // The server is stopped first, so the last case hits a closed port. Every case must fail with
    // a message, and none counts as a stall.
    site.stop();
    const std::string cases[] = {"not an address", "ftp://127.0.0.1/file", "file:///etc/passwd",
                                 "", site.url("/hello")};
    for (const auto& url : cases) {
        SCOPED_TRACE(url);
        std::string body;
        auto res = perform(get(url), body);
        ASSERT_FALSE(res);
        EXPECT_FALSE(res.error().message.empty());
        EXPECT_FALSE(res.error().stalled);
    }
}

TEST_F(HttpClient, SinkRefusalStopsTheTransfer) {
    // Sink form of perform: this callback refuses the first chunk. The failure is flagged as
    // sinkFailed, which separates it from network errors.
    auto res = perform(get(site.url("/gzip")),
                       [](const char*, std::size_t) { return false; });
    ASSERT_FALSE(res);
    EXPECT_TRUE(res.error().sinkFailed);
}

TEST_F(HttpClient, StallIsDetected) {
    // The stall limit is read from this variable. It is removed right after the call, before any
    // assertion can return early.
    setenv("EMBERFOLD_STALL_SECONDS", "1", 1);
    std::string body;
    auto res = perform(get(site.url("/stall")), body);
    unsetenv("EMBERFOLD_STALL_SECONDS");
    ASSERT_FALSE(res);
    EXPECT_TRUE(res.error().stalled);
    EXPECT_EQ(res.error().message, "transfer stalled: no data received for 1 s");
    // The 10 bytes that arrived before the stall are kept in body.
    EXPECT_EQ(body, "0123456789");
}

}  // namespace

namespace {

// Without the one-request-per-connection limit of the fixture above.
TEST(HttpClientPool, ReusesConnectionsAndServesManyThreads) {
    ef::test::TestServer site;
    // A 1 s keep-alive timeout lets idle connections close soon after the test.
    site.server.set_keep_alive_timeout(1);
    // Guards ports, because the server runs handlers on several threads at once.
    std::mutex mutex;
    std::set<int> ports;
    site.server.Get("/who", [&](const httplib::Request& req, httplib::Response& res) {
        {
            std::lock_guard lock(mutex);
            ports.insert(req.remote_port);
        }
        res.set_content("port " + std::to_string(req.remote_port), "text/plain");
    });
    site.start();

    std::string first, second;
    ASSERT_TRUE(perform(get(site.url("/who")), first));
    ASSERT_TRUE(perform(get(site.url("/who")), second));
    // The body contains the client's port, so equal bodies mean both requests used the same client
    // socket.
    EXPECT_EQ(first, second);  // the second request came over the same connection

    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 5; ++i) {
                std::string body;
                auto res = perform(get(site.url("/who")), body);
                if (res && res->status == 200 && body.starts_with("port ")) ++good;
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(good.load(), 40);
    // 42 requests in total, yet at most 9 distinct client ports: one for each thread plus the
    // first connection.
    EXPECT_LE(ports.size(), 9u);  // connections were shared, not one per request
}

}  // namespace
