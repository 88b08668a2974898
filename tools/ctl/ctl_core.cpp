// emberfold-ctl check / update / settings: the client synchronisation and the
// settings store without a window.
#include <charconv>
#include <iostream>

#include <nlohmann/json.hpp>

#include "tools/ctl/ctl.hpp"
#include "tools/ctl/ctl_context.hpp"

namespace ef::ctl {
namespace {

// These commands never touch the token: no secret service needed.
void openWith(std::vector<std::string>& args) { configure({.site = takeSiteOption(args), .secrets = false}); }

// Exits 1 with the error when the check fails, otherwise prints true or false and exits 0; the int
// result is never returned.
int check(std::vector<std::string> args) {
    // configure() has to run before the first context(), or the site and secrets options would be
    // ignored.
    openWith(args);
    const auto available = context().updater().checkUpdateAvailable();
    if (!available) {
        std::cerr << available.error() << "\n";
        finish(1);
    }
    std::cout << (*available ? "true" : "false") << "\n";
    finish(0);
}

int update(std::vector<std::string> args) {
    openWith(args);
    auto& updater = context().updater();
    // Connected before update() starts so every progress step is printed; std::endl flushes each
    // percent so a caller sees progress live.
    updater.updateStatusChanged.connect([](const int& percent) { std::cout << percent << std::endl; });
    const auto result = updater.update();
    if (!result) {
        std::cerr << result.error() << "\n";
        finish(1);
    }
    std::cout << "ok\n";
    finish(0);
}

// "ram=2048" and the like; ram is a number, "null" clears a text.
Result<nlohmann::ordered_json> parseAssignments(const std::vector<std::string>& args) {
    // A later assignment to the same name overwrites an earlier one, e.g. "ram=1 ram=2" stores 2.
    auto partial = nlohmann::ordered_json::object();
    for (const auto& arg : args) {
        const auto eq = arg.find('=');
        // An argument without "=" rejects the whole list; nothing is applied.
        if (eq == std::string::npos) return fail("ожидается имя=значение: " + arg);
        const auto name = arg.substr(0, eq);
        const auto value = arg.substr(eq + 1);
        if (name == "ram") {
            std::int64_t number = 0;
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
            // from_chars must consume the whole value: "2048" passes, "2k" and "" fail.
            if (error != std::errc() || end != value.data() + value.size())
                return fail("ram должен быть целым числом мегабайт: " + value);
            partial[name] = number;
        } else if (name == "customJavaPath" || name == "customLaunchParams") {
            // The literal text null clears the setting; any other text, including an empty one
            // after "=", is stored as it is.
            partial[name] = value == "null" ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(value);
        } else {
            // Only ram, customJavaPath and customLaunchParams are accepted names.
            return fail("неизвестная настройка: " + name);
        }
    }
    return partial;
}

int settings(std::vector<std::string> args) {
    openWith(args);
    // Exit code 2 marks a bad command line and 1 a refused update; both print the reason on
    // standard error.
    if (!args.empty() && args[0] == "set") {
        const auto partial = parseAssignments({args.begin() + 1, args.end()});
        if (!partial) {
            std::cerr << partial.error() << "\n";
            finish(2);
        }
        if (auto result = context().settings().update(*partial); !result) {
            std::cerr << result.error() << "\n";
            finish(1);
        }
    } else if (!args.empty()) {
        std::cerr << "usage: emberfold-ctl settings [set ram=N customJavaPath=P|null customLaunchParams=T|null]\n";
        finish(2);
    }
    // Reached with no arguments, or after a successful set, so the printed settings include the
    // change.
    std::cout << context().settings().getAll().dump() << "\n";
    finish(0);
}

EF_CTL_COMMAND("check", "check [--site URL]   true when the client differs from the published revision",
               [](const std::vector<std::string>& args) { return check(args); });
EF_CTL_COMMAND("update", "update [--site URL]   synchronise the client; prints each percent, then ok",
               [](const std::vector<std::string>& args) { return update(args); });
EF_CTL_COMMAND("settings",
               "settings [set ram=N customJavaPath=P|null customLaunchParams=T|null]   show or change the settings",
               [](const std::vector<std::string>& args) { return settings(args); });

}  // namespace
}  // namespace ef::ctl
