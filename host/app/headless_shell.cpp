#include <cstdlib>

#include "host/app/log.hpp"
#include "host/app/platform.hpp"
#include "host/app/shell_context.hpp"

namespace ef {

EnvironmentInfo compiledEnvironment() { return platform::environment(); }

EnvironmentInfo HeadlessShell::Environment() { return compiledEnvironment(); }

void HeadlessShell::BrowserOpenURL(const std::string&) {
    // The address itself stays out of the log: it may carry more than it shows.
    log::write("BrowserOpenURL: no browser can be opened without the launcher window");
}

void HeadlessShell::Quit() { std::exit(0); }

Result<std::string> HeadlessShell::ShowOpenFileDialog(const std::string&) {
    return fail("диалог недоступен: у лаунчера нет окна");
}

Result<std::string> HeadlessShell::ShowChooseFolderDialog(const std::string&, const std::string&) {
    return fail("диалог недоступен: у лаунчера нет окна");
}

}  // namespace ef
