#pragma once
// Runs a shell command line and gives its exit status; for driving the real
// executables from tests. Arguments must already be quoted.
#include <sys/wait.h>

#include <cstdlib>
#include <string>

namespace ef::test {

inline int runCommand(const std::string& command) {
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace ef::test
