/*
 * Tests CurlSiteHttp and its helpers against a local TestServer. The tests cover encodeQuery's
 * form encoding, the headers sent with GET and JSON POST, how the status chooses success or error,
 * when a body counts as JSON, redirects, and failures where no response arrives. Non-UTF-8
 * payloads are refused, and logSiteFailure writes a fixed line format. The SiteHttpTest fixture
 * registers the routes and records the last request seen under a mutex, so tests can assert on
 * what was actually sent.
 */
#include "launcher/site_http.hpp"

#include <mutex>

#include <gtest/gtest.h>

#include "host/app/log.hpp"
#include "tests/support/test_server.hpp"

namespace ef {
namespace {

using test::TestServer;

TEST(EncodeQuery, EncodesLikeTheSiteExpects) {
    // Spaces become "+", and non-ASCII text is percent-encoded as UTF-8 bytes. "-_.~" and
    // ":$,[]!*'()" pass through, while "&=+#?/%\"<>@;" are escaped.
    const std::pair<std::string, std::string> rows[] = {
        {"Red Fox", "?nickname=Red+Fox"},
        {"Лис", "?nickname=%D0%9B%D0%B8%D1%81"},
        {"& = + : $ , [ ] ! ~ * ' ( )", "?nickname=%26+%3D+%2B+:+$+,+[+]+!+~+*+'+(+)"},
        {"a-b_c.d", "?nickname=a-b_c.d"},
        {"#?/%\"<>@;", "?nickname=%23%3F%2F%25%22%3C%3E%40%3B"},
        {"", "?nickname="},
    };
    for (const auto& [value, query] : rows) EXPECT_EQ(encodeQuery({{"nickname", value}}), query) << value;

    EXPECT_EQ(encodeQuery({}), "");
    // A nullopt value drops the pair, and with no pairs left there is no "?".
    EXPECT_EQ(encodeQuery({{"nickname", std::nullopt}}), "");
    // Keys are encoded like values, and pairs keep their given order.
    EXPECT_EQ(encodeQuery({{"a", "1"}, {"skip", std::nullopt}, {"b c", "2"}}), "?a=1&b+c=2");
}

class SiteHttpTest : public ::testing::Test {
protected:
    void SetUp() override {
        site.server.Get("/echo", [this](const httplib::Request& req, httplib::Response& res) {
            remember(req);
            res.set_content(R"({"ok": true, "list": [1]})", "application/json");
        });
        site.server.Post("/echo", [this](const httplib::Request& req, httplib::Response& res) {
            remember(req);
            res.set_content(R"({"token": "t"})", "application/json");
        });
        // Answers with the status from the path. A 204 gets no body, since such a response cannot
        // carry one.
        site.server.Get("/status/(\\d+)", [](const httplib::Request& req, httplib::Response& res) {
            res.status = std::stoi(req.matches[1]);
            if (res.status != 204) res.set_content(R"({"error": "Неверный пароль"})", "application/json");
        });
        site.server.Get("/html", [](const httplib::Request&, httplib::Response& res) {
            res.status = 401;
            res.set_content("<html><body>nope</body></html>", "text/html");
        });
        site.server.Get("/partial-json", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("{\"a\": 1} trailing", "application/json");
        });
        site.server.Get("/plain", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("1.2.3", "text/plain");
        });
        site.server.Get("/moved", [this](const httplib::Request&, httplib::Response& res) {
            // Redirects to the absolute URL of /echo on the same server.
            res.set_redirect(site.url("/echo"));
        });
        // Idle pooled connections would otherwise hold stop() for the default 5 s.
        site.server.set_keep_alive_timeout(1);
        site.start();
    }

    // Runs on a server thread, so the fields are written under the mutex; tests read them after
    // the request has returned.
    void remember(const httplib::Request& req) {
        std::lock_guard lock(mutex);
        target = req.target;
        accept = req.get_header_value("Accept");
        contentType = req.get_header_value("Content-Type");
        cookie = req.get_header_value("Cookie");
        body = req.body;
    }

    TestServer site;
    CurlSiteHttp http;
    std::mutex mutex;
    std::string target, accept, contentType, cookie, body;
};

TEST_F(SiteHttpTest, GetSendsAcceptAndTheEncodedQuery) {
    // The nullopt pair is left out of the query that reaches the server.
    const auto result = http.get(site.url("/echo"), {{"nickname", "Red Fox"}, {"none", std::nullopt}});
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->status, 200);
    EXPECT_TRUE(result->bodyIsJson);
    EXPECT_EQ(result->member("ok"), nlohmann::json(true));
    EXPECT_EQ(result->member("missing"), std::nullopt);
    EXPECT_EQ(target, "/echo?nickname=Red+Fox");
    // The same fixed Accept value is sent on every request.
    EXPECT_EQ(accept, "application/json, text/plain, */*");
    // No cookie is sent.
    EXPECT_EQ(cookie, "");
}

TEST_F(SiteHttpTest, PostSendsUtf8JsonInMemberOrder) {
    nlohmann::ordered_json payload;
    payload["nickname"] = "Рыжий Лис";
    payload["password"] = "p@ss";
    const auto result = http.postJson(site.url("/echo"), payload);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->member("token"), nlohmann::json("t"));
    // Compact JSON with member order kept and UTF-8 text sent as is, without escapes.
    EXPECT_EQ(body, "{\"nickname\":\"Рыжий Лис\",\"password\":\"p@ss\"}");
    EXPECT_EQ(contentType, "application/json");
    EXPECT_EQ(accept, "application/json, text/plain, */*");
    EXPECT_EQ(target, "/echo");
}

TEST_F(SiteHttpTest, StatusDecidesSuccessAndTheMessage) {
    struct Row {
        int status;
        bool ok;
    };
    // Statuses from 200 to 299 succeed. 401, 404 and 500 fail, and the response is kept in the
    // error.
    for (const auto [status, ok] : {Row{200, true}, Row{204, true}, Row{299, true}, Row{401, false},
                                    Row{404, false}, Row{500, false}}) {
        const auto result = http.get(site.url("/status/" + std::to_string(status)));
        EXPECT_EQ(result.has_value(), ok) << status;
        if (ok) {
            EXPECT_EQ(result->status, status);
            continue;
        }
        // The message is built from the status code, while the body's error member stays reachable
        // through the attached response.
        EXPECT_EQ(result.error().message, "Request failed with status code " + std::to_string(status));
        ASSERT_TRUE(result.error().response);
        EXPECT_EQ(result.error().response->status, status);
        EXPECT_EQ(result.error().response->member("error"), nlohmann::json("Неверный пароль"));
    }
}

TEST_F(SiteHttpTest, BodyIsJsonOnlyWhenTheWholeTextIs) {
    const auto html = http.get(site.url("/html"));
    ASSERT_FALSE(html);
    ASSERT_TRUE(html.error().response);
    EXPECT_FALSE(html.error().response->bodyIsJson);
    // A body that is not JSON is kept as a JSON string holding the raw text.
    EXPECT_EQ(html.error().response->body, nlohmann::json("<html><body>nope</body></html>"));
    EXPECT_EQ(html.error().response->member("error"), std::nullopt);

    const auto partial = http.get(site.url("/partial-json"));
    ASSERT_TRUE(partial);
    // A valid JSON prefix followed by trailing text still counts as not JSON.
    EXPECT_FALSE(partial->bodyIsJson);
    EXPECT_EQ(partial->text, "{\"a\": 1} trailing");

    const auto empty = http.get(site.url("/status/204"));
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->bodyIsJson);
    // An empty body becomes an empty string, not null.
    EXPECT_EQ(empty->body, nlohmann::json(""));

    const auto plain = http.get(site.url("/plain"));
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->bodyIsJson);
    EXPECT_EQ(plain->body, nlohmann::json("1.2.3"));
}

TEST_F(SiteHttpTest, RedirectsAreFollowed) {
    const auto result = http.get(site.url("/moved"));
    ASSERT_TRUE(result) << result.error().message;
    // finalUrl reports where the redirect led, not the URL that was requested.
    EXPECT_EQ(result->finalUrl, site.url("/echo"));
    EXPECT_EQ(result->member("ok"), nlohmann::json(true));
}

TEST_F(SiteHttpTest, NoResponseIsANetworkError) {
    const auto port = site.port();
    // The server is stopped, so nothing answers on that port.
    site.stop();
    const auto result = http.get("http://127.0.0.1:" + std::to_string(port) + "/echo");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "Network Error");
    // With no response at all, the error has a fixed message and no response attached.
    EXPECT_FALSE(result.error().response);
}

TEST(SiteHttp, TextThatIsNotUtf8IsNotSent) {
    CurlSiteHttp http;
    nlohmann::ordered_json payload;
    payload["password"] = "\xff";
    const auto result = http.postJson("http://127.0.0.1:9/never", payload);
    ASSERT_FALSE(result);
    // The failure carries no response.
    EXPECT_FALSE(result.error().response);
}

TEST(LogSiteFailure, WritesMessageAndStatusOnly) {
    std::vector<std::string> lines;
    // Log lines are captured instead of going to the normal sink, and the sink is reset to nullptr
    // once both calls are done.
    log::setSinkForTesting([&lines](std::string_view line) { lines.emplace_back(line); });
    SiteResponse response;
    response.status = 401;
    // Token-like text in the body, which must not reach the log.
    response.text = R"({"error":"secret-token-123"})";
    logSiteFailure("sign-in", {"Request failed with status code 401", response});
    logSiteFailure("news", {"Network Error", std::nullopt});
    log::setSinkForTesting(nullptr);
    ASSERT_EQ(lines.size(), 2u);
    // With a response, the line is "context: message (status N)". Without one, it is "context:
    // message", and the body is never written.
    EXPECT_TRUE(lines[0].ends_with("sign-in: Request failed with status code 401 (status 401)\n")) << lines[0];
    EXPECT_EQ(lines[0].find("secret-token-123"), std::string::npos);
    EXPECT_TRUE(lines[1].ends_with("news: Network Error\n")) << lines[1];
}

}  // namespace
}  // namespace ef
