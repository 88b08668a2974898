// A sign-in, a launch and a sign-out with a known token, in process and
// through emberfold-ctl; afterwards the token may be found in no log line, no
// ctl output and no file under the temporary home and profile.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "host/app/app.hpp"
#include "host/app/log.hpp"
#include "host/app/operation_table.hpp"
#include "host/app/shell_context.hpp"
#include "launcher/config.hpp"
#include "launcher/credential_store.hpp"
#include "launcher/operations.hpp"
#include "launcher/persistent_store.hpp"
#include "launcher/services.hpp"
#include "launcher/site_http.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_server.hpp"

namespace ef {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Distinctive enough that a plain substring search over log text, event text, ctl output and file
// contents finds any copy of it; the site hands it out only for the right password.
constexpr const char* kToken = "EfLeakProbe-93f1c7d2a8b64e05";
constexpr const char* kPassword = "right-password";

// Hashes with OpenSSL and appends two lowercase hex characters per digest byte, which is the form
// sha256sum prints. The caller adds "\n" because the script's cut keeps the line ending.
std::string sha256Hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr);
    std::string out;
    char hex[3];
    for (unsigned int i = 0; i < size; ++i) {
        std::snprintf(hex, sizeof hex, "%02x", digest[i]);
        out += hex;
    }
    return out;
}

// The stand-in for Java proves it got the token (as a digest, outside the
// home folder) without writing the token anywhere.
constexpr const char* kFakeJava = R"(#!/bin/sh
for a in "$@"; do
  case "$a" in -DauthToken=*) printf '%s' "${a#-DauthToken=}" | sha256sum | cut -c1-64 > "$EF_PROOF" ;; esac
done
echo game-started
)";

// A local site with three routes: the client manifest, a sign-in route and a token check.
// keep_alive_max_count(1) closes each connection after one request.
struct Site {
    test::TestServer server;
    Site() {
        auto& s = server.server;
        s.set_keep_alive_max_count(1);
        s.Get("/client/linux/manifest.json", [](const auto&, auto& res) {
            // javaPath is relative and names the script the test writes under
            // home/ef-minecraft/jre. customLaunchParams and the placeholders in launchParams give
            // the launch more than one argument to assemble.
            res.set_content(R"({"updatedAt":"r1","syncedFolders":[],"files":[],"javaPath":"jre/java",
                "launchParams":["%customLaunchParams%","--name","%nickname%"],
                "launchLibraries":[],"customLaunchParams":["-Dx=1"]})",
                            "application/json");
        });
        // Sign-in succeeds only when the request body contains kPassword, so a wrong password gets
        // a 401 with an error message and no token.
        s.Post("/api/get-user-token", [](const httplib::Request& req, auto& res) {
            if (req.body.find(kPassword) != std::string::npos) {
                res.set_content(std::string(R"({"token":")") + kToken + "\"}", "application/json");
            } else {
                res.status = 401;
                res.set_content(R"({"error":"Неверный пароль"})", "application/json");
            }
        });
        // Answers 200 only when the body carries kToken, so a session counts as authorized only if
        // the stored token actually reached this request.
        s.Post("/api/check-authorization-by-token", [](const httplib::Request& req, auto& res) {
            res.status = req.body.find(kToken) != std::string::npos ? 200 : 401;
        });
        server.start();
    }
};

// Sets environment variables for the length of a test and records each old value, or its absence,
// before overwriting it. The destructor walks the records newest first, so a name set twice ends
// at the value it had before the first set.
class EnvScope {
public:
    void set(const char* name, const std::string& value) {
        const char* old = std::getenv(name);
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        setenv(name, value.c_str(), 1);
    }
    ~EnvScope() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Runs a shell command with stderr merged into stdout and reads until EOF. If popen fails, the
// result is an empty string, and the callers' expectations on the output then fail.
std::string run(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
        pclose(pipe);
    }
    return out;
}

// Flow: sign in and launch in process, wait for the game's output line, sign out, then repeat the
// cycle through emberfold-ctl, and finally search logs, events, ctl output and every file under
// home for the token.
TEST(TokenLeak, TokenAppearsNowhereButInTheGamesArguments) {
    test::TempDir root;
    const fs::path home = root / "home";
    const fs::path proof = root / "proof";
    fs::create_directories(home / "ef-minecraft/jre");
    {
        auto java = root.write("home/ef-minecraft/jre/java", kFakeJava);
        // Replaces the script's mode with owner read, write and execute, so the launcher can run
        // it.
        fs::permissions(java, fs::perms::owner_all);
    }
    EnvScope env;
    // Both variables point into the temporary tree, so whatever the launcher writes under home or
    // the config folder is part of the final scan.
    env.set("HOME", home.string());
    env.set("XDG_CONFIG_HOME", (home / ".config").string());
    // Tells the fake Java script where to write its digest, which is outside home and so outside
    // the scan.
    env.set("EF_PROOF", proof.string());

    Site site;
    std::mutex mutex;
    std::string logged;
    // Collects every log line. The mutex guards the string because the polling loop below reads it
    // while lines may come in from elsewhere.
    log::setSinkForTesting([&](std::string_view line) {
        std::lock_guard lock(mutex);
        logged.append(line);
    });
    auto loggedText = [&] {
        std::lock_guard lock(mutex);
        return logged;
    };

    {
        // The in-process objects live in this block, so they are all destroyed before the ctl runs
        // begin.
        App app;
        HeadlessShell shell;
        app.startup(&shell);
        LauncherConfig config = makeLauncherConfig(site.server.url());
        // Never the real session's entry, should this run on a desktop.
        config.userTokenStorageKey += ".leak-test";
        FileStore store(profileFolder("emberfold-launcher") / "store.json");
        auto credentials = makeCredentialStore();
        CurlSiteHttp http;
        Services services(app, shell, store, *credentials, http, config);
        OperationTable table;
        registerLauncherOperations(table, services);
        std::string events;
        // Records each event's name and data as text, so the token can later be searched for in
        // everything the launcher published.
        connectLauncherEvents(services, [&](const std::string& name, const Json& data) {
            events += name + data.dump();
        });

        auto signedIn = table.call("launcher.Authorization.signIn", Json{"Leaker", kPassword});
        ASSERT_TRUE(signedIn.has_value()) << signedIn.error();
        auto pid = table.call("launcher.Launch.launch", Json::array());
        ASSERT_TRUE(pid.has_value()) << pid.error();
        // The process's output line as it appears in the log; with a pid of 4242 this is "[4242]
        // OUT: game-started".
        std::string started = "[" + pid->dump() + "] OUT: game-started";
        // Polls at most 200 times at 50 ms, which is about ten seconds, for the game's output to
        // show up in the log.
        for (int i = 0; i < 200 && loggedText().find(started) == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_NE(loggedText().find(started), std::string::npos) << loggedText();
        // A matching digest shows the token was passed to the game in its -DauthToken= argument.
        EXPECT_EQ(test::readFile(proof), sha256Hex(kToken) + "\n");
        ASSERT_TRUE(table.call("launcher.Authorization.logout", Json::array()).has_value());
        // The start entry shows the token argument masked.
        EXPECT_NE(loggedText().find("-DauthToken="), std::string::npos);
        EXPECT_EQ(events.find(kToken), std::string::npos) << events;
        EXPECT_EQ(signedIn->dump().find(kToken), std::string::npos);
    }

    std::string ctlOutput;
    // Without EF_BUILD_DIR, or without the binary under it, the test records a failure instead of
    // skipping.
    const char* buildDir = std::getenv("EF_BUILD_DIR");
    fs::path ctl = buildDir ? fs::path(buildDir) / "tools/ctl/emberfold-ctl" : fs::path();
    if (buildDir && fs::exists(ctl)) {
        // Clears the in-process proof, so a later proof check can only pass through the ctl
        // launch.
        fs::remove(proof);
        const std::string base = ctl.string() + " ";
        const std::string siteArg = " --site " + site.server.url();
        // The password goes to login on standard input, not as an argument to ctl.
        ctlOutput += run("printf '%s\\n' " + std::string(kPassword) + " | " + base + "login" +
                         siteArg + " CtlLeaker");
        ctlOutput += run(base + "whoami" + siteArg);
        ctlOutput += run(base + "launch" + siteArg);
        ctlOutput += run(base + "logout" + siteArg);
        EXPECT_NE(ctlOutput.find("signed in as CtlLeaker"), std::string::npos) << ctlOutput;
        EXPECT_NE(ctlOutput.find("OUT: game-started"), std::string::npos) << ctlOutput;
        EXPECT_NE(ctlOutput.find("signed out"), std::string::npos) << ctlOutput;
        // With a secret service the token outlives each ctl run and reaches the game.
        if (ctlOutput.find("\"authorized\":true") != std::string::npos) {
            EXPECT_EQ(test::readFile(proof), sha256Hex(kToken) + "\n") << ctlOutput;
        }
    } else {
        ADD_FAILURE() << "emberfold-ctl not found under EF_BUILD_DIR; build it to run this check";
    }
    // Detaches the sink before the final searches, so nothing more is appended and the lambda no
    // longer refers to these locals.
    log::setSinkForTesting(nullptr);

    EXPECT_EQ(loggedText().find(kToken), std::string::npos) << loggedText();
    EXPECT_EQ(ctlOutput.find(kToken), std::string::npos) << ctlOutput;
    std::size_t files = 0;
    // Reads every regular file under the temporary home and expects that none of them contains the
    // token.
    for (const auto& entry : fs::recursive_directory_iterator(home)) {
        if (!entry.is_regular_file()) continue;
        ++files;
        EXPECT_EQ(test::readFile(entry.path()).find(kToken), std::string::npos) << entry.path();
    }
    EXPECT_GE(files, 2u);  // the store and the game stand-in at least
}

}  // namespace
}  // namespace ef
