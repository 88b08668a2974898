// The operation table: calls are checked before anything runs; results and
// failures come back as the page sees them.
#include "host/app/operation_table.hpp"

#include <gtest/gtest.h>

#include "host/app/host_operations.hpp"
#include "host/app/log.hpp"
#include "host/app/shell_context.hpp"

namespace {

using Json = nlohmann::json;

// Records each call; answers fixed values, or fails when told to.
class RecordingHost : public ef::HostOperations {
public:
    // Each operation the table dispatches, recorded as text in call order.
    std::vector<std::string> calls;
    // When set, every operation built on status or value fails with "failed: " followed by its
    // call text.
    bool failing = false;

    // Records the call, then returns success or, when failing is set, a failure.
    ef::Status status(const std::string& call) {
        calls.push_back(call);
        if (failing) return ef::fail("failed: " + call);
        return {};
    }
    template <class T>
    ef::Result<T> value(const std::string& call, T v) {
        calls.push_back(call);
        if (failing) return ef::fail("failed: " + call);
        return v;
    }

    ef::Status CreateDirectoryIfNotExists(const std::string& p) override { return status("mkdir " + p); }
    ef::Status DownloadFile(const std::string& u, const std::string& p) override {
        return status("download " + u + " " + p);
    }
    // Exit returns nothing, so it cannot fail even when failing is set.
    void Exit() override { calls.push_back("exit"); }
    ef::Result<std::string> GetFileSha256(const std::string& p) override { return value("sha " + p, std::string("ab")); }
    ef::Result<std::vector<std::string>> GetFiles(const std::string& p) override {
        return value("files " + p, std::vector<std::string>{});
    }
    ef::Result<std::map<std::string, std::string>> GetFilesSha256(const std::vector<std::string>& p) override {
        std::map<std::string, std::string> out;
        // Every path maps to "h". Duplicate paths collapse into one key, while the recorded count
        // uses p.size() and still includes them.
        for (const auto& path : p) out[path] = "h";
        return value("shas " + std::to_string(p.size()), out);
    }
    ef::Result<std::string> GetHomePath() override { return value("home", std::string("/home/u")); }
    ef::Result<std::uint64_t> GetMaxMemory() override {
        return value("memory", std::uint64_t{17179869184ull});
    }
    // Records the call but always answers true, ignoring failing.
    bool IsDirectoryExists(const std::string& p) override {
        calls.push_back("isdir " + p);
        return true;
    }
    ef::Status OpenFolder(const std::string& p) override { return status("open " + p); }
    ef::Status Remove(const std::string& p) override { return status("remove " + p); }
    ef::Status RemoveDir(const std::string& p) override { return status("removedir " + p); }
    ef::Result<std::int64_t> RunProcess(const std::string& e, const std::string& w,
                                        const std::vector<std::string>& a) override {
        return value("run " + e + " " + w + " " + std::to_string(a.size()), std::int64_t{4242});
    }
    ef::Result<std::string> SelectFileDialog(const std::string& p) override { return value("file " + p, std::string()); }
    ef::Result<std::string> SelectFolderDialog(const std::string& p) override {
        return value("folder " + p, std::string());
    }
};

class Table : public ::testing::Test {
protected:
    void SetUp() override {
        // Both registrations are needed for the full table: the host operations come from host,
        // and the runtime calls from the headless shell.
        ef::registerHostOperations(table, host);
        ef::registerRuntimeOperations(table, shell);
    }
    ef::Result<Json> call(const std::string& op, const std::string& args) {
        // Json::parse throws on malformed text, so every args string in these tests must be valid
        // JSON.
        return table.call(op, Json::parse(args));
    }
    RecordingHost host;
    ef::HeadlessShell shell;
    ef::OperationTable table;
};

TEST_F(Table, HoldsTheFifteenOperationsAndTheRuntimeCalls) {
    auto names = table.names();
    // 18 names are the 15 main.App operations plus 3 runtime calls. runtime.Log and
    // runtime.BrowserOpenURL are exercised in RuntimeCalls.
    EXPECT_EQ(names.size(), 18u);
    for (const char* op : {"CreateDirectoryIfNotExists", "DownloadFile", "Exit", "GetFileSha256", "GetFiles",
                           "GetFilesSha256", "GetHomePath", "GetMaxMemory", "IsDirectoryExists", "OpenFolder",
                           "Remove", "RemoveDir", "RunProcess", "SelectFileDialog", "SelectFolderDialog"})
        EXPECT_TRUE(table.contains(std::string("main.App.") + op)) << op;
    EXPECT_TRUE(table.contains("runtime.Environment"));
}

TEST_F(Table, BadCallsAreRefusedWithoutRunning) {
    struct Case {
        std::string op, args, error;
    };
    // Names need the exact "main.App." prefix. Argument counts are checked before types, and
    // argument positions are numbered from 1. A non-array argument list is refused outright.
    const Case cases[] = {
        {"main.App.Nope", "[]", "unknown operation: main.App.Nope"},
        {"App.GetHomePath", "[]", "unknown operation: App.GetHomePath"},
        {"main.App.GetFiles", "[]", "main.App.GetFiles: expected 1 argument(s), got 0"},
        {"main.App.GetFiles", R"(["/a","/b"])", "main.App.GetFiles: expected 1 argument(s), got 2"},
        {"main.App.GetHomePath", "[null]", "main.App.GetHomePath: expected 0 argument(s), got 1"},
        {"main.App.GetFiles", "[5]", "main.App.GetFiles: argument 1 must be a string"},
        {"main.App.GetFiles", "[null]", "main.App.GetFiles: argument 1 must be a string"},
        {"main.App.DownloadFile", R"(["u", {"p":1}])", "main.App.DownloadFile: argument 2 must be a string"},
        {"main.App.GetFilesSha256", R"(["/a"])", "main.App.GetFilesSha256: argument 1 must be an array of strings"},
        {"main.App.GetFilesSha256", R"([["/a", 1]])",
         "main.App.GetFilesSha256: argument 1 must be an array of strings"},
        {"main.App.RunProcess", R"(["/java", "/dir", "-Xmx1G"])",
         "main.App.RunProcess: argument 3 must be an array of strings"},
        {"main.App.Exit", R"({"not":"an array"})", "main.App.Exit: arguments must be a JSON array"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.op + " " + c.args);
        auto result = call(c.op, c.args);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.error);
    }
    // No case reached the host, so every check happens before dispatch.
    EXPECT_TRUE(host.calls.empty());
}

TEST_F(Table, ResultsAsThePageSeesThem) {
    struct Case {
        std::string op, args, result, recorded;
    };
    // Operations returning only a Status come back as JSON null, and values come back as their
    // JSON text. The two Windows-style paths stay distinct keys, and the backslash is escaped in
    // the output.
    const Case cases[] = {
        {"main.App.CreateDirectoryIfNotExists", R"(["/d"])", "null", "mkdir /d"},
        {"main.App.DownloadFile", R"(["http://x/f", "/t"])", "null", "download http://x/f /t"},
        {"main.App.GetFiles", R"(["/d"])", "[]", "files /d"},
        {"main.App.GetFilesSha256", "[[]]", "{}", "shas 0"},
        {"main.App.GetFilesSha256", R"([["C:/a","C:\\a"]])", R"({"C:/a":"h","C:\\a":"h"})", "shas 2"},
        {"main.App.GetFileSha256", R"(["/f"])", R"("ab")", "sha /f"},
        {"main.App.GetHomePath", "[]", R"("/home/u")", "home"},
        {"main.App.GetMaxMemory", "[]", "17179869184", "memory"},
        {"main.App.IsDirectoryExists", R"([""])", "true", "isdir "},
        {"main.App.RunProcess", R"(["/java", "/dir", ["a", "b"]])", "4242", "run /java /dir 2"},
        {"main.App.SelectFileDialog", R"([""])", R"("")", "file "},
        {"main.App.Exit", "[]", "null", "exit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.op);
        // Cleared so that each case sees exactly the one call it made.
        host.calls.clear();
        auto result = call(c.op, c.args);
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(result->dump(), c.result);
        EXPECT_EQ(host.calls, std::vector<std::string>{c.recorded});
    }
}

TEST_F(Table, FailuresArePlainTexts) {
    host.failing = true;
    for (const auto& [op, args] : std::vector<std::pair<std::string, std::string>>{
             {"main.App.Remove", R"(["/x"])"}, {"main.App.GetFiles", R"(["/x"])"}, {"main.App.GetHomePath", "[]"}}) {
        auto result = call(op, args);
        ASSERT_FALSE(result);
        // The failure text is the host's own, starting with "failed: ", with no prefix added by
        // the table.
        EXPECT_EQ(result.error().rfind("failed: ", 0), 0u) << result.error();
    }
}

TEST_F(Table, RuntimeCalls) {
    auto env = call("runtime.Environment", "[]");
    ASSERT_TRUE(env);
    // Values come from HeadlessShell. Keys print in alphabetical order because nlohmann::json
    // objects are sorted by key.
    EXPECT_EQ(env->dump(), R"({"arch":"amd64","buildType":"production","platform":"linux"})");

    std::vector<std::string> lines;
    // Captures log lines for the next two calls, and is removed again before the assertions.
    ef::log::setSinkForTesting([&](std::string_view l) { lines.emplace_back(l); });
    auto logged = call("runtime.Log", R"(["page failure"])");
    // BrowserOpenURL through the headless shell succeeds and still writes one log line.
    auto opened = call("runtime.BrowserOpenURL", R"(["https://example.invalid/?token=x"])");
    ef::log::setSinkForTesting(nullptr);
    ASSERT_TRUE(logged);
    ASSERT_TRUE(opened);
    ASSERT_EQ(lines.size(), 2u);
    // Only the end of the line is checked: the message followed by a newline, whatever prefix
    // comes before it.
    EXPECT_TRUE(lines[0].ends_with(" page failure\n")) << lines[0];
    EXPECT_EQ(lines[1].find("token=x"), std::string::npos);  // the address stays out of the log
}

}  // namespace
