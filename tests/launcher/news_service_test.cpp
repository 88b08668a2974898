/*
 * Tests NewsService::getAll against a local server and parseCreatedAt under chosen time zones.
 * NewsSite serves /api/news with the status and body a test sets and records the Accept header. It
 * also serves /moved, which redirects to a path that has no route. fetch builds a CurlSiteHttp and
 * a service for a base address. The cases cover list decoding, the failure message format, the
 * address named after a redirect, a status with no reason phrase and the date forms createdAt
 * accepts.
 */
#include "launcher/news_service.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "launcher/config.hpp"
#include "launcher/site_http.hpp"
#include "tests/support/test_server.hpp"

namespace ef {
namespace {

using nlohmann::json;

// Sets TZ for one scope and puts the old value back.
class ZoneScope {
public:
    // tzset is needed after setenv so the C library's local time conversions pick up the new zone.
    explicit ZoneScope(const char* zone) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    // Puts back the previous TZ, or removes it if there was none, and calls tzset again so later
    // tests see the old zone.
    ~ZoneScope() {
        if (old_)
            setenv("TZ", old_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    // Empty when TZ was unset, so the destructor can tell unset from set.
    std::optional<std::string> old_;
};

struct NewsSite {
    test::TestServer server;
    int status = 200;
    std::string body = "[]";
    std::string accept;
    NewsSite() {
        server.server.set_keep_alive_max_count(1);
        server.server.Get("/api/news", [this](const httplib::Request& req, httplib::Response& res) {
            accept = req.get_header_value("Accept");
            res.status = status;
            res.set_content(body, "application/json");
        });
        // No route serves /gone, so following this redirect ends in a 404.
        server.server.Get("/moved", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("/gone");
        });
        server.start();
    }
};

Result<std::vector<NewsPost>> fetch(const std::string& base) {
    CurlSiteHttp http;
    LauncherConfig config = makeLauncherConfig(base);
    return NewsService(http, config).getAll();
}

// A leading )]}' line, with or without a comma, is removed before parsing; an empty body, null or
// a non-array gives an empty list rather than an error, and items that are not objects are
// skipped.
TEST(NewsService, DecodesTheList) {
    struct Case {
        const char* name;
        std::string body;
        std::size_t posts;
    } cases[] = {
        {"plain", R"([{"createdAt":"2024-03-05T21:30:00Z","content":"<p>a</p>"},{"content":"b"}])", 2},
        {"protection prefix", ")]}',\n[{\"content\":\"<p>a</p>\"},{\"content\":\"b\"}]", 2},
        {"prefix without comma", ")]}'\n[{\"content\":\"x\"}]", 1},
        {"empty array", "[]", 0},
        {"empty body", "", 0},
        {"null", "null", 0},
        {"object instead of array", R"({"content":"x"})", 0},
        {"stray values are skipped", R"([1,{"content":"x"},"y"])", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NewsSite site;
        site.body = c.body;
        auto posts = fetch(site.server.url());
        ASSERT_TRUE(posts.has_value()) << posts.error();
        EXPECT_EQ(posts->size(), c.posts);
        EXPECT_EQ(site.accept, "application/json, text/plain, */*");
    }
    NewsSite site;
    site.body = ")]}',\n[{\"createdAt\":\"2024-03-05T21:30:00Z\",\"content\":\"<p>a</p>\"},{\"content\":7}]";
    auto posts = fetch(site.server.url());
    ASSERT_TRUE(posts.has_value());
    // createdAt comes back as epoch milliseconds; a missing createdAt becomes null and a content
    // that is not a string becomes empty text.
    EXPECT_EQ(toJson((*posts)[0]), json::parse(R"({"createdAt":1709674200000,"content":"<p>a</p>"})"));
    EXPECT_EQ(toJson((*posts)[1]), json::parse(R"({"createdAt":null,"content":""})"));
}

// Failures read "Http failure response for <url>: <status> <reason>"; a body that is not JSON
// gives the parsing form instead, and an unreachable server reports status 0 with Unknown Error.
TEST(NewsService, FailureMessages) {
    NewsSite site;
    const std::string news = site.server.url("/api/news");

    site.status = 500;
    site.body = "boom";
    auto answer = fetch(site.server.url());
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), "Http failure response for " + news + ": 500 Internal Server Error");

    site.status = 200;
    site.body = "<html>not json</html>";
    answer = fetch(site.server.url());
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), "Http failure during parsing for " + news);

    test::TestServer gone;
    gone.start();
    std::string deadBase = gone.url();
    gone.stop();
    answer = fetch(deadBase);
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), "Http failure response for " + deadBase + "/api/news: 0 Unknown Error");
}

// The message names the address reached after the redirect, not the configured /moved.
TEST(NewsService, FailureNamesTheFinalAddressAfterRedirects) {
    NewsSite site;
    CurlSiteHttp http;
    LauncherConfig config = makeLauncherConfig(site.server.url());
    config.newsApi = site.server.url("/moved");
    auto answer = NewsService(http, config).getAll();
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(),
              "Http failure response for " + site.server.url("/gone") + ": 404 Not Found");
}

// An HTTP/2 answer carries no reason phrase.
TEST(NewsService, StatusWithoutReasonPhraseReadsOk) {
    // Fakes a 500 failure whose response has no reason phrase; the message then shows OK after the
    // status.
    struct Http2Site : SiteHttp {
        SiteResult get(const std::string& url, const QueryParams&) override {
            SiteResponse response;
            response.status = 500;
            response.finalUrl = url;
            return std::unexpected(SiteFailure{"Request failed with status code 500", response});
        }
        SiteResult postJson(const std::string&, const nlohmann::ordered_json&) override {
            return std::unexpected(SiteFailure{"Network Error", {}});
        }
    } http;
    LauncherConfig config = makeLauncherConfig("https://site.example");
    auto answer = NewsService(http, config).getAll();
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), "Http failure response for https://site.example/api/news: 500 OK");
}

// Times without an offset are read in each case's TZ: the same clock time gives 1709674200000 with
// Z and 1709663400000 without it, 10800000 ms (three hours) earlier, as UTC+3 requires. Partial
// forms start at the top of the unit: T21 gives 1709661600000, 12600000 ms before 21:30 UTC.
TEST(NewsCreatedAt, EveryForm) {
    struct Case {
        const char* zone;
        json value;
        std::optional<std::int64_t> ms;
    } cases[] = {
        // UTC+3 all year round.
        {"EFT-3", "2024-03-05", 1709586000000},
        {"EFT-3", " 2024-3-5 ", 1709586000000},
        {"EFT-3", "2024-03", 1709240400000},
        {"EFT-3", "2024", 1704056400000},
        {"EFT-3", "1709674200000", 1709674200000},
        {"EFT-3", "-1.5", -1},
        {"EFT-3", "2024-03-05T21:30:00Z", 1709674200000},
        {"EFT-3", "20240305T213000Z", 1709674200000},
        {"EFT-3", "2024-03-05T21:30:00", 1709663400000},
        {"EFT-3", "2024-03-05T21", 1709661600000},
        {"EFT-3", "20240305", 20240305},  // a number comes before the compact date form
        {"EFT-3", "2024-03-05T21:30:00.1239+05:30", 1709654400123},
        {"EFT-3", "2024-03-05T21:30-0100", 1709677800000},
        {"EFT-3", "Tue, 05 Mar 2024 21:30:00 GMT", 1709674200000},
        {"EFT-3", "5 Mar 2024 21:30 +0200", 1709667000000},
        {"EFT-3", 1709674200000, 1709674200000},
        {"EFT-3", 1.9, 1},
        {"EFT-3", "not a date", std::nullopt},
        {"EFT-3", "", std::nullopt},
        {"EFT-3", "   ", std::nullopt},
        {"EFT-3", nullptr, std::nullopt},
        {"EFT-3", true, std::nullopt},
        {"EFT-3", "2024-03-05T21:30:00+5", std::nullopt},
        // Local summer time is honoured: 12:00 EDT is 16:00 UTC.
        {"EST5EDT,M3.2.0,M11.1.0", "2024-07-01T12:00:00", 1719849600000},
        {"EST5EDT,M3.2.0,M11.1.0", "2024-01-01", 1704085200000},
    };
    // With +05:30 the time lands 19800000 ms before the Z value, and the fraction .1239 keeps only
    // 123 ms. Numbers, as text or JSON, are milliseconds with the fraction cut toward zero, so
    // -1.5 gives -1, 1.9 gives 1 and 20240305 is read as a number rather than a compact date.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.value.dump());
        // The zone is set anew for each case and restored when the iteration ends.
        ZoneScope zone(c.zone);
        // Blank text, null, booleans and a one-digit offset all give no value.
        EXPECT_EQ(parseCreatedAt(c.value), c.ms);
    }
}

}  // namespace
}  // namespace ef
