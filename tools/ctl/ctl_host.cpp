// emberfold-ctl host <Operation> [<argument as JSON>...]: one host operation
// through the same table the window's bridge uses.
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include <nlohmann/json.hpp>

#include "host/app/app.hpp"
#include "host/app/operation_table.hpp"
#include "host/app/shell_context.hpp"
#include "tools/ctl/ctl.hpp"

namespace {

int finish(int code) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    // A started process's output readers may still run; end without tearing
    // down what they use. The process itself is not ours to stop.
    std::_Exit(code);
}

int runHost(const std::vector<std::string>& args) {
    if (args.empty()) {
        std::cerr << "usage: emberfold-ctl host <Operation> [<argument as JSON>...]\n";
        return 2;
    }
    static ef::App app;
    static ef::HeadlessShell shell;
    app.startup(&shell);
    ef::OperationTable table;
    ef::registerHostOperations(table, app);
    ef::registerRuntimeOperations(table, shell);

    nlohmann::json callArgs = nlohmann::json::array();
    for (std::size_t i = 1; i < args.size(); ++i) {
        auto value = nlohmann::json::parse(args[i], nullptr, false);
        if (value.is_discarded()) {
            std::cerr << "argument " << i << " is not valid JSON: " << args[i] << "\n";
            return 1;
        }
        callArgs.push_back(std::move(value));
    }
    std::string name = args[0];
    if (name.find('.') == std::string::npos) name = "main.App." + name;
    auto result = table.call(name, callArgs);
    if (!result) {
        std::cerr << result.error() << "\n";
        return finish(1);
    }
    std::cout << result->dump() << "\n";
    return finish(0);
}

EF_CTL_COMMAND("host", "host <Operation> [<argument as JSON>...]   run one host operation", runHost);

}  // namespace
