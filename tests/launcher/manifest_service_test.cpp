/*
 * Fetches manifests through ManifestService and CurlSiteHttp from a local test server. The
 * fixture's route records the platform taken from the path, the Accept header and the request
 * count, and answers with the status and body a test sets before calling fetch. Each fetch builds
 * a fresh service for the given platform name. The tests cover member decoding, type errors,
 * bodies that are not a manifest, error statuses, repeated fetches and an unreachable site.
 */
#include "launcher/manifest_service.hpp"

#include <atomic>

#include <gtest/gtest.h>

#include "host/app/shell_context.hpp"
#include "launcher/config.hpp"
#include "launcher/site_http.hpp"
#include "tests/support/test_server.hpp"
#include "tests/support/platform_shell.hpp"

namespace ef {
namespace {

using test::PlatformShell;

class ManifestTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The regex group captures the platform segment of the path, so a test can check which
        // platform the shell reported.
        site.server.Get("/client/(\\w+)/manifest.json", [this](const httplib::Request& req, httplib::Response& res) {
            ++requests;
            platform = req.matches[1];
            accept = req.get_header_value("Accept");
            res.status = status;
            res.set_content(body, "application/json");
        });
        site.server.set_keep_alive_timeout(1);
        site.start();
        // Built after start so the config carries the address the server actually listens on.
        config = makeLauncherConfig(site.url());
    }

    // A new shell and service on every call; the platform name becomes the path segment the route
    // captures.
    Result<Manifest> fetch(const std::string& os = "linux") {
        PlatformShell shell(os);
        ManifestService service(http, shell, config);
        return service.getManifest();
    }

    test::TestServer site;
    CurlSiteHttp http;
    LauncherConfig config;
    // Atomic because it is written by the route handler and read by the test, which may run on
    // different threads.
    std::atomic<int> requests{0};
    std::string platform, accept;
    int status = 200;
    std::string body;
};

TEST_F(ManifestTest, ReadsEveryMemberAndIgnoresOthers) {
    // motd is not a manifest member and must be ignored; the second files entry has no size, so
    // size is optional, and the third repeats a path.
    body = R"({
      "updatedAt": "2026-12-01T10:00:00Z", "syncedFolders": ["mods", "config/ef"],
      "files": [{"path": "mods/a.jar", "hash": "aa", "size": 3}, {"path": "options.txt", "hash": "bb"},
                {"path": "mods/a.jar", "hash": "cc"}],
      "javaPath": "java/bin/java", "launchParams": ["-Xmx%ram%M", "%libraries%"],
      "launchLibraries": ["libs/a.jar"], "customLaunchParams": ["-Dx=1"], "motd": {"x": 1}
    })";
    const auto manifest = fetch();
    ASSERT_TRUE(manifest) << manifest.error();
    EXPECT_EQ(manifest->updatedAt, "2026-12-01T10:00:00Z");
    EXPECT_EQ(manifest->syncedFolders, (std::vector<std::string>{"mods", "config/ef"}));
    ASSERT_EQ(manifest->files.size(), 2u);  // the repeated path counts once, first entry wins
    EXPECT_EQ(manifest->files[0].path, "mods/a.jar");
    EXPECT_EQ(manifest->files[0].hash, "aa");
    EXPECT_EQ(manifest->files[1].path, "options.txt");
    EXPECT_EQ(manifest->javaPath, "java/bin/java");
    EXPECT_EQ(manifest->launchParams, (std::vector<std::string>{"-Xmx%ram%M", "%libraries%"}));
    EXPECT_EQ(manifest->launchLibraries, (std::vector<std::string>{"libs/a.jar"}));
    EXPECT_EQ(manifest->customLaunchParams, (std::vector<std::string>{"-Dx=1"}));
    EXPECT_EQ(accept, "application/json, text/plain, */*");
    EXPECT_EQ(platform, "linux");
}

// An empty object is valid: absent text and lists come back empty and absent optional members stay
// unset.
TEST_F(ManifestTest, MissingMembersAreEmpty) {
    body = "{}";
    const auto manifest = fetch("windows");
    ASSERT_TRUE(manifest) << manifest.error();
    EXPECT_EQ(platform, "windows");
    EXPECT_EQ(manifest->updatedAt, "");
    EXPECT_TRUE(manifest->syncedFolders.empty());
    EXPECT_TRUE(manifest->files.empty());
    EXPECT_FALSE(manifest->javaPath);
    EXPECT_FALSE(manifest->launchParams);
    EXPECT_FALSE(manifest->launchLibraries);
    EXPECT_FALSE(manifest->customLaunchParams);
}

// Each row breaks a single member; a present member of the wrong type fails the fetch, even null,
// which differs from leaving the member out.
TEST_F(ManifestTest, AMemberOfTheWrongTypeFailsTheFetch) {
    const char* rows[] = {
        R"({"updatedAt": 5})",
        R"({"updatedAt": null})",
        R"({"syncedFolders": "mods"})",
        R"({"syncedFolders": ["mods", 1]})",
        R"({"files": {}})",
        R"({"files": ["mods/a.jar"]})",
        R"({"files": [{"path": 1, "hash": "aa"}]})",
        R"({"files": [{"path": "a"}]})",
        R"({"files": [{"hash": "aa"}]})",
        R"({"javaPath": ["java"]})",
        R"({"launchParams": "-Xmx1G"})",
        R"({"launchLibraries": [2]})",
        R"({"customLaunchParams": null})",
    };
    for (const auto* row : rows) {
        body = row;
        const auto manifest = fetch();
        ASSERT_FALSE(manifest) << row;
        EXPECT_NE(manifest.error().find("Манифест"), std::string::npos) << manifest.error();
    }
}

// A successful body must be a JSON object, while an error status fails with the status message
// whatever the body holds.
TEST_F(ManifestTest, BodiesThatAreNotAManifestFail) {
    struct Row {
        int status;
        std::string body;
        std::string message;
    };
    const Row rows[] = {
        {200, "<html><body>maintenance</body></html>", "Ответ сервера не является манифестом"},
        {200, "", "Ответ сервера не является манифестом"},
        {200, "[1, 2]", "Ответ сервера не является манифестом"},
        {200, "\"text\"", "Ответ сервера не является манифестом"},
        {404, "{}", "Request failed with status code 404"},
        {500, "{\"updatedAt\": \"x\"}", "Request failed with status code 500"},
    };
    for (const auto& row : rows) {
        status = row.status;
        body = row.body;
        const auto manifest = fetch();
        ASSERT_FALSE(manifest) << row.body;
        EXPECT_EQ(manifest.error(), row.message);
    }
}

// Two fetches with different bodies see both answers, and the request count shows that each fetch
// reached the server.
TEST_F(ManifestTest, EveryCallAsksTheSite) {
    body = R"({"updatedAt": "1"})";
    ASSERT_TRUE(fetch());
    body = R"({"updatedAt": "2"})";
    const auto second = fetch();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->updatedAt, "2");
    EXPECT_EQ(requests.load(), 2);
}

TEST_F(ManifestTest, UnreachableSiteFails) {
    // The port of a stopped server gives an address nothing listens on.
    const auto port = site.port();
    site.stop();
    config = makeLauncherConfig("http://127.0.0.1:" + std::to_string(port));
    const auto manifest = fetch();
    ASSERT_FALSE(manifest);
    EXPECT_EQ(manifest.error(), "Network Error");
}

}  // namespace
}  // namespace ef
