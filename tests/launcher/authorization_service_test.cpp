/*
 * Tests AuthorizationService against a local HTTP server whose account endpoints answer with a
 * status and body set per test and record every request, while the log is captured through the
 * test sink. Each service is built over a curl-backed site client, an in-memory settings store, an
 * in-memory credential store and a config made from the server address. The tests check which
 * store ends up holding the token and the nickname, which change events fire, the exact request
 * bodies and queries, and that passwords and tokens never reach the log. Startup tests hold back
 * the token-check answer with a shared future so the test can subscribe first, then block on
 * waitForStartupCheck before asserting.
 */
#include "launcher/authorization_service.hpp"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "host/app/log.hpp"
#include "launcher/config.hpp"
#include "launcher/credential_store.hpp"
#include "launcher/persistent_store.hpp"
#include "launcher/site_http.hpp"
#include "tests/support/test_server.hpp"

namespace ef {
namespace {

// Storage keys the service is expected to use; config_test checks the same strings as they come
// out of makeLauncherConfig.
constexpr const char* kTokenKey = "emberfold.launcher.userToken";
constexpr const char* kNicknameKey = "emberfold.launcher.userNickname";

// Unlike the capture in the process test, lines are kept raw, with their timestamp and line end,
// and all() concatenates them so tests can do substring searches.
struct LogCapture {
    std::vector<std::string> lines;
    std::mutex mutex;
    LogCapture() {
        log::setSinkForTesting([this](std::string_view line) {
            std::lock_guard lock(mutex);
            lines.emplace_back(line);
        });
    }
    ~LogCapture() { log::setSinkForTesting(nullptr); }
    std::string all() {
        std::lock_guard lock(mutex);
        std::string out;
        for (auto& l : lines) out += l;
        return out;
    }
};

// A site whose account answers are set per test; every request is recorded.
struct AccountSite {
    test::TestServer server;
    std::mutex mutex;
    std::vector<httplib::Request> requests;
    int signInStatus = 200;
    // Defaults give a successful sign-in that returns token tok-123; tests change these fields
    // after construction, and the handlers read them on each request.
    std::string signInBody = R"({"token":"tok-123"})";
    std::string signInType = "application/json";
    int checkStatus = 200;
    std::shared_future<void> checkGate;  // the token check answers once this is ready

    AccountSite() {
        // Closed after each answer, so that stopping never waits on an idle keep-alive.
        server.server.set_keep_alive_max_count(1);
        auto record = [this](const httplib::Request& req) {
            std::lock_guard lock(mutex);
            requests.push_back(req);
        };
        server.server.Post("/api/get-user-token", [this, record](const auto& req, auto& res) {
            record(req);
            res.status = signInStatus;
            res.set_content(signInBody, signInType.c_str());
        });
        server.server.Post("/api/check-authorization-by-token",
                           [this, record](const auto& req, auto& res) {
                               record(req);
                               // A default shared_future is not valid, so when no gate is set the
                               // check answers at once.
                               if (checkGate.valid()) checkGate.wait();
                               res.status = checkStatus;
                           });
        server.server.Get("/api/get-user-avatar", [record](const auto& req, auto& res) {
            record(req);
            res.set_content(R"({"avatar":"https://img.example/a.png"})", "application/json");
        });
        server.start();
    }
    std::vector<httplib::Request> seen() {
        std::lock_guard lock(mutex);
        return requests;
    }
};

// Members are built in declaration order, with config made from the given base address; the
// service holds them by reference, so the fixture must outlive it.
struct Fixture {
    CurlSiteHttp http;
    MemoryStore store;
    MemoryCredentialStore credentials;
    LauncherConfig config;
    explicit Fixture(const std::string& base) : config(makeLauncherConfig(base)) {}
};

// A base address where nothing listens: the port of a server that has stopped.
std::string deadAddress() {
    // One answer per connection, so stop does not wait on an idle connection; the URL is read
    // before stopping and stays pointing at the freed port.
    test::TestServer gone;
    gone.server.set_keep_alive_max_count(1);
    gone.start();
    std::string url = gone.url();
    gone.stop();
    return url;
}

TEST(AuthorizationSignIn, AnswersAndMessages) {
    // A 200 answer without a token still counts as success but yields an empty optional; on a
    // refusal the JSON error string is used when it is a string, and otherwise the message names
    // the status code.
    struct Case {
        const char* name;
        int status;
        std::string body;
        std::string type;
        std::optional<std::string> token;  // expected when it succeeds
        std::string error;                 // expected message when it fails
    } cases[] = {
        {"success", 200, R"({"token":"tok-123"})", "application/json", "tok-123", ""},
        {"success without token", 200, R"({"ok":true})", "application/json", std::nullopt, ""},
        {"refused with JSON error", 401, R"({"error":"Неверный логин или пароль"})",
         "application/json", std::nullopt, "Неверный логин или пароль"},
        {"refused with null error", 401, R"({"error":null})", "application/json", std::nullopt,
         "Request failed with status code 401"},
        {"refused with HTML", 401, "<html><body>401</body></html>", "text/html", std::nullopt,
         "Request failed with status code 401"},
        {"server error", 500, "oops", "text/plain", std::nullopt,
         "Request failed with status code 500"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AccountSite site;
        site.signInStatus = c.status;
        site.signInBody = c.body;
        site.signInType = c.type;
        Fixture f(site.server.url());
        LogCapture log;
        AuthorizationService auth(f.http, f.store, f.credentials, f.config);
        // authorize is expected to log nothing on success, and to log the status in parentheses on
        // failure.
        auto answer = auth.authorize("Red Fox", "pa$$word");
        if (c.error.empty()) {
            ASSERT_TRUE(answer.has_value());
            EXPECT_EQ(*answer, c.token);
            EXPECT_EQ(log.all(), "");
        } else {
            ASSERT_FALSE(answer.has_value());
            EXPECT_EQ(answer.error(), c.error);
            EXPECT_NE(log.all().find("(status " + std::to_string(c.status) + ")"),
                      std::string::npos);
        }
        // authorize keeps the nickname, never the token, and logs no password.
        EXPECT_EQ(f.store.get(kNicknameKey), "Red Fox");
        EXPECT_FALSE(auth.token().has_value());
        EXPECT_EQ(log.all().find("pa$$word"), std::string::npos);

        auto requests = site.seen();
        ASSERT_EQ(requests.size(), 1u);
        // The body carries exactly the nickname and then the password as JSON, sent with a JSON
        // content type and a browser-style Accept header.
        EXPECT_EQ(requests[0].body, R"({"nickname":"Red Fox","password":"pa$$word"})");
        EXPECT_EQ(requests[0].get_header_value("Content-Type"), "application/json");
        EXPECT_EQ(requests[0].get_header_value("Accept"), "application/json, text/plain, */*");
    }
}

TEST(AuthorizationSignIn, WithoutNetworkFailsWithNetworkError) {
    // With nothing listening, the error is Network Error and it is logged, yet the nickname given
    // to signIn is still kept.
    Fixture f(deadAddress());
    LogCapture log;
    AuthorizationService auth(f.http, f.store, f.credentials, f.config);
    auto answer = auth.signIn("abc", "secret");
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), "Network Error");
    EXPECT_NE(log.all().find("Network Error"), std::string::npos);
    EXPECT_EQ(auth.nickname(), "abc");
    EXPECT_FALSE(auth.authorized());
}

TEST(AuthorizationSignIn, SignInKeepsTheTokenInTheCredentialStoreOnly) {
    AccountSite site;
    Fixture f(site.server.url());
    AuthorizationService auth(f.http, f.store, f.credentials, f.config);
    std::vector<std::optional<std::string>> events;
    // tokenChanged carries the new value, and nullopt when the token is cleared.
    auth.tokenChanged.connect([&](const auto& token) { events.push_back(token); });

    auto answer = auth.signIn("abc", "pw");
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(*answer);
    EXPECT_EQ(auth.token(), "tok-123");
    // The token sits in the credential store under the token key, and the plain store has no entry
    // for that key.
    EXPECT_EQ(*f.credentials.get(kTokenKey), "tok-123");
    EXPECT_FALSE(f.store.get(kTokenKey).has_value());
    EXPECT_EQ(events, (std::vector<std::optional<std::string>>{"tok-123"}));

    // A success answer without a token leaves the session signed out.
    site.signInBody = "{}";
    answer = auth.signIn("abc", "pw");
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(*answer);
    // get still succeeds but holds no value, so the earlier token was removed from the credential
    // store.
    EXPECT_FALSE(f.credentials.get(kTokenKey)->has_value());
}

// Events fire on every assignment, even an unchanged one; an empty token is treated as clearing
// and announced as nullopt, while an empty nickname is announced as the empty string and its
// stored entry is removed.
TEST(AuthorizationSession, AssignmentsStoreAndRaiseEveryTime) {
    // Loopback port 1 is used only as an address; no test step here needs an answer, and with no
    // stored token the startup check sends nothing.
    Fixture f("http://127.0.0.1:1");
    AuthorizationService auth(f.http, f.store, f.credentials, f.config);
    std::vector<std::optional<std::string>> tokens, nicknames;
    auth.tokenChanged.connect([&](const auto& v) { tokens.push_back(v); });
    auth.nicknameChanged.connect([&](const auto& v) { nicknames.push_back(v); });

    auth.setToken("t1");
    auth.setToken("t1");
    auth.setToken("");
    EXPECT_EQ(tokens, (std::vector<std::optional<std::string>>{"t1", "t1", std::nullopt}));
    EXPECT_FALSE(f.credentials.get(kTokenKey)->has_value());

    auth.setNickname("Ёжик");
    EXPECT_EQ(f.store.get(kNicknameKey), "Ёжик");
    auth.setNickname("");
    EXPECT_FALSE(f.store.get(kNicknameKey).has_value());
    auth.setNickname("abc");
    EXPECT_EQ(nicknames, (std::vector<std::optional<std::string>>{"Ёжик", "", "abc"}));

    // logout drops the token and keeps the nickname.
    auth.setToken("t2");
    // logout clears the token the same way setToken with an empty string does, so the last event
    // is nullopt.
    auth.logout();
    EXPECT_FALSE(auth.token().has_value());
    EXPECT_EQ(f.store.get(kNicknameKey), "abc");
    EXPECT_EQ(tokens.back(), std::nullopt);
}

// Assignments from several threads: the store, the held value and the last
// event always agree, because each assignment stores and announces as one step.
TEST(AuthorizationSession, ConcurrentAssignmentsStayConsistent) {
    Fixture f("http://127.0.0.1:1");
    AuthorizationService auth(f.http, f.store, f.credentials, f.config);
    std::mutex mutex;
    std::optional<std::string> lastEvent;
    auth.tokenChanged.connect([&](const auto& v) {
        std::lock_guard lock(mutex);
        lastEvent = v;
    });
    std::vector<std::thread> threads;
    // Four threads run 200 rounds each; every seventh round logs out, and the others set a token
    // unique to that thread and round.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&auth, t] {
            for (int i = 0; i < 200; ++i) {
                if (i % 7 == 0)
                    auth.logout();
                else
                    auth.setToken("t" + std::to_string(t) + "-" + std::to_string(i));
                auth.setNickname("n" + std::to_string(t));
                (void)auth.authorized();
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // After all joins, the stored token, the held token and the last event must match; a gap
    // between storing and announcing would let them differ.
    EXPECT_EQ(*f.credentials.get(kTokenKey), auth.token());
    EXPECT_EQ(lastEvent, auth.token());
    EXPECT_EQ(f.store.get(kNicknameKey), auth.nickname());
}

TEST(AuthorizationStartup, StoredTokenIsCheckedAndDroppedUnlessConfirmed) {
    struct Case {
        const char* name;
        int status;  // 0: nothing listens
        bool keeps;
    } cases[] = {{"200", 200, true},  {"204", 204, false}, {"401", 401, false},
                 {"500", 500, false}, {"no answer", 0, false}};
    // Only a 200 keeps the stored token; 204, refusals, server errors and no answer all drop it,
    // both in memory and in the credential store.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AccountSite site;
        site.checkStatus = c.status;
        std::promise<void> release;  // the answer waits until the test listens
        site.checkGate = release.get_future().share();
        Fixture f(c.status ? site.server.url() : deadAddress());
        ASSERT_TRUE(f.credentials.set(kTokenKey, "stored-token"));
        ASSERT_TRUE(f.store.set(kNicknameKey, "Red Fox"));
        std::vector<std::optional<std::string>> events;
        LogCapture log;
        {
            // Scoped so that the service, and its startup check, is finished and destroyed before
            // the credential store is inspected.
            AuthorizationService auth(f.http, f.store, f.credentials, f.config);
            auth.tokenChanged.connect([&](const auto& v) { events.push_back(v); });
            // Released only after the handler is connected, so a drop caused by the check is
            // raised as an event the test sees.
            release.set_value();
            auth.waitForStartupCheck();
            EXPECT_EQ(auth.authorized(), c.keeps);
            EXPECT_EQ(auth.nickname(), "Red Fox");
        }
        EXPECT_EQ(f.credentials.get(kTokenKey)->has_value(), c.keeps);
        // With no server the gate holds nothing back, so the check may finish before the handler
        // is connected; events are compared only in the served cases.
        if (c.status) {
            EXPECT_EQ(events, c.keeps ? std::vector<std::optional<std::string>>{}
                                      : std::vector<std::optional<std::string>>{std::nullopt});
        }
        if (c.status) {
            auto requests = site.seen();
            ASSERT_EQ(requests.size(), 1u);
            // The check sends the stored nickname and token as JSON, and in no case may the token
            // appear in the log.
            EXPECT_EQ(requests[0].body, R"({"nickname":"Red Fox","token":"stored-token"})");
        }
        EXPECT_EQ(log.all().find("stored-token"), std::string::npos);
    }
}

// Without a stored token no request is made and checkAuthorization returns false; with a token but
// no nickname, the body carries the nickname as JSON null.
TEST(AuthorizationStartup, NoStoredTokenSendsNothingAndNullNicknameTravelsAsNull) {
    AccountSite site;
    Fixture f(site.server.url());
    {
        AuthorizationService auth(f.http, f.store, f.credentials, f.config);
        auth.waitForStartupCheck();
        EXPECT_FALSE(auth.checkAuthorization());
    }
    EXPECT_TRUE(site.seen().empty());

    ASSERT_TRUE(f.credentials.set(kTokenKey, "t"));
    AuthorizationService auth(f.http, f.store, f.credentials, f.config);
    auth.waitForStartupCheck();
    ASSERT_EQ(site.seen().size(), 1u);
    EXPECT_EQ(site.seen()[0].body, R"({"nickname":null,"token":"t"})");
}

TEST(AuthorizationStartup, LateRefusalDoesNotSignOutANewSession) {
    AccountSite site;
    std::promise<void> release;
    site.checkGate = release.get_future().share();
    site.checkStatus = 401;
    Fixture f(site.server.url());
    ASSERT_TRUE(f.credentials.set(kTokenKey, "old"));
    AuthorizationService auth(f.http, f.store, f.credentials, f.config);
    // setToken while the check is pending replaces the token; the 401 that later arrives for the
    // old token must not clear the new one.
    auth.setToken("new");  // signed out and in again while the check is under way
    release.set_value();
    auth.waitForStartupCheck();
    EXPECT_EQ(auth.token(), "new");
    EXPECT_EQ(*f.credentials.get(kTokenKey), "new");
}

// The nickname is form-encoded into the query: a space becomes +, UTF-8 bytes and the reserved
// characters &, = and + are percent-encoded, and with no nickname there is no query at all.
TEST(AuthorizationAvatar, NicknameTravelsEncodedInTheQuery) {
    struct Case {
        std::optional<std::string> nickname;
        std::string target;
    } cases[] = {
        {"Red Fox", "/api/get-user-avatar?nickname=Red+Fox"},
        {"Ёж", "/api/get-user-avatar?nickname=%D0%81%D0%B6"},
        {"a&b=c+d", "/api/get-user-avatar?nickname=a%26b%3Dc%2Bd"},
        {std::nullopt, "/api/get-user-avatar"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        AccountSite site;
        Fixture f(site.server.url());
        AuthorizationService auth(f.http, f.store, f.credentials, f.config);
        if (c.nickname) auth.setNickname(c.nickname);
        // The result is the avatar field of the JSON answer.
        EXPECT_EQ(auth.getUserAvatar(), "https://img.example/a.png");
        ASSERT_EQ(site.seen().size(), 1u);
        EXPECT_EQ(site.seen()[0].target, c.target);
    }
}

TEST(AuthorizationAvatar, FailureYieldsNoneAndIsLogged) {
    // On a network failure getUserAvatar yields an empty optional and logs Network Error.
    Fixture f(deadAddress());
    LogCapture log;
    AuthorizationService auth(f.http, f.store, f.credentials, f.config);
    auth.setNickname("abc");
    EXPECT_FALSE(auth.getUserAvatar().has_value());
    EXPECT_NE(log.all().find("Network Error"), std::string::npos);
}

}  // namespace
}  // namespace ef
