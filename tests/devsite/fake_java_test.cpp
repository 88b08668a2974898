// The demo client's stand-in for Java records how it was started.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/devsite/run_command.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using ef::test::quoted;
using ef::test::readFile;
using ef::test::runCommand;
using nlohmann::json;

// Each case runs the fake Java binary in a fresh temporary folder, then checks launch-record.json.
// The arguments must appear in order, with any -DauthToken= value masked as "<present>". The
// authToken field must say whether such an argument was given, and cwd must name the working
// folder.
TEST(FakeJava, RecordsArgumentsAndFolderButNeverTheToken) {
    struct Case {
        std::vector<std::string> args;
        bool token;
    } cases[] = {
        {{"-Xmx1024M", "-DauthToken=abcdef0123456789", "-cp", "a.jar:b.jar", "net.emberfold.Main", "--username", "Red Fox"}, true},
        {{"-Xmx1024M", "net.emberfold.Main"}, false},
        {{}, false},
    };
    for (const auto& c : cases) {
        ef::test::TempDir dir;
        // EF_FAKE_JAVA_SECONDS=0 goes into the environment of this one command only.
        // EF_FAKE_JAVA_BIN is a string literal joined to the text before it by literal
        // concatenation.
        std::string command = "cd " + quoted(dir.str()) + " && EF_FAKE_JAVA_SECONDS=0 " EF_FAKE_JAVA_BIN;
        for (const auto& arg : c.args) command += " " + quoted(arg);
        ASSERT_EQ(0, runCommand(command + " >out.txt 2>err.txt"));

        json record = json::parse(readFile(dir / "launch-record.json"));
        json expected = json::array();
        for (const auto& arg : c.args)
            expected.push_back(arg.starts_with("-DauthToken=") ? "-DauthToken=<present>" : arg);
        EXPECT_EQ(expected, record["args"]);
        EXPECT_EQ(c.token, record["authToken"]);
        // canonical resolves any links in the temporary path, so the recorded folder is compared
        // with its real location.
        EXPECT_EQ(std::filesystem::canonical(dir.path()).generic_string(), record["cwd"]);
        // The raw file text is searched, not only the parsed fields, so the token text may not
        // show up anywhere in the record.
        EXPECT_EQ(std::string::npos, readFile(dir / "launch-record.json").find("abcdef0123456789"));

        std::string out = readFile(dir / "out.txt"), err = readFile(dir / "err.txt");
        // Exact newline counts: two lines on stdout and one on stderr for every case, including
        // the one with no arguments.
        EXPECT_EQ(2, std::count(out.begin(), out.end(), '\n'));
        EXPECT_EQ(1, std::count(err.begin(), err.end(), '\n'));
        EXPECT_EQ(std::string::npos, (out + err).find("abcdef0123456789"));
    }
}

}  // namespace
