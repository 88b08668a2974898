#include "host/shell/shell_frame.hpp"

#include <array>

#include <wx/display.h>
#include <wx/iconbndl.h>
#include <wx/image.h>
#include <wx/mstream.h>
#include <wx/sizer.h>

#include "host/app/log.hpp"
#include "host/shell/app_scheme.hpp"
#include "host/shell/bridge_message.hpp"
#include "host/shell/embedded_files.hpp"

namespace ef::shell {

namespace {
constexpr long kFrameStyle = wxDEFAULT_FRAME_STYLE & ~(wxRESIZE_BORDER | wxMAXIMIZE_BOX);
}  // namespace

ShellFrame::ShellFrame(const OperationTable& table)
    : wxFrame(nullptr, wxID_ANY, wxString::FromUTF8(kWindowTitle), wxDefaultPosition,
              wxDefaultSize, kFrameStyle),
      ui_(std::make_shared<UiDispatcher>(this)) {
    SetBackgroundColour(*wxWHITE);
    setIconsFromEmbeddedFiles();
    Bind(wxEVT_CLOSE_WINDOW, &ShellFrame::onClose, this);

    if (!wxWebView::IsBackendAvailable(wxWebViewBackendDefault)) {
        log::write("window: no web view engine is available");
        return;
    }
    view_ = wxWebView::New(this, wxID_ANY, "about:blank", wxDefaultPosition, wxDefaultSize,
                           wxWebViewBackendDefault, wxBORDER_NONE);
    if (!view_) {
        log::write("window: the web view could not be created");
        return;
    }
    view_->SetBackgroundColour(*wxWHITE);
    view_->EnableContextMenu(false);
    view_->EnableAccessToDevTools(false);
    view_->RegisterHandler(wxSharedPtr<wxWebViewHandler>(new AppSchemeHandler));
    // WebKitGTK aborts the process on window.open() from a click (its window
    // features are read unset when the embedder creates no view), so pages
    // get no window.open at all.
    view_->AddUserScript("window.open = function () { return null; };",
                         wxWEBVIEW_INJECT_AT_DOCUMENT_START);
    view_->Bind(wxEVT_WEBVIEW_NAVIGATING, &ShellFrame::onNavigating, this);
    view_->Bind(wxEVT_WEBVIEW_NEWWINDOW, &ShellFrame::onNewWindow, this);

    auto bridge = std::make_unique<Bridge>(*view_, table, ui_);
    if (!bridge->install()) {
        log::write("window: the bridge could not be registered");
        return;
    }
    bridge_ = std::move(bridge);

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(view_, 1, wxEXPAND);
    SetSizer(sizer);

    placeCentred();
    // Window managers that place new windows themselves (openbox does) move
    // it once it is mapped; GTK also reports a stale size until then, which
    // makes Centre() miss. So the placement is repeated on first activation.
    Bind(wxEVT_ACTIVATE, &ShellFrame::onFirstActivate, this);
}

void ShellFrame::placeCentred() {
    // The whole window, frame included, in device-independent pixels.
    const wxSize size = FromDIP(wxSize(960, 540));
    int index = wxDisplay::GetFromWindow(this);
    wxDisplay display(index == wxNOT_FOUND ? 0u : static_cast<unsigned>(index));
    const wxRect area = display.GetClientArea();
    SetSize(area.x + (area.width - size.x) / 2, area.y + (area.height - size.y) / 2, size.x,
            size.y);
}

void ShellFrame::onFirstActivate(wxActivateEvent& event) {
    event.Skip();
    Unbind(wxEVT_ACTIVATE, &ShellFrame::onFirstActivate, this);
    CallAfter([this] { placeCentred(); });
}

ShellFrame::~ShellFrame() {
    // Before the children go: late answers from worker threads must find
    // the window gone, not half destroyed.
    ui_->detach();
}

void ShellFrame::loadFrontEnd() {
    if (view_) view_->LoadURL(kStartPage);
}

void ShellFrame::setIconsFromEmbeddedFiles() {
    static constexpr std::array<int, 6> kSizes{16, 32, 48, 64, 128, 256};
    wxIconBundle icons;
    for (int size : kSizes) {
        auto path = "assets/resources/icon-" + std::to_string(size) + ".png";
        const EmbeddedFile* file = findEmbeddedFile(path);
        if (!file) continue;
        wxMemoryInputStream stream(file->data, file->size);
        wxImage image(stream, wxBITMAP_TYPE_PNG);
        if (!image.IsOk()) {
            log::write("window: cannot read the icon " + path);
            continue;
        }
        wxIcon icon;
        icon.CopyFromBitmap(wxBitmap(image));
        icons.AddIcon(icon);
    }
    if (!icons.IsEmpty()) SetIcons(icons);
}

void ShellFrame::onNavigating(wxWebViewEvent& event) {
    const std::string url = event.GetURL().utf8_string();
    if (isAppPageUrl(url) || url == "about:blank") return;
    // Links of the page open in the system browser through BrowserOpenURL;
    // the view itself never leaves the launcher's own pages.
    event.Veto();
    log::write("window: refused navigation away from the launcher");
}

void ShellFrame::onNewWindow(wxWebViewEvent& event) {
    // Not opening anything is the refusal.
    event.Skip(false);
    log::write("window: refused to open a new window");
}

void ShellFrame::onClose(wxCloseEvent&) {
    ui_->detach();
    Destroy();
}

}  // namespace ef::shell
