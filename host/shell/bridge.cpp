#include "host/shell/bridge.hpp"

#include <thread>

#if defined(__WXGTK__)
#include <dlfcn.h>
#endif

#include "host/app/log.hpp"
#include "host/shell/bridge_message.hpp"

namespace ef::shell {

using Json = nlohmann::json;

namespace {
// wxWebView::RunScriptAsync wraps every script in eval(), which the page's
// policy forbids, so no answer would arrive. WebKitGTK runs the script as it
// is; the web view library is loaded already, so its function is looked up.
void runScript(wxWebView* view, const std::string& script) {
#if defined(__WXGTK__)
    using RunJavascript = void (*)(void* webView, const char* script, void* cancellable, void* callback,
                                   void* userData);
    static const auto run = reinterpret_cast<RunJavascript>(dlsym(RTLD_DEFAULT, "webkit_web_view_run_javascript"));
    if (run && view->GetNativeBackend()) {
        run(view->GetNativeBackend(), script.c_str(), nullptr, nullptr, nullptr);
        return;
    }
#endif
    view->RunScriptAsync(wxString::FromUTF8(script));
}

// `view` is only touched on the window's thread, while the window lives.
void deliverTo(UiDispatcher& ui, wxWebView* view, const Json& message) {
    ui.post([view, script = bridgeDeliveryScript(message)](wxFrame&) { runScript(view, script); });
}
}  // namespace

Bridge::Bridge(wxWebView& view, const OperationTable& table, std::shared_ptr<UiDispatcher> ui)
    : view_(view), table_(table), ui_(std::move(ui)) {}

bool Bridge::install() {
    if (!view_.AddScriptMessageHandler(kBridgeHandlerName)) return false;
    view_.Bind(wxEVT_WEBVIEW_SCRIPT_MESSAGE_RECEIVED, &Bridge::onMessage, this);
    return true;
}

void Bridge::onMessage(wxWebViewEvent& event) {
    // The message event names no sender, so the sender is the document the
    // view shows; navigation anywhere else is vetoed, this catches the rest.
    const std::string page = view_.GetCurrentURL().utf8_string();
    if (!isAppPageUrl(page)) {
        log::write("bridge: refused a message from a page outside the launcher");
        return;
    }
    auto call = parseBridgeMessage(event.GetString().utf8_string());
    if (!call) {
        log::write("bridge: refused message: " + call.error().message);
        if (call.error().id) deliver(bridgeFailure(*call.error().id, call.error().message));
        return;
    }
    // Calls overlap and finish in any order: each gets a thread of its own.
    // The thread holds nothing of the window: it may outlive it.
    std::thread([table = &table_, ui = ui_, view = &view_, call = std::move(*call)] {
        deliverTo(*ui, view, answerBridgeCall(*table, call));
    }).detach();
}

std::function<void(std::string_view, Json)> Bridge::eventSink() const {
    return [ui = ui_, view = &view_](std::string_view event, Json data) {
        deliverTo(*ui, view, bridgeEvent(event, std::move(data)));
    };
}

void Bridge::deliver(const Json& message) {
    deliverTo(*ui_, &view_, message);
}

}  // namespace ef::shell
