/*
 * Carries out the shell operations that need the window by posting work through the attached
 * UiDispatcher to the window's thread. The dialogs block the calling worker thread until that work
 * answers. A PendingDialog makes sure an answer arrives even when the window closes before the
 * work runs.
 */
#include "host/shell/wx_shell.hpp"

#include <future>

#include <nlohmann/json.hpp>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/thread.h>
#include <wx/utils.h>

#include "host/app/log.hpp"
#include "host/shell/url_check.hpp"

namespace ef::shell {

EnvironmentInfo WxShell::Environment() {
    return compiledEnvironment();
}

void WxShell::BrowserOpenURL(const std::string& url) {
    // A refused address is logged and dropped, and the caller gets no failure back; in the log,
    // ensure_ascii escapes non-ASCII text and invalid UTF-8 is replaced instead of throwing.
    if (!isSafeBrowserUrl(url)) {
        // Escaped, so that whatever the page sent cannot break the log line.
        log::write("BrowserOpenURL: refused address " +
                   nlohmann::json(url).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace));
        return;
    }
    auto ui = this->ui();
    // Without an attached window the address is silently dropped.
    if (!ui) return;
    ui->post([url](wxFrame&) {
        if (!wxLaunchDefaultBrowser(wxString::FromUTF8(url)))
            log::write("BrowserOpenURL: no browser could open the address");
    });
}

void WxShell::Quit() {
    // Close(true) forces the close, so no close handler can veto it.
    if (auto ui = this->ui()) ui->post([](wxFrame& frame) { frame.Close(true); });
}

namespace {

// The answer of a dialog shown on the window's thread. If the posted work is
// dropped unrun (the window closed first), the waiting call still gets one.
struct PendingDialog {
    std::promise<Result<std::string>> promise;
    bool answered = false;
    void answer(Result<std::string> result) {
        // The first answer wins; the later one from the destructor is ignored, since a promise
        // takes only one value.
        if (answered) return;
        answered = true;
        promise.set_value(std::move(result));
    }
    ~PendingDialog() { answer(fail("диалог недоступен: окно лаунчера закрыто")); }
};

}  // namespace

Result<std::string> WxShell::runDialog(std::function<Result<std::string>(wxFrame&)> dialog) {
    auto ui = this->ui();
    if (!ui) return fail("диалог недоступен: у лаунчера нет окна");
    // Waiting on the window's own thread for work queued to it would never end.
    if (wxThread::IsMain()) return fail("диалог недоступен: вызов из потока окна");
    // This object is shared by this thread and the posted work; the future is taken before
    // posting.
    auto pending = std::make_shared<PendingDialog>();
    auto answer = pending->promise.get_future();
    bool posted = ui->post([pending, dialog = std::move(dialog)](wxFrame& frame) {
        pending->answer(dialog(frame));
    });
    if (!posted) return fail("диалог недоступен: окно лаунчера закрыто");
    // Dropping this thread's reference leaves the posted work as the only owner. If the window
    // closes and that work is destroyed unrun, ~PendingDialog answers with a failure; with the
    // reference kept, answer.get() would wait forever.
    pending.reset();
    return answer.get();
}

Result<std::string> WxShell::ShowOpenFileDialog(const std::string& folder) {
    return runDialog([folder](wxFrame& frame) -> Result<std::string> {
        // A hidden frame is not used as the dialog's parent.
        wxFileDialog dialog(frame.IsShown() ? &frame : nullptr, wxFileSelectorPromptStr,
                            wxString::FromUTF8(folder), wxEmptyString, "All Files (*.*)|*",
                            wxFD_OPEN | wxFD_FILE_MUST_EXIST);
        // Cancelling is not a failure; it yields an empty path.
        if (dialog.ShowModal() != wxID_OK) return std::string();
        return dialog.GetPath().utf8_string();
    });
}

Result<std::string> WxShell::ShowChooseFolderDialog(const std::string& title,
                                                    const std::string& folder) {
    return runDialog([title, folder](wxFrame& frame) -> Result<std::string> {
        wxDirDialog dialog(frame.IsShown() ? &frame : nullptr, wxString::FromUTF8(title),
                           wxString::FromUTF8(folder), wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
        if (dialog.ShowModal() != wxID_OK) return std::string();
        return dialog.GetPath().utf8_string();
    });
}

}  // namespace ef::shell
