#pragma once
// What the window shell offers the host: its runtime calls, quitting and the
// platform dialogs. The window implements it; tools without a window use
// HeadlessShell.
#include <string>

#include "host/app/result.hpp"

namespace ef {

struct EnvironmentInfo {
    std::string buildType;  // "production"
    std::string platform;   // "linux", "windows"
    std::string arch;       // "amd64", ...
};

class ShellContext {
public:
    virtual ~ShellContext() = default;

    virtual EnvironmentInfo Environment() = 0;
    // Opens a checked address in the system browser; refused ones are only logged.
    virtual void BrowserOpenURL(const std::string& url) = 0;
    virtual void Quit() = 0;
    // Modal dialogs shown on the window's own thread; an empty text means cancelled.
    // `folder` is absolute (or empty for the platform's own start folder).
    virtual Result<std::string> ShowOpenFileDialog(const std::string& folder) = 0;
    virtual Result<std::string> ShowChooseFolderDialog(const std::string& title,
                                                       const std::string& folder) = 0;
};

// The platform this binary was compiled for, as Environment reports it.
EnvironmentInfo compiledEnvironment();

// For emberfold-ctl and tests: no window, so no dialogs; Quit ends the process.
class HeadlessShell : public ShellContext {
public:
    EnvironmentInfo Environment() override;
    void BrowserOpenURL(const std::string& url) override;
    void Quit() override;
    Result<std::string> ShowOpenFileDialog(const std::string& folder) override;
    Result<std::string> ShowChooseFolderDialog(const std::string& title,
                                               const std::string& folder) override;
};

}  // namespace ef
