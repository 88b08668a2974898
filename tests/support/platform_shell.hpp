#pragma once
// A shell that only reports a platform: no window, so its dialogs are refused.
#include <string>
#include <utility>

#include "host/app/shell_context.hpp"

namespace ef::test {

class PlatformShell : public ShellContext {
public:
    explicit PlatformShell(std::string name = "linux") : platform(std::move(name)) {}

    EnvironmentInfo Environment() override {
        ++environmentCalls;
        return {"production", platform, "amd64"};
    }
    void BrowserOpenURL(const std::string&) override {}
    void Quit() override {}
    Result<std::string> ShowOpenFileDialog(const std::string&) override { return fail("no window"); }
    Result<std::string> ShowChooseFolderDialog(const std::string&, const std::string&) override {
        return fail("no window");
    }

    std::string platform;
    int environmentCalls = 0;
};

}  // namespace ef::test
