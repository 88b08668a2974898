#pragma once
// The page's one way into the host: messages posted to the script message
// handler "emberfoldHost", answered through window.__emberfoldBridge.receive.
#include <functional>
#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>
#include <wx/webview.h>

#include "host/app/operation_table.hpp"
#include "host/shell/ui_dispatcher.hpp"

namespace ef::shell {

inline constexpr const char* kBridgeHandlerName = "emberfoldHost";

class Bridge {
public:
    // `table` must outlive every call the page makes (it lives for the process).
    Bridge(wxWebView& view, const OperationTable& table, std::shared_ptr<UiDispatcher> ui);

    // Registers the message handler and binds the web view's events.
    bool install();

    // Sends {"event","data"} to the page; callable from any thread, also
    // after the window has gone (then it does nothing).
    std::function<void(std::string_view, nlohmann::json)> eventSink() const;

private:
    void onMessage(wxWebViewEvent& event);
    void deliver(const nlohmann::json& message);

    wxWebView& view_;
    const OperationTable& table_;
    std::shared_ptr<UiDispatcher> ui_;
};

}  // namespace ef::shell
