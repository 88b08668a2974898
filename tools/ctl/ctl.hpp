#pragma once
// emberfold-ctl: the launcher's logic without a window. Each command lives in
// its own file and registers itself with EF_CTL_COMMAND.
#include <functional>
#include <string>
#include <vector>

namespace ef::ctl {

using Command = std::function<int(const std::vector<std::string>& args)>;

struct CommandInfo {
    std::string name;
    std::string usage;  // one line for --help
    Command run;
};

std::vector<CommandInfo>& commands();

struct Registrar {
    Registrar(std::string name, std::string usage, Command run) {
        commands().push_back({std::move(name), std::move(usage), std::move(run)});
    }
};

}  // namespace ef::ctl

#define EF_CTL_CONCAT2(a, b) a##b
#define EF_CTL_CONCAT(a, b) EF_CTL_CONCAT2(a, b)
#define EF_CTL_COMMAND(name, usage, fn) \
    static ::ef::ctl::Registrar EF_CTL_CONCAT(efCtlRegistrar, __LINE__)(name, usage, fn)
