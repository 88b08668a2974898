/*
 * Starts an external program for the app and copies its output into the log. RunProcess checks
 * that the executable exists and sets its execute bit on Linux. It then starts the process and
 * logs the command line with the session token masked. Two detached threads, one each for stdout
 * and stderr, then read the output through LineSplitter. Every log entry is prefixed with the PID,
 * and RunProcess returns the PID without waiting for the process.
 */
#include <filesystem>
#include <thread>

#include "host/app/app.hpp"
#include "host/app/log.hpp"
#include "host/app/platform.hpp"
#include "host/app/process_output.hpp"

namespace ef {
namespace {

// For example "[1234] OUT: done".
void logLine(std::int64_t pid, const char* name, std::string_view line) {
    std::string entry = "[" + std::to_string(pid) + "] " + name + ": ";
    entry.append(line);
    log::write(entry);
}

void logReadFailure(std::int64_t pid, const char* name, const std::string& reason) {
    log::write("[" + std::to_string(pid) + "] ошибка чтения " + name + ": " + reason);
}

// Copies one output stream into the log line by line. After a failure the
// stream is still drained, so the process never blocks on a full pipe.
void readStream(std::int64_t pid, const char* name, std::unique_ptr<platform::ByteSource> source) {
    // The 64 KiB buffer is allocated on the heap so the thread's stack stays small.
    constexpr std::size_t kBuffer = 64 * 1024;
    auto buffer = std::make_unique<char[]>(kBuffer);
    process::LineSplitter splitter;
    auto onLine = [pid, name](std::string_view line) { logLine(pid, name, line); };
    bool failed = false;
    for (;;) {
        auto n = source->read(buffer.get(), kBuffer);
        // A read error ends the stream. It is logged unless an overlong line was already reported.
        if (!n) {
            if (!failed) logReadFailure(pid, name, n.error());
            return;
        }
        // Zero bytes means end of stream. The last unterminated line is flushed, except after a
        // failure.
        if (*n == 0) {
            if (!failed) splitter.finish(onLine);
            return;
        }
        // After a failure the pipe is still read but its data is discarded.
        if (failed) continue;
        if (!splitter.feed(std::string_view(buffer.get(), *n), onLine)) {
            failed = true;
            logReadFailure(pid, name,
                           "line longer than " + std::to_string(process::kMaxLineBytes) + " bytes");
        }
    }
}

}  // namespace

Result<std::int64_t> App::RunProcess(const std::string& executable, const std::string& workingDirectory,
                                     const std::vector<std::string>& arguments) {
    std::error_code ec;
    auto st = std::filesystem::status(executable, ec);
    // An empty path, an error from status(), and a missing file all produce the same error.
    if (executable.empty() || ec || !std::filesystem::exists(st)) return fail("Файл не существует");

    ShellContext* shell = ctx();
    // Without a window shell, the platform this binary was compiled for is used instead.
    EnvironmentInfo env = shell ? shell->Environment() : compiledEnvironment();
    // Only Linux needs the execute bit set before the program is started.
    if (env.platform == "linux") platform::makeRunnable(executable);

    auto started = platform::startProcess(executable, workingDirectory, arguments);
    if (!started) {
        using Stage = platform::StartError::Stage;
        switch (started.error().stage) {
            case Stage::StdoutPipe: return fail("не удалось создать stdout pipe: " + started.error().text);
            case Stage::StderrPipe: return fail("не удалось создать stderr pipe: " + started.error().text);
            case Stage::Start: return fail("не удалось запустить процесс: " + started.error().text);
        }
    }
    // The PID is read before the stream sources are moved into the threads.
    std::int64_t pid = started->pid;
    log::write("Запущен процесс: " + process::loggedCommandLine(executable, arguments) + " с PID " +
               std::to_string(pid));
    // Each thread owns its source. The name is a string literal, so the pointer stays valid after
    // RunProcess returns.
    std::thread(readStream, pid, "OUT", std::move(started->out)).detach();
    std::thread(readStream, pid, "ERR", std::move(started->err)).detach();
    return pid;
}

}  // namespace ef
