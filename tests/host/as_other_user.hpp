#pragma once
// Tests run as root here, and root reads everything: permission failures are
// only real for another user. This runs a piece of a test in a child process
// under the "nobody" ids and hands back the text it produced.
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace ef::test {

inline constexpr uid_t kNobody = 65534;

// Permission tests need to act as another user, which takes root.
#define EF_REQUIRE_ROOT()                                                        \
    do {                                                                         \
        if (getuid() != 0) GTEST_SKIP() << "acting as another user needs root"; \
    } while (0)

inline std::string asOtherUser(const std::function<std::string()>& body) {
    int fds[2];
    if (pipe(fds) != 0) return "pipe failed";
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string out;
        if (getuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
            out = "cannot change user";
        } else {
            out = body();
        }
        ssize_t ignored = write(fds[1], out.data(), out.size());
        (void)ignored;
        _exit(0);
    }
    close(fds[1]);
    std::string result;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) result.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return result;
}

}  // namespace ef::test
