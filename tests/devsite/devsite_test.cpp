// The development site over real HTTP on 127.0.0.1, serving a temporary site folder.
#include <signal.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <thread>

#include <fstream>
#include <mutex>
#include <regex>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "tests/devsite/run_command.hpp"
#include "tests/support/temp_dir.hpp"
#include "tools/devsite/site_files.hpp"
#include "tools/devsite/site_server.hpp"

namespace {

using ef::devsite::DevSite;
using ef::devsite::SiteOptions;
using ef::test::quoted;
using ef::test::readFile;
using ef::test::runCommand;
using nlohmann::json;
namespace fs = std::filesystem;

// 48 MiB, that is 50331648 bytes. SetUp makes the file this size exactly: size minus 4, then the
// four bytes "tail".
constexpr std::size_t kLargeSize = 48u << 20;

// Two temporary folders: the site root, and an outside folder holding a file that a symlink in the
// site points to. Log lines arrive from server threads, hence the mutex.
class DevSiteTest : public ::testing::Test {
protected:
    ef::test::TempDir site;
    ef::test::TempDir outside;
    std::unique_ptr<DevSite> server;
    std::mutex logMutex;
    std::vector<std::string> logLines;

    void SetUp() override {
        // Linux and Windows jars differ in content, so a wrong platform directory would show up in
        // the body.
        site.write("client/linux/manifest.json", R"({"updatedAt":"r1","files":[]})");
        site.write("client/linux/mods/a.jar", "jar-a");
        site.write("client/windows/mods/a.jar", "jar-a for windows");
        site.write("news.json", R"([{"createdAt":"2024-03-05","content":"<p>Привет</p>"}])");
        site.write("launcher/version", "1.0.0");
        site.write("launcher/ef-launcher", "linux launcher");
        site.write("launcher/ef-launcher.exe", "windows launcher");
        site.write("avatars/default.png", "default picture");
        site.write("avatars/alice.png", "alice picture");
        outside.write("secret.txt", "outside secret");
        // leak.txt leads out of the site folder; inner.jar is a relative link that stays inside
        // it.
        fs::create_symlink(outside / "secret.txt", site / "client/linux/leak.txt");
        fs::create_symlink("mods/a.jar", site / "client/linux/inner.jar");
        // Sparse, with a marked end: many pieces must arrive, in order.
        auto large = site.write("client/linux/large.bin", "");
        // resize_file leaves the file sparse, so the test costs little disk space.
        fs::resize_file(large, kLargeSize - 4);
        std::ofstream(large, std::ios::app | std::ios::binary) << "tail";
    }

    // The server logs after each answer; it must stop before the log goes.
    void TearDown() override {
        if (server) server->stop();
    }

    // Stops any running server first, so a second call restarts on the same folder. Port 0 lets
    // the server pick a free port.
    void startSite(SiteOptions options = {}) {
        if (server) server->stop();
        options.root = site.path();
        options.port = 0;
        options.log = [this](const std::string& line) {
            std::lock_guard lock(logMutex);
            logLines.push_back(line);
        };
        server = std::make_unique<DevSite>(options);
        ASSERT_TRUE(server->start());
    }

    // A fresh client per request, bound to the port the server actually took.
    httplib::Client client() {
        httplib::Client c("127.0.0.1", server->port());
        c.set_url_encode(false);  // the paths under test go out exactly as written
        return c;
    }

    // Runs the site tool as a command with the password on stdin and its error output discarded;
    // the tool must exit 0.
    void addUser(const std::string& nickname, const std::string& password) {
        ASSERT_EQ(0, runCommand("printf '%s\\n' " + quoted(password) + " | " EF_DEVSITE_BIN " add-user --root " +
                                quoted(site.str()) + " " + quoted(nickname) + " 2>/dev/null"));
    }

    // Answers an empty token on any failure, so tests can assert on emptiness.
    std::string signIn(const std::string& nickname, const std::string& password) {
        auto res = client().Post("/api/get-user-token", json{{"nickname", nickname}, {"password", password}}.dump(),
                                 "application/json");
        if (!res || res->status != 200) return {};
        return json::parse(res->body).value("token", "");
    }

    // The nickname is JSON so that a case can send null. -1 means no response arrived.
    int checkToken(const json& nickname, const std::string& token) {
        auto res = client().Post("/api/check-authorization-by-token",
                                 json{{"nickname", nickname}, {"token", token}}.dump(), "application/json");
        return res ? res->status : -1;
    }

    std::string allLog() {
        std::lock_guard lock(logMutex);
        std::string text;
        for (const auto& line : logLines) text += line + "\n";
        return text;
    }
};

TEST_F(DevSiteTest, ServesClientFilesPerPlatform) {
    startSite();
    struct Case {
        std::string path, body, type;
    } cases[] = {
        {"/client/linux/manifest.json", R"({"updatedAt":"r1","files":[]})", "application/json"},
        {"/client/linux/mods/a.jar", "jar-a", "application/octet-stream"},
        {"/client/windows/mods/a.jar", "jar-a for windows", "application/octet-stream"},
        {"/client/linux/inner.jar", "jar-a", "application/octet-stream"},  // a link that stays inside
    };
    for (const auto& c : cases) {
        auto res = client().Get(c.path);
        ASSERT_TRUE(res) << c.path;
        EXPECT_EQ(200, res->status) << c.path;
        EXPECT_EQ(c.body, res->body) << c.path;
        // Content types are compared by prefix, since a charset may follow.
        EXPECT_TRUE(res->get_header_value("Content-Type").starts_with(c.type)) << c.path;
    }
}

// Each path must answer 404 and must leak neither the outside secret nor the news content
// ("createdAt"). The paths cover raw and encoded "..", backslashes, a double slash, a drive
// letter, a symlink leading out, a directory, "." and an encoded NUL.
TEST_F(DevSiteTest, RefusesPathsThatLeaveTheSiteFolder) {
    site.write("client/linux/secret-sibling.txt", "fine");
    startSite();
    const char* paths[] = {
        "/client/linux/../../accounts.json",
        "/client/linux/%2e%2e/%2e%2e/news.json",
        "/client/linux/..%2f..%2fnews.json",
        "/client/linux%5c..%5c..%5cnews.json",
        "/client//etc/passwd",
        "/client/C:/news.json",
        "/client/linux/leak.txt",
        "/client/linux/mods",
        "/client/linux/./mods/a.jar",
        "/client/linux/mods/a.jar%00.png",
        "/avatars/../news.json",
        "/avatars/%2e%2e/launcher/version",
    };
    for (const char* path : paths) {
        auto res = client().Get(path);
        ASSERT_TRUE(res) << path;
        EXPECT_EQ(404, res->status) << path;
        EXPECT_EQ(std::string::npos, res->body.find("outside secret")) << path;
        EXPECT_EQ(std::string::npos, res->body.find("createdAt")) << path;
    }
}

TEST_F(DevSiteTest, StreamsALargeFileWhole) {
    startSite();
    std::size_t received = 0;
    std::string last;
    // Only the last four bytes are kept between chunks, so the end marker is checked without
    // holding 48 MiB.
    auto res = client().Get("/client/linux/large.bin", [&](const char* data, std::size_t size) {
        received += size;
        last = (last + std::string(data, size));
        if (last.size() > 4) last.erase(0, last.size() - 4);
        return true;
    });
    ASSERT_TRUE(res);
    EXPECT_EQ(200, res->status);
    // Every byte arrived, and the last four are the marker written last.
    EXPECT_EQ(kLargeSize, received);
    EXPECT_EQ("tail", last);
}

TEST_F(DevSiteTest, TestHooksBreakOrFailOnlyTheirPaths) {
    SiteOptions options;
    // breakPaths cut the body off partway, and failPaths answer the given status. slowPaths delay
    // the answer by the given value.
    options.breakPaths = {"/client/linux/large.bin", "/api/news"};
    options.failPaths = {{"/client/linux/mods/a.jar", 503}};
    options.slowPaths = {{"/launcher/version", 1}};
    startSite(options);

    for (const char* path : {"/client/linux/large.bin", "/api/news"}) {
        std::size_t received = 0;
        auto res = client().Get(path, [&](const char*, std::size_t size) {
            received += size;
            return true;
        });
        // The body stops half way: the client sees an error, never a whole body.
        EXPECT_FALSE(res) << path;
        EXPECT_GT(received, 0u) << path;
    }
    auto failed = client().Get("/client/linux/mods/a.jar");
    ASSERT_TRUE(failed);
    EXPECT_EQ(503, failed->status);

    // The Windows jar shares its name with the failed Linux one; serving it shows that the hooks
    // match only their exact paths.
    auto untouched = client().Get("/client/windows/mods/a.jar");
    ASSERT_TRUE(untouched);
    EXPECT_EQ("jar-a for windows", untouched->body);
    auto slowed = client().Get("/launcher/version");
    ASSERT_TRUE(slowed);
    EXPECT_EQ("1.0.0", slowed->body);
}

TEST_F(DevSiteTest, ServesNewsVersionDownloadsAndPages) {
    startSite();
    struct Case {
        std::string path, type, contains, disposition;
    } cases[] = {
        {"/api/news", "application/json", "<p>Привет</p>", ""},
        {"/launcher/ef-launcher", "application/octet-stream", "linux launcher", "ef-launcher\""},
        {"/launcher/ef-launcher.exe", "application/octet-stream", "windows launcher", "ef-launcher.exe\""},
        {"/register", "text/html", "add-user", ""},
        {"/", "text/html", "/register", ""},
    };
    // An empty disposition matches any header, since every string ends with ""; only the downloads
    // check a file name.
    for (const auto& c : cases) {
        auto res = client().Get(c.path);
        ASSERT_TRUE(res) << c.path;
        EXPECT_EQ(200, res->status) << c.path;
        EXPECT_TRUE(res->get_header_value("Content-Type").starts_with(c.type)) << c.path;
        EXPECT_NE(std::string::npos, res->body.find(c.contains)) << c.path;
        EXPECT_TRUE(res->get_header_value("Content-Disposition").ends_with(c.disposition)) << c.path;
    }
    // The version travels exactly as stored: a stray line feed would mean "different".
    auto version = client().Get("/launcher/version");
    ASSERT_TRUE(version);
    EXPECT_EQ("1.0.0", version->body);
    EXPECT_TRUE(version->get_header_value("Content-Type").starts_with("text/plain"));
    EXPECT_TRUE(json::parse(client().Get("/api/news")->body).is_array());

    // JSON goes out compressed to a client that asks for it.
    auto zipped = client().Get("/client/linux/manifest.json", {{"Accept-Encoding", "gzip"}});
    ASSERT_TRUE(zipped);
    EXPECT_EQ("gzip", zipped->get_header_value("Content-Encoding"));
    // The body compares equal once the client has undone the gzip encoding.
    EXPECT_EQ(R"({"updatedAt":"r1","files":[]})", zipped->body);

    // The news file is read per request: once it is removed, the endpoint answers 404.
    fs::remove(site / "news.json");
    EXPECT_EQ(404, client().Get("/api/news")->status);
}

TEST_F(DevSiteTest, SignInGivesATokenThatChecksOnlyForItsAccount) {
    addUser("alice", "pässword 1");
    addUser("bob", "other");
    startSite();

    std::string token = signIn("alice", "pässword 1");
    // The token is 64 lowercase hex digits.
    EXPECT_TRUE(std::regex_match(token, std::regex("[0-9a-f]{64}"))) << token;
    EXPECT_NE(token, signIn("alice", "pässword 1"));  // each sign-in is a new session

    struct Case {
        json nickname;
        std::string token;
        int status;
    } cases[] = {
        {"alice", token, 200},
        {"bob", token, 401},
        {"alice", std::string(64, '0'), 401},
        {"alice", "", 401},
        {nullptr, token, 401},
        {"nobody", token, 401},
    };
    for (const auto& c : cases) EXPECT_EQ(c.status, checkToken(c.nickname, c.token)) << c.nickname << " " << c.token;
}

TEST_F(DevSiteTest, SignInRefusalsSayWhy) {
    addUser("alice", "right");
    startSite();
    struct Case {
        std::string body;
        int status;
        std::string error;
    } cases[] = {
        {R"({"nickname":"alice","password":"wrong"})", 401, "Неверный никнейм или пароль"},
        {R"({"nickname":"alice","password":"Right"})", 401, "Неверный никнейм или пароль"},
        {R"({"nickname":"nobody","password":"right"})", 401, "Неверный никнейм или пароль"},
        {R"({"nickname":"../alice","password":"right"})", 401, "Неверный никнейм или пароль"},
        {R"({"nickname":"alice"})", 400, "Некорректный запрос: нужны никнейм и пароль"},
        {R"(not json)", 400, "Некорректный запрос: нужны никнейм и пароль"},
    };
    for (const auto& c : cases) {
        auto res = client().Post("/api/get-user-token", c.body, "application/json");
        ASSERT_TRUE(res) << c.body;
        EXPECT_EQ(c.status, res->status) << c.body;
        EXPECT_EQ(json({{"error", c.error}}), json::parse(res->body, nullptr, false)) << c.body;
    }
}

TEST_F(DevSiteTest, SessionsSurviveARestartAndTheFileKeepsNoSecrets) {
    const std::string password = "correct horse";
    addUser("alice", password);
    startSite();
    std::string token = signIn("alice", password);
    ASSERT_FALSE(token.empty());

    // The token is still accepted after the restart, so sessions live in the folder's accounts
    // file.
    startSite();  // a new server on the same folder
    EXPECT_EQ(200, checkToken("alice", token));

    std::string stored = readFile(site / "accounts.json");
    EXPECT_EQ(std::string::npos, stored.find(password));
    EXPECT_EQ(std::string::npos, stored.find(token));
    // The file keeps the token's SHA-256 in hex rather than the token, and not the password at
    // all.
    EXPECT_NE(std::string::npos, stored.find(ef::devsite::sha256Hex(token)));
    struct stat info {};
    ASSERT_EQ(0, stat((site / "accounts.json").c_str(), &info));
    // Readable and writable by the owner only.
    EXPECT_EQ(0600u, info.st_mode & 0777u);

    // A new password ends the old sessions.
    addUser("alice", "new password");
    EXPECT_EQ(401, checkToken("alice", token));

    // The log records method, path and status, but neither the password nor the token.
    std::string log = allLog();
    EXPECT_NE(std::string::npos, log.find("POST /api/get-user-token 200"));
    EXPECT_EQ(std::string::npos, log.find(password));
    EXPECT_EQ(std::string::npos, log.find(token));
}

TEST_F(DevSiteTest, AvatarAddressesPointAtServedPictures) {
    addUser("alice", "a");
    addUser("bob", "b");
    startSite();
    struct Case {
        std::string query;
        int status;
        std::string picture;
    } cases[] = {
        {"?nickname=alice", 200, "alice picture"},
        {"?nickname=bob", 200, "default picture"},
        {"?nickname=nobody", 404, ""},
        {"?nickname=..%2Fnews", 404, ""},
        {"", 400, ""},
    };
    for (const auto& c : cases) {
        auto res = client().Get("/api/get-user-avatar" + c.query);
        ASSERT_TRUE(res) << c.query;
        EXPECT_EQ(c.status, res->status) << c.query;
        json body = json::parse(res->body, nullptr, false);
        if (c.status != 200) {
            EXPECT_TRUE(body.contains("error")) << c.query;
            continue;
        }
        std::string address = body.value("avatar", "");
        ASSERT_TRUE(address.starts_with(server->url("/avatars/"))) << address;
        // The returned address is absolute; removing the server's base URL leaves the path for the
        // local client.
        auto picture = client().Get(address.substr(server->url().size()));
        ASSERT_TRUE(picture);
        EXPECT_EQ(c.picture, picture->body);
        EXPECT_EQ("image/png", picture->get_header_value("Content-Type"));
    }
    // The nickname is a query value: the log keeps only the parameter's name.
    EXPECT_NE(std::string::npos, allLog().find("GET /api/get-user-avatar?nickname 200"));
    EXPECT_EQ(std::string::npos, allLog().find("nickname=alice"));
}

TEST_F(DevSiteTest, DamagedAccountsFileIsReportedAndKept) {
    site.write("accounts.json", "{damaged");
    startSite();
    auto res = client().Post("/api/get-user-token", R"({"nickname":"alice","password":"x"})", "application/json");
    ASSERT_TRUE(res);
    // A damaged accounts file answers 500, not a refusal of the credentials.
    EXPECT_EQ(500, res->status);

    // The tool also fails on that file and leaves its content unchanged.
    EXPECT_NE(0, runCommand("echo pw | " EF_DEVSITE_BIN " add-user --root " + quoted(site.str()) +
                            " alice 2>/dev/null"));
    EXPECT_EQ("{damaged", readFile(site / "accounts.json"));
}

TEST(DevSiteCommand, AddUserRefusesBadInput) {
    ef::test::TempDir site;
    struct Case {
        std::string input, nickname;
    } cases[] = {
        {"printf 'pw\\n'", "../evil"},
        {"printf 'pw\\n'", "has space"},
        {"printf 'pw\\n'", "seventeen_chars_x"},
        {"printf '\\n'", "alice"},
        {"true", "alice"},
    };
    for (const auto& c : cases) {
        // Exit status 1 for a nickname with "..", one with a space, one of 17 characters, an empty
        // password and no input at all; in each case nothing is written to the folder.
        EXPECT_EQ(1, runCommand(c.input + " | " EF_DEVSITE_BIN " add-user --root " + quoted(site.str()) + " " +
                                quoted(c.nickname) + " 2>/dev/null"))
            << c.nickname;
    }
    EXPECT_FALSE(fs::exists(site / "accounts.json"));
    EXPECT_TRUE(fs::is_empty(site.path()));
}

TEST(DevSiteCommand, RejectsBadOptions) {
    ef::test::TempDir site;
    const std::string root = " --root " + quoted(site.str());
    // Exit status 2 for a port out of range or not a number, a fail status of 99, a fail path
    // without a leading '/', a negative slow value, a relative break path, an unknown option, a
    // missing root and an option with no value.
    const std::string cases[] = {
        "--port 70000" + root,
        "--port abc" + root,
        "--fail /x=99" + root,
        "--fail x=500" + root,
        "--slow /x=-1" + root,
        "--break relative" + root,
        "--bogus 1" + root,
        "--root " + quoted((site / "missing").string()),
        "--port",
    };
    for (const auto& args : cases) EXPECT_EQ(2, runCommand(EF_DEVSITE_BIN " " + args + " 2>/dev/null")) << args;
    EXPECT_EQ(0, runCommand(EF_DEVSITE_BIN " --help >/dev/null"));
}

TEST(DevSiteCommand, ServesOnAFreePortUntilTerminated) {
    ef::test::TempDir site;
    site.write("launcher/version", "1.0.0");
    const std::string portFile = (site / "port").string(), logFile = (site / "site.log").string();
    std::vector<std::string> args = {EF_DEVSITE_BIN, "--root", site.str(), "--port", "0", "--port-file", portFile,
                                     "--fail", "/launcher/version=418"};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The tool's error output goes to a file that is shown if the port never appears and is
    // searched for the request line at the end.
    posix_spawn_file_actions_addopen(&actions, 2, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    ASSERT_EQ(0, posix_spawn(&pid, EF_DEVSITE_BIN, &actions, nullptr, argv.data(), environ));
    posix_spawn_file_actions_destroy(&actions);

    std::string port;
    // Polls up to 1000 times at 10 ms, about ten seconds, until the tool has written the port it
    // took.
    for (int tries = 0; tries < 1000 && port.empty(); ++tries) {
        if (fs::exists(portFile)) port = readFile(portFile);
        if (port.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(port.empty()) << readFile(logFile);
    httplib::Client c("127.0.0.1", std::stoi(port));
    auto res = c.Get("/launcher/version");
    ASSERT_TRUE(res);
    EXPECT_EQ(418, res->status);

    // SIGTERM must end the tool with exit status 0, having logged the request.
    ASSERT_EQ(0, kill(pid, SIGTERM));
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(std::string::npos, readFile(logFile).find("GET /launcher/version 418"));
}

}  // namespace
