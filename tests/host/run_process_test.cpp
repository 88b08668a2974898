// RunProcess with real child processes; log entries captured from the one log.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <mutex>

#include "host/app/app.hpp"
#include "host/app/log.hpp"
#include "tests/support/temp_dir.hpp"

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

// Collects log entries without their time prefix.
class LogCapture {
public:
    // Installs itself as the only log sink for its lifetime; the sink can be called from other
    // threads, so each entry is stored under mutex_ and every waiter is woken to re-check its
    // count.
    LogCapture() {
        ef::log::setSinkForTesting([this](std::string_view line) {
            std::string entry(line);
            if (entry.size() >= 20) entry = entry.substr(20);  // "YYYY/MM/DD HH:MM:SS "
            // The trailing newline is dropped so entries compare equal to bare message strings;
            // entries shorter than 20 characters keep their text whole.
            if (!entry.empty() && entry.back() == '\n') entry.pop_back();
            std::lock_guard lock(mutex_);
            entries_.push_back(entry);
            cv_.notify_all();
        });
    }
    // Unregisters the sink so nothing writes into a destroyed capture after the test.
    ~LogCapture() { ef::log::setSinkForTesting(nullptr); }

    // Entries that begin with `prefix`, once `count` of them arrived (or the wait ran out).
    std::vector<std::string> waitFor(const std::string& prefix, std::size_t count) {
        std::unique_lock lock(mutex_);
        // The predicate rescans all entries on each wake; after 20 seconds it gives up and returns
        // whatever matched, so a test fails on a short list instead of hanging.
        cv_.wait_for(lock, std::chrono::seconds(20), [&] { return matching(prefix).size() >= count; });
        return matching(prefix);
    }

    std::vector<std::string> all() {
        std::lock_guard lock(mutex_);
        return entries_;
    }

private:
    // Called only while waitFor holds mutex_.
    std::vector<std::string> matching(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& e : entries_)
            if (e.starts_with(prefix)) out.push_back(e);
        return out;
    }
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::string> entries_;
};

// Bounded wait until the process is gone and reaped (no /proc entry left).
bool waitGone(std::int64_t pid) {
    auto proc = "/proc/" + std::to_string(pid);
    // 2000 polls of 10 ms allow about 20 seconds; the /proc entry remains until the parent reaps
    // the child, so its absence proves both exit and reaping.
    for (int i = 0; i < 2000; ++i) {
        if (!fs::exists(proc)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Shell stub whose only varying answer is the platform string passed in, used to steer how App
// behaves after startup.
class FixedShell : public ef::ShellContext {
public:
    explicit FixedShell(std::string platform) : platform_(std::move(platform)) {}
    ef::EnvironmentInfo Environment() override { return {"production", platform_, "amd64"}; }
    void BrowserOpenURL(const std::string&) override {}
    void Quit() override {}
    ef::Result<std::string> ShowOpenFileDialog(const std::string&) override { return ""; }
    ef::Result<std::string> ShowChooseFolderDialog(const std::string&, const std::string&) override { return ""; }

private:
    std::string platform_;
};

class RunProcess : public ::testing::Test {
protected:
    // Runs the script with /bin/sh -c in the temp directory; "sh" becomes $0, so the extra
    // arguments become $1 onward. On failure it records a test failure and returns -1.
    std::int64_t run(const std::string& script, std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"-c", script, "sh"};
        args.insert(args.end(), extra.begin(), extra.end());
        auto pid = app.RunProcess("/bin/sh", dir.str(), args);
        EXPECT_TRUE(pid) << pid.error();
        return pid ? *pid : -1;
    }
    // Log prefix for one stream of one child, e.g. pid 42 and OUT give "[42] OUT: ".
    std::string tag(std::int64_t pid, const std::string& name) {
        return "[" + std::to_string(pid) + "] " + name + ": ";
    }

    // Declared before app, so it is destroyed after app and still receives anything logged while
    // App shuts down.
    LogCapture log;
    ef::App app;
    ef::test::TempDir dir;
};

TEST_F(RunProcess, LogsTheStartAndEachLineInOrder) {
    auto pid = run("echo one; echo two; echo problem >&2");
    // The two streams are waited on separately, so only the order within each stream is checked.
    auto out = log.waitFor(tag(pid, "OUT"), 2);
    auto err = log.waitFor(tag(pid, "ERR"), 1);
    ASSERT_TRUE(waitGone(pid));
    EXPECT_EQ(out, (std::vector<std::string>{tag(pid, "OUT") + "one", tag(pid, "OUT") + "two"}));
    EXPECT_EQ(err, std::vector<std::string>{tag(pid, "ERR") + "problem"});
    auto all = log.all();
    // The start entry comes first, with the program and arguments joined by single spaces and the
    // PID at the end.
    EXPECT_EQ(all.front(), "Запущен процесс: /bin/sh -c echo one; echo two; echo problem >&2 sh с PID " +
                               std::to_string(pid));
    // Short ordinary output must never produce a read-failure entry.
    for (const auto& e : all) EXPECT_THAT(e, Not(HasSubstr("ошибка чтения")));
}

TEST_F(RunProcess, LineEndsAndEmptyLines) {
    // The output is "crlf" with CR LF, an empty line, then a tail with no ending; the three
    // expected entries show that CR before LF is dropped, an empty line is logged as the bare tag,
    // and the tail is flushed at end of stream.
    auto pid = run("printf 'crlf\\r\\n\\nlast without end'");
    auto out = log.waitFor(tag(pid, "OUT"), 3);
    EXPECT_EQ(out, (std::vector<std::string>{tag(pid, "OUT") + "crlf", tag(pid, "OUT"),
                                             tag(pid, "OUT") + "last without end"}));
}

TEST_F(RunProcess, ArgumentsDirectoryEnvironmentAndStdin) {
    // Set in the test process so the child's output shows that it inherits the parent environment.
    setenv("EF_PROBE", "inherited", 1);
    // The quoted loop prints each argument in brackets, so an empty one shows as [] and * is not
    // globbed; cat then reads stdin, and stdin-closed appearing shows the child got end-of-file
    // instead of waiting.
    auto pid = run("for a; do echo \"[$a]\"; done; pwd; echo \"$EF_PROBE\"; cat; echo stdin-closed",
                   {"two words", "", "*", "-DauthToken=s3cret"});
    auto out = log.waitFor(tag(pid, "OUT"), 7);
    const std::string t = tag(pid, "OUT");
    EXPECT_EQ(out, (std::vector<std::string>{t + "[two words]", t + "[]", t + "[*]", t + "[-DauthToken=s3cret]",
                                             t + fs::canonical(dir.path()).string(), t + "inherited",
                                             t + "stdin-closed"}));
    auto start = log.waitFor("Запущен процесс: ", 1);
    ASSERT_EQ(start.size(), 1u);
    // Arguments are logged unquoted, so the empty one leaves two spaces in a row, and the
    // authToken value is replaced by ***.
    EXPECT_THAT(start[0], HasSubstr(" two words  * -DauthToken=*** с PID "));
    EXPECT_THAT(start[0], Not(HasSubstr("s3cret")));
}

TEST_F(RunProcess, InheritsNoOtherDescriptor) {
    int probe = dup2(STDIN_FILENO, 47);  // without close-on-exec, as a careless library might leave one
    ASSERT_EQ(probe, 47);
    // $$ is the child shell's own pid, so the child lists its own descriptors; the command
    // substitution joins them into one output line.
    auto pid = run("echo $(ls /proc/$$/fd)");
    close(probe);
    auto out = log.waitFor(tag(pid, "OUT"), 1);
    ASSERT_EQ(out.size(), 1u);
    // The tag is cut off and the rest split on whitespace into descriptor numbers.
    std::istringstream words(out[0].substr(tag(pid, "OUT").size()));
    std::vector<std::string> fds{std::istream_iterator<std::string>(words), {}};
    EXPECT_THAT(fds, ::testing::IsSupersetOf({"0", "1", "2"}));
    EXPECT_THAT(fds, ::testing::Not(::testing::Contains("47")));
}

TEST_F(RunProcess, TooLongLineStopsThatStreamButTheProcessRunsOn) {
    // The script touches this file as its very last step, so its existence proves the script ran
    // to the end after the stream failure.
    std::string done = (dir / "done").string();
    // 70000 bytes on one line, more lines, a megabyte that nobody logs, then a mark.
    auto pid = run("echo first; head -c 70000 /dev/zero | tr '\\0' x; echo; echo after; "
                   "head -c 1048576 /dev/zero; echo err-line >&2; touch " + done);
    // The read failure is logged with the pid in brackets but without the stream tag format used
    // for lines.
    auto failure = log.waitFor("[" + std::to_string(pid) + "] ошибка чтения", 1);
    log.waitFor(tag(pid, "ERR"), 1);
    ASSERT_TRUE(waitGone(pid));  // drained: it did not block on a full pipe
    EXPECT_TRUE(fs::exists(done));
    // 70000 bytes exceed the 65536-byte limit and the OUT stream stops there, so "after" is never
    // logged, while stderr is still read.
    EXPECT_EQ(failure, std::vector<std::string>{"[" + std::to_string(pid) +
                                                "] ошибка чтения OUT: line longer than 65536 bytes"});
    EXPECT_EQ(log.waitFor(tag(pid, "OUT"), 1), std::vector<std::string>{tag(pid, "OUT") + "first"});
    EXPECT_EQ(log.waitFor(tag(pid, "ERR"), 1), std::vector<std::string>{tag(pid, "ERR") + "err-line"});
}

TEST_F(RunProcess, AnswersWhileTheProcessRuns) {
    // RunProcess has to return the pid without waiting for the child, or this call would block for
    // 300 seconds.
    auto pid = run("sleep 300");
    ASSERT_GT(pid, 0);
    // Signal 0 only checks that the pid exists.
    EXPECT_EQ(kill(static_cast<pid_t>(pid), 0), 0);  // still running after the answer
    kill(static_cast<pid_t>(pid), SIGKILL);
    EXPECT_TRUE(waitGone(pid));  // and reaped once it ends
}

TEST_F(RunProcess, StartFailures) {
    // A missing path and an empty path both fail with the same message before anything starts.
    EXPECT_EQ(app.RunProcess((dir / "missing").string(), dir.str(), {}).error(), "Файл не существует");
    EXPECT_EQ(app.RunProcess("", dir.str(), {}).error(), "Файл не существует");

    // A missing working directory fails at start with a chdir error that names the directory.
    auto noDir = app.RunProcess("/bin/sh", (dir / "no-such-dir").string(), {"-c", "true"});
    ASSERT_FALSE(noDir);
    EXPECT_EQ(noDir.error(), "не удалось запустить процесс: chdir " + (dir / "no-such-dir").string() +
                                 ": no such file or directory");

    // Only the message prefix is checked; the system's reason after it is not.
    auto notProgram = dir.write("data.bin", "\x01\x02 not a program");
    auto bad = app.RunProcess(notProgram.string(), dir.str(), {});
    ASSERT_FALSE(bad);
    EXPECT_THAT(bad.error(), StartsWith("не удалось запустить процесс: fork/exec " + notProgram.string() + ": "));
    EXPECT_TRUE(log.all().empty());  // nothing started, nothing logged
}

TEST_F(RunProcess, MakesTheExecutableRunnableOnlyOnLinux) {
    struct Case {
        std::string platform;
        mode_t mode;
        bool starts;
    };
    // On linux the file's mode becomes 0755 and it runs; on windows it stays 0640 and starting it
    // fails with permission denied.
    const Case cases[] = {{"linux", 0755, true}, {"windows", 0640, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.platform);
        FixedShell shell(c.platform);
        // startup is called again for each case on the same App, with a shell that reports that
        // case's platform.
        app.startup(&shell);
        auto script = dir.write("game-" + c.platform, "#!/bin/sh\necho ran\n");
        // Each case starts from a mode with no execute bits.
        chmod(script.c_str(), 0640);
        auto pid = app.RunProcess(script.string(), dir.str(), {});
        struct stat st {};
        ASSERT_EQ(stat(script.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, c.mode);
        EXPECT_EQ(pid.has_value(), c.starts);
        if (pid) {
            EXPECT_EQ(log.waitFor(tag(*pid, "OUT"), 1), std::vector<std::string>{tag(*pid, "OUT") + "ran"});
        } else {
            EXPECT_THAT(pid.error(), HasSubstr("permission denied"));
        }
    }
}

}  // namespace
