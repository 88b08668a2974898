#pragma once
// The window's side of ShellContext: runtime calls, quitting and the modal
// dialogs, all carried out on the window's thread.
#include <atomic>
#include <functional>
#include <memory>

#include "host/app/shell_context.hpp"
#include "host/shell/ui_dispatcher.hpp"

namespace ef::shell {

class WxShell : public ShellContext {
public:
    // Before the window exists every call that needs it fails (or, for
    // Quit, does nothing).
    void attach(std::shared_ptr<UiDispatcher> ui) { ui_.store(std::move(ui)); }

    EnvironmentInfo Environment() override;
    void BrowserOpenURL(const std::string& url) override;
    void Quit() override;
    Result<std::string> ShowOpenFileDialog(const std::string& folder) override;
    Result<std::string> ShowChooseFolderDialog(const std::string& title,
                                               const std::string& folder) override;

private:
    std::shared_ptr<UiDispatcher> ui() const { return ui_.load(); }
    Result<std::string> runDialog(std::function<Result<std::string>(wxFrame&)> dialog);

    std::atomic<std::shared_ptr<UiDispatcher>> ui_;
};

}  // namespace ef::shell
