/*
 * Runs checkLauncherVersion against a local server whose /launcher/version answer each case sets.
 * An update is offered only when a successful answer differs from the launcher's version text,
 * never for error statuses or an unreachable site, and no case may log anything.
 */
#include "launcher/launcher_updater_service.hpp"

#include <gtest/gtest.h>

#include "host/app/log.hpp"
#include "launcher/config.hpp"
#include "launcher/site_http.hpp"
#include "tests/support/test_server.hpp"

namespace ef {
namespace {

TEST(LauncherVersion, ComparesThePublishedTextExactly) {
    struct Case {
        const char* name;
        int status;
        std::string body;
        bool offer;
    } cases[] = {
        {"same, plain text", 200, "1.0.0", false},
        {"same, JSON string", 200, "\"1.0.0\"", false},
        {"same, JSON string and a line feed", 200, "\"1.0.0\"\n", false},
        {"same with a trailing line feed", 200, "1.0.0\n", true},
        {"same after a blank", 200, " 1.0.0", true},
        {"newer", 200, "1.0.1", true},
        {"older", 200, "0.9.0", true},
        {"empty body", 200, "", true},
        {"a JSON number", 200, "1.0", true},
        {"a JSON object", 200, R"({"version":"1.0.0"})", true},
        {"not found", 404, "1.0.1", false},
        {"server error", 500, "1.0.1", false},
    };
    std::vector<std::string> logged;
    // Installed before the cases and removed after them, so every line logged during any request
    // lands in logged.
    log::setSinkForTesting([&](std::string_view line) { logged.emplace_back(line); });
    // A body that parses as a JSON string is compared by its value, with a trailing line feed
    // allowed; any other body is compared as raw text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestServer site;
        site.server.set_keep_alive_max_count(1);
        site.server.Get("/launcher/version", [&](const httplib::Request&, httplib::Response& res) {
            res.status = c.status;
            res.set_content(c.body, "text/plain");
        });
        site.start();
        CurlSiteHttp http;
        LauncherConfig config = makeLauncherConfig(site.url());
        EXPECT_EQ(LauncherUpdaterService(http, config).checkLauncherVersion(), c.offer);
    }

    test::TestServer gone;
    // Starting and then stopping a server leaves an address that refuses connections.
    gone.start();
    LauncherConfig offline = makeLauncherConfig(gone.url());
    gone.stop();
    CurlSiteHttp http;
    EXPECT_FALSE(LauncherUpdaterService(http, offline).checkLauncherVersion());

    log::setSinkForTesting(nullptr);
    EXPECT_TRUE(logged.empty()) << logged.front();
}

}  // namespace
}  // namespace ef
