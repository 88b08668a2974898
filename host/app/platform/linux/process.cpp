/*
 * Starts child processes on Linux through one fork/exec helper. makePipe creates close-on-exec
 * pipes. spawn places the planned descriptors on 0 to 2 in the child and reports a chdir or exec
 * failure back over a report pipe. A child that started is reaped by a detached thread.
 * startProcess wires stdout and stderr to pipes whose read ends become PipeSource readers.
 * openWithDesktop runs xdg-open, found on PATH, with its input and output on /dev/null. Fd and
 * Pipe own their descriptors and close them when destroyed.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <linux/close_range.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "host/app/platform.hpp"
#include "host/app/system_error.hpp"

namespace ef::platform {
namespace {

// Owns one descriptor, with -1 meaning none. Moving transfers ownership, and reset closes the held
// descriptor before taking the new one.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept {
        reset(other.release());
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

class PipeSource : public ByteSource {
public:
    explicit PipeSource(Fd fd) : fd_(std::move(fd)) {}
    Result<std::size_t> read(char* buffer, std::size_t size) override {
        // Retries a read interrupted by a signal. Any other failure returns the system's text, and
        // 0 means every write end has closed.
        for (;;) {
            ssize_t n = ::read(fd_.get(), buffer, size);
            if (n >= 0) return static_cast<std::size_t>(n);
            if (errno != EINTR) return fail(systemError("read", errno));
        }
    }

private:
    Fd fd_;
};

struct Pipe {
    Fd read, write;
};

std::expected<Pipe, int> makePipe() {
    int fds[2];
    // O_CLOEXEC keeps both ends out of any program that is exec'd, unless moveTo puts a descriptor
    // on 0 to 2 in the child.
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(errno);
    return Pipe{Fd(fds[0]), Fd(fds[1])};
}

// Collects the child's exit status so that it leaves no zombie behind.
void reapInBackground(pid_t pid) {
    // The thread is detached so the caller never blocks; it ends once waitpid returns for this
    // pid.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

struct ChildFailure {
    int stage;  // 1: chdir, 2: exec
    int error;
};

struct SpawnPlan {
    std::string path;                // what exec runs
    std::vector<std::string> argv;   // argv[0] included
    std::string workingDirectory;    // empty: the launcher's own
    int in = -1, out = -1, err = -1; // -1: inherited
    bool ignoreBrokenPipe = false;
};

struct SpawnError {
    std::string text;
};

// When the descriptor already has the target number, dup2 would leave its close-on-exec flag set,
// so the flag is cleared by hand. A descriptor of -1 leaves the parent's one in place.
void moveTo(int from, int to) {
    if (from < 0) return;
    if (from == to) {
        int flags = ::fcntl(to, F_GETFD);
        if (flags >= 0) ::fcntl(to, F_SETFD, flags & ~FD_CLOEXEC);
    } else {
        ::dup2(from, to);
    }
}

// fork/exec with a close-on-exec pipe that carries an exec or chdir failure
// back, so a process that could not start is reported and never left running.
std::expected<pid_t, SpawnError> spawn(const SpawnPlan& plan) {
    // argv, path and cwd are prepared before fork, so the child does not need to allocate
    // anything.
    std::vector<char*> argv;
    for (const auto& a : plan.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const char* path = plan.path.c_str();
    const char* cwd = plan.workingDirectory.empty() ? nullptr : plan.workingDirectory.c_str();

    auto report = makePipe();
    if (!report) return std::unexpected(SpawnError{systemError("pipe", report.error())});

    pid_t pid = ::fork();
    if (pid < 0) return std::unexpected(SpawnError{systemError("fork", errno)});
    if (pid == 0) {
        // Only async-signal-safe calls from here on.
        sigset_t none;
        sigemptyset(&none);
        // Clears the signal mask the child inherited, so the new program starts with no signals
        // blocked.
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // An ignored SIGPIPE survives exec, while SIG_DFL resets any ignore the launcher has set.
        signal(SIGPIPE, plan.ignoreBrokenPipe ? SIG_IGN : SIG_DFL);
        moveTo(plan.in, 0);
        moveTo(plan.out, 1);
        moveTo(plan.err, 2);
        // Nothing else of the launcher's (sockets, files) reaches the child.
        ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
        ChildFailure failure{0, 0};
        if (cwd && ::chdir(cwd) != 0) {
            failure = {1, errno};
        } else {
            ::execv(path, argv.data());
            failure = {2, errno};
        }
        // This is reached only when chdir or exec failed. The stage and errno go to the parent,
        // and the child then exits with 127.
        ssize_t ignored = ::write(report->write.get(), &failure, sizeof failure);
        (void)ignored;
        ::_exit(127);
    }

    // The parent drops its own write end so the read below returns 0 once the child's copy closes.
    report->write.reset();
    ChildFailure failure{0, 0};
    ssize_t n;
    do {
        n = ::read(report->read.get(), &failure, sizeof failure);
    } while (n < 0 && errno == EINTR);
    // A full ChildFailure means the program never ran. That child is waited for here, so no
    // background reaper is started for it.
    if (n == static_cast<ssize_t>(sizeof failure)) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (failure.stage == 1)
            return std::unexpected(SpawnError{systemError("chdir", plan.workingDirectory, failure.error)});
        return std::unexpected(SpawnError{systemError("fork/exec", plan.path, failure.error)});
    }
    // Only a child that reached exec gets a background reaper.
    reapInBackground(pid);
    return pid;
}

std::string findInPath(const std::string& name) {
    const char* env = std::getenv("PATH");
    // Without PATH, a fixed list of three system folders is searched.
    std::string path = env ? env : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    // Using <= lets a trailing ":" produce a final empty element.
    while (start <= path.size()) {
        std::size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        std::string dir = path.substr(start, end - start);
        // An empty PATH element means the current folder, so "a::b" also searches ".".
        if (dir.empty()) dir = ".";
        std::string candidate = dir + "/" + name;
        struct stat st {};
        // A candidate must be a regular file that this process may execute; the first match in
        // PATH order wins.
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

}  // namespace

Status openWithDesktop(const std::string& path) {
    std::string opener = findInPath("xdg-open");
    if (opener.empty()) return fail("exec: \"xdg-open\": executable file not found in $PATH");
    // Standard input and output go to /dev/null, while standard error stays -1 and so is inherited
    // from the launcher.
    Fd devNull(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (devNull.get() < 0) return fail(systemError("open", "/dev/null", errno));
    SpawnPlan plan;
    plan.path = opener;
    plan.argv = {"xdg-open", path};
    plan.in = devNull.get();
    plan.out = devNull.get();
    auto pid = spawn(plan);
    if (!pid) return fail(pid.error().text);
    return {};
}

std::expected<StartedProcess, StartError> startProcess(const std::string& executable,
                                                       const std::string& workingDirectory,
                                                       const std::vector<std::string>& arguments) {
    using Stage = StartError::Stage;
    auto out = makePipe();
    if (!out) return std::unexpected(StartError{Stage::StdoutPipe, systemError("pipe", out.error())});
    auto err = makePipe();
    if (!err) return std::unexpected(StartError{Stage::StderrPipe, systemError("pipe", err.error())});
    Fd devNull(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (devNull.get() < 0)
        return std::unexpected(StartError{Stage::Start, systemError("open", "/dev/null", errno)});

    SpawnPlan plan;
    // The file checked before the start is the one run, even for a relative
    // path and a different working directory.
    plan.path = executable;
    // If getcwd fails, the relative path is kept as given.
    if (!executable.empty() && executable[0] != '/') {
        char cwd[4096];
        if (::getcwd(cwd, sizeof cwd)) plan.path = std::string(cwd) + "/" + executable;
    }
    // argv[0] is the executable exactly as passed, not the absolute path built above.
    plan.argv.push_back(executable);
    plan.argv.insert(plan.argv.end(), arguments.begin(), arguments.end());
    plan.workingDirectory = workingDirectory;
    plan.in = devNull.get();
    plan.out = out->write.get();
    plan.err = err->write.get();
    // The game outlives the launcher and its readers; a write to the orphaned
    // pipe then fails instead of killing it.
    plan.ignoreBrokenPipe = true;

    auto pid = spawn(plan);
    if (!pid) return std::unexpected(StartError{Stage::Start, pid.error().text});
    StartedProcess started;
    started.pid = *pid;
    // Only the read ends are kept. The parent's write ends close when out and err leave scope, so
    // a reader reaches end of file once the child and its descendants close theirs.
    started.out = std::make_unique<PipeSource>(std::move(out->read));
    started.err = std::make_unique<PipeSource>(std::move(err->read));
    return started;
}

}  // namespace ef::platform
