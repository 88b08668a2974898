#pragma once
// The launcher's one window: fixed 960x540, centred, holding the web view
// that shows the embedded front end.
#include <memory>

#include <wx/frame.h>
#include <wx/webview.h>

#include "host/app/operation_table.hpp"
#include "host/shell/bridge.hpp"
#include "host/shell/ui_dispatcher.hpp"

namespace ef::shell {

inline constexpr const char* kWindowTitle = "Emberfold: сервер minecraft за туманной рекой";
inline constexpr const char* kStartPage = "app://emberfold/index.html";

class ShellFrame : public wxFrame {
public:
    explicit ShellFrame(const OperationTable& table);
    ~ShellFrame() override;

    // False when the web view could not be created; the reason is logged.
    bool ok() const { return bridge_ != nullptr; }
    std::shared_ptr<UiDispatcher> dispatcher() const { return ui_; }
    Bridge& bridge() { return *bridge_; }

    void loadFrontEnd();

private:
    void setIconsFromEmbeddedFiles();
    void placeCentred();
    void onFirstActivate(wxActivateEvent& event);
    void onNavigating(wxWebViewEvent& event);
    void onNewWindow(wxWebViewEvent& event);
    void onClose(wxCloseEvent& event);

    std::shared_ptr<UiDispatcher> ui_;
    wxWebView* view_ = nullptr;
    std::unique_ptr<Bridge> bridge_;
};

}  // namespace ef::shell
