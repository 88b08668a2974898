/*
 * Looks up the command named by the first argument and runs it with the remaining arguments.
 * commands() holds the registered commands; with no argument or an unknown name, every command's
 * usage line is printed and the exit code is 2.
 */
#include <iostream>

#include "tools/ctl/ctl.hpp"

namespace ef::ctl {
std::vector<CommandInfo>& commands() {
    // A function-local static is built on first call, so anything that adds commands during static
    // initialisation finds it ready whatever order the files are initialised in.
    static std::vector<CommandInfo> all;
    return all;
}
}  // namespace ef::ctl

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    auto& all = ef::ctl::commands();
    if (!args.empty()) {
        for (const auto& command : all) {
            // The first command with a matching name wins; its return value becomes the process's
            // exit code.
            if (command.name == args[0]) {
                return command.run(std::vector<std::string>(args.begin() + 1, args.end()));
            }
        }
    }
    std::cerr << "usage: emberfold-ctl <command> ...\n";
    for (const auto& command : all) std::cerr << "  emberfold-ctl " << command.usage << "\n";
    return 2;
}
