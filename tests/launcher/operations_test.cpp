/*
 * Drives the launcher's registered operations end to end through an OperationTable. A local test
 * server stands in for the site, and a fake host records process runs instead of starting them.
 * Each test builds a Fixture, which wires the services to the fake host, in-memory stores and a
 * real curl client pointed at the server, registers the operations and collects every emitted
 * event under a mutex. Calls go through table.call with a JSON argument array, so argument checks,
 * service results and the events they raise are seen as a caller of the table sees them.
 */
#include "launcher/operations.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "host/app/host_operations.hpp"
#include "host/app/operation_table.hpp"
#include "host/app/shell_context.hpp"
#include "launcher/config.hpp"
#include "launcher/credential_store.hpp"
#include "launcher/persistent_store.hpp"
#include "launcher/services.hpp"
#include "launcher/site_http.hpp"
#include "tests/support/test_server.hpp"
#include "tests/support/platform_shell.hpp"

namespace ef {
namespace {

using test::PlatformShell;

using Json = nlohmann::json;
// Token the server returns for the right password; tests look for it in the process arguments and
// check it never appears in any event.
constexpr const char* kToken = "tok-ops-5521";

// Home and process start answer; everything else refuses, as a host without disk would.
struct FakeHost : HostOperations {
    // Argument list of each RunProcess call in call order, so the launch test can check exactly
    // what would have been passed.
    std::vector<std::vector<std::string>> runs;
    Result<std::string> GetHomePath() override { return std::string("/home/p"); }
    Result<std::int64_t> RunProcess(const std::string&, const std::string&,
                                    const std::vector<std::string>& arguments) override {
        runs.push_back(arguments);
        // Fixed result that launcher.Launch.launch is expected to hand back unchanged.
        return 777;
    }
    Status CreateDirectoryIfNotExists(const std::string&) override { return no(); }
    Status DownloadFile(const std::string&, const std::string&) override { return no(); }
    void Exit() override {}
    Result<std::string> GetFileSha256(const std::string&) override { return no(); }
    Result<std::vector<std::string>> GetFiles(const std::string&) override { return no(); }
    Result<std::map<std::string, std::string>> GetFilesSha256(
        const std::vector<std::string>&) override {
        return no();
    }
    Result<std::uint64_t> GetMaxMemory() override { return no(); }
    bool IsDirectoryExists(const std::string&) override { return false; }
    Status OpenFolder(const std::string&) override { return no(); }
    Status Remove(const std::string&) override { return no(); }
    Status RemoveDir(const std::string&) override { return no(); }
    Result<std::string> SelectFileDialog(const std::string&) override { return no(); }
    Result<std::string> SelectFolderDialog(const std::string&) override { return no(); }
    // Shared failure value for every refused operation, so each one reports the same error text.
    static std::unexpected<std::string> no() { return fail("not available here"); }
};

// Local site with only the routes the launcher operations touch: manifest, sign-in, avatar, news
// and launcher version.
struct Site {
    test::TestServer server;
    // Tests set this to false to make the manifest route answer 503; it is atomic because the
    // handler runs on a server thread.
    std::atomic<bool> manifestUp{true};
    Site() {
        auto& s = server.server;
        // Each connection is closed after one request, so no idle keep-alive connection stays
        // open.
        s.set_keep_alive_max_count(1);
        s.Get("/client/linux/manifest.json", [this](const auto&, auto& res) {
            if (!manifestUp) {
                res.status = 503;
                return;
            }
            // The launch test expects %customLaunchParams% to become the token argument and
            // %libraries% to become "a.jar", with "-cp" kept between them.
            res.set_content(R"({"updatedAt":"r1","syncedFolders":[],"files":[],
                "javaPath":"jre/bin/java","launchParams":["%customLaunchParams%","-cp","%libraries%"],
                "launchLibraries":["a.jar"]})",
                            "application/json");
        });
        s.Post("/api/get-user-token", [](const httplib::Request& req, auto& res) {
            // The match is on compact JSON, so the client must send the password member with no
            // spaces around the colon for sign-in to succeed.
            if (req.body.find("\"password\":\"right\"") != std::string::npos) {
                res.set_content(std::string(R"({"token":")") + kToken + "\"}", "application/json");
            } else {
                // The sign-in test expects this error member's text to come back as the
                // operation's error, in place of a generic status message.
                res.status = 401;
                res.set_content(R"({"error":"Неверный пароль"})", "application/json");
            }
        });
        s.Get("/api/get-user-avatar", [](const auto&, auto& res) {
            res.set_content(R"({"avatar":"https://img/a.png"})", "application/json");
        });
        s.Get("/api/news", [](const auto&, auto& res) {
            res.set_content(R"([{"createdAt":0,"content":"<b>hi</b>"}])", "application/json");
        });
        // Same version as the config reports, and the test expects checkLauncherVersion to return
        // false for it.
        s.Get("/launcher/version", [](const auto&, auto& res) { res.set_content("1.0.0", "text/plain"); });
        server.start();
    }
};

// Members are constructed in declaration order, so the site is running before config reads its
// URL. Every part that services takes is constructed before services itself.
struct Fixture {
    Site site;
    LauncherConfig config = makeLauncherConfig(site.server.url());
    PlatformShell shell;
    FakeHost host;
    MemoryStore store;
    MemoryCredentialStore credentials;
    CurlSiteHttp http;
    Services services{host, shell, store, credentials, http, config};
    OperationTable table;
    std::mutex mutex;
    std::vector<std::pair<std::string, Json>> events;

    Fixture() {
        // This runs before the operations are registered and the event handler is connected.
        services.launch.waitForDefaults();
        registerLauncherOperations(table, services);
        // The handler appends under the mutex, and eventsText takes the same lock, so a reader
        // never sees a half-appended entry from another thread.
        connectLauncherEvents(services, [this](const std::string& event, const Json& data) {
            std::lock_guard lock(mutex);
            events.emplace_back(event, data);
        });
    }
    // Expects success. On failure, the test is marked failed with the operation name and error,
    // and null is returned so the test can continue.
    Json call(const std::string& op, Json args = Json::array()) {
        auto result = table.call(op, args);
        EXPECT_TRUE(result.has_value()) << op << ": " << result.error();
        return result ? *result : Json();
    }
    // One "name payload" line per event in arrival order, for example "tokenChanged
    // {\"authorized\":true}\n".
    std::string eventsText() {
        std::lock_guard lock(mutex);
        std::string out;
        for (auto& [name, data] : events) out += name + " " + data.dump() + "\n";
        return out;
    }
};

// The expected list is alphabetical and complete, so names() must return exactly these names in
// that order.
TEST(LauncherOperations, RegistersEveryLauncherOperation) {
    Fixture f;
    std::vector<std::string> expected{
        "launcher.Authorization.getState",   "launcher.Authorization.getUserAvatar",
        "launcher.Authorization.logout",     "launcher.Authorization.setNickname",
        "launcher.Authorization.signIn",     "launcher.Config.get",
        "launcher.Launch.launch",            "launcher.LauncherUpdater.checkLauncherVersion",
        "launcher.News.getAll",              "launcher.Settings.getAll",
        "launcher.Settings.getDefaults",     "launcher.Settings.update",
        "launcher.Updater.checkUpdateAvailable", "launcher.Updater.getState",
        "launcher.Updater.update"};
    EXPECT_EQ(f.table.names(), expected);

    // No arguments: call passes an empty array by default.
    Json config = f.call("launcher.Config.get");
    EXPECT_EQ(config["version"], "1.0.0");
    // Each URL is built from the test server's base URL that makeLauncherConfig received.
    EXPECT_EQ(config["registerUrl"], f.site.server.url("/register"));
    EXPECT_EQ(config["getLauncherDownloadLink"]["windows"],
              f.site.server.url("/launcher/ef-launcher.exe"));
    EXPECT_EQ(config["clientFolder"], "ef-minecraft");
    EXPECT_EQ(config["userModsFolder"], "usermods");
}

// Walks a full session: the initial state, a refused and an accepted sign-in, the avatar, a
// launch, logout and clearing the nickname. The token shows up only in the launch arguments.
TEST(LauncherOperations, SessionNeverHandsOutTheToken) {
    Fixture f;
    EXPECT_EQ(f.call("launcher.Authorization.getState"),
              Json::parse(R"({"authorized":false,"nickname":null})"));

    // A wrong password fails the operation, and the error is the server's own error member text.
    auto refused = f.table.call("launcher.Authorization.signIn", Json{"Ёж", "wrong"});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "Неверный пароль");

    EXPECT_EQ(f.call("launcher.Authorization.signIn", Json{"Ёж", "right"}),
              Json::parse(R"({"authorized":true})"));
    EXPECT_EQ(f.call("launcher.Authorization.getState"),
              Json::parse(R"({"authorized":true,"nickname":"Ёж"})"));
    EXPECT_EQ(f.call("launcher.Authorization.getUserAvatar"), "https://img/a.png");

    // The launch returns the fake host's result, and exactly one process start is recorded, with
    // the token substituted as -DauthToken=.
    EXPECT_EQ(f.call("launcher.Launch.launch"), 777);
    ASSERT_EQ(f.host.runs.size(), 1u);
    EXPECT_EQ(f.host.runs[0], (std::vector<std::string>{std::string("-DauthToken=") + kToken,
                                                         "-cp", "a.jar"}));

    EXPECT_TRUE(f.call("launcher.Authorization.logout").is_null());
    // Null clears the nickname, so the state returns to the one a fresh fixture reports.
    f.call("launcher.Authorization.setNickname", Json{nullptr});
    EXPECT_EQ(f.call("launcher.Authorization.getState"),
              Json::parse(R"({"authorized":false,"nickname":null})"));

    // Exact text, so only the successful sign-in and the logout emit events. The refused sign-in
    // and setNickname emit none.
    EXPECT_EQ(f.eventsText(),
              "tokenChanged {\"authorized\":true}\ntokenChanged {\"authorized\":false}\n");
    EXPECT_EQ(f.eventsText().find(kToken), std::string::npos);

    // A wrong argument list is refused before anything runs.
    EXPECT_FALSE(f.table.call("launcher.Authorization.signIn", Json{"only-one"}).has_value());
    // The nickname must be a string or null; a number is refused by the argument check.
    EXPECT_FALSE(f.table.call("launcher.Authorization.setNickname", Json{5}).has_value());
}

// Covers settings defaults and update, news, the launcher version check and the updater. The
// manifest is first available, then answers 503. Finally the test checks that updater and settings
// signals reach the event stream.
TEST(LauncherOperations, SettingsNewsVersionAndUpdater) {
    Fixture f;
    EXPECT_EQ(f.call("launcher.Settings.getDefaults"),
              Json::parse(R"({"ram":4096,"customJavaPath":null,"customLaunchParams":null})"));
    // Update takes a single object argument and returns the whole merged record, not only the
    // changed member.
    Json updated = f.call("launcher.Settings.update", Json{{{"ram", 2048}}});
    EXPECT_EQ(updated["ram"], 2048);
    EXPECT_EQ(f.call("launcher.Settings.getAll"), updated);
    // A string ram is refused.
    EXPECT_FALSE(f.table.call("launcher.Settings.update", Json{{{"ram", "lots"}}}).has_value());

    EXPECT_EQ(f.call("launcher.News.getAll"),
              Json::parse(R"([{"createdAt":0,"content":"<b>hi</b>"}])"));
    // False because the server's version text equals the configured version.
    EXPECT_EQ(f.call("launcher.LauncherUpdater.checkLauncherVersion"), false);

    EXPECT_EQ(f.call("launcher.Updater.getState"),
              Json::parse(R"({"updateAvailable":false,"updateInProcess":false,"updateStatus":0})"));
    // While the manifest route answers, the check succeeds and reports true. The
    // updaterStateChanged event it causes is checked below.
    EXPECT_EQ(f.call("launcher.Updater.checkUpdateAvailable"), true);
    // From here the manifest route answers 503, so both the update and a new check fail.
    f.site.manifestUp = false;
    auto update = f.table.call("launcher.Updater.update", Json::array());
    ASSERT_FALSE(update.has_value());
    // The update fails with the manifest error text. The updaterStateChanged event with
    // updateInProcess true, checked below, shows the update had begun first.
    EXPECT_EQ(update.error(), "Невозможно получить манифест");
    EXPECT_FALSE(f.table.call("launcher.Updater.checkUpdateAvailable", Json::array()).has_value());

    // Emitting on the updater's signal directly shows that it is forwarded as updateStatusChanged
    // with the bare number as payload.
    f.services.updater.updateStatusChanged.emit(37);

    std::string events = f.eventsText();
    EXPECT_NE(events.find("updateStatusChanged 37\n"), std::string::npos) << events;
    // This Json type keeps members in a sorted map, so the dumped settings are in alphabetical
    // order rather than the service's own order.
    EXPECT_NE(events.find("settingsUpdated {\"customJavaPath\":null,\"customLaunchParams\":null,\"ram\":2048}"),
              std::string::npos)
        << events;
    // Raised by the successful checkUpdateAvailable call.
    EXPECT_NE(events.find("updaterStateChanged {\"updateAvailable\":true,\"updateInProcess\":false,\"updateStatus\":0}"),
              std::string::npos)
        << events;
    // Raised when update starts, before the manifest fetch fails.
    EXPECT_NE(events.find("updaterStateChanged {\"updateAvailable\":true,\"updateInProcess\":true,\"updateStatus\":0}"),
              std::string::npos)
        << events;
}

}  // namespace
}  // namespace ef
