// emberfold-launcher: the window, its web view and the bridge to the host
// operations and launcher services.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>

#include <wx/app.h>
#include <wx/image.h>
#include <wx/log.h>

#include "host/app/app.hpp"
#include "host/app/log.hpp"
#include "host/app/operation_table.hpp"
#include "host/shell/shell_frame.hpp"
#include "host/shell/wx_shell.hpp"
#include "launcher/config.hpp"
#include "launcher/credential_store.hpp"
#include "launcher/operations.hpp"
#include "launcher/persistent_store.hpp"
#include "launcher/services.hpp"
#include "launcher/site_http.hpp"

namespace {

std::string gFailure;  // why the window could not be opened, when known

// Everything that page calls may reach. It is created before the window and
// never destroyed: calls still running at quit are abandoned with the
// process, not cut short by destructors.
struct Core {
    explicit Core(const std::string& executableName)
        : store(ef::profileFolder(executableName) / "store.json"),
          credentials(ef::makeCredentialStore()),
          services(app, shell, store, *credentials, http, ef::launcherConfig()) {
        ef::registerHostOperations(table, app);
        ef::registerRuntimeOperations(table, shell);
        ef::registerLauncherOperations(table, services);
    }

    ef::App app;
    ef::shell::WxShell shell;
    ef::FileStore store;
    ef::CurlSiteHttp http;
    std::unique_ptr<ef::CredentialStore> credentials;
    ef::Services services;
    ef::OperationTable table;
};

class LauncherApp : public wxApp {
public:
    explicit LauncherApp(Core& core) : core_(core) {}

    // The launcher takes no command line, so wxApp's own parsing is skipped.
    bool OnInit() override {
        wxImage::AddHandler(new wxPNGHandler);
        auto* frame = new ef::shell::ShellFrame(core_.table);
        if (!frame->ok()) {
            frame->Destroy();
            gFailure = "the web view could not be started";
            return false;
        }
        core_.shell.attach(frame->dispatcher());
        core_.app.startup(&core_.shell);
        auto sink = frame->bridge().eventSink();
        ef::connectLauncherEvents(core_.services,
                                  [sink](const std::string& event, const nlohmann::json& data) {
                                      sink(event, data);
                                  });
        frame->Show();
        frame->loadFrontEnd();
        return true;
    }

private:
    Core& core_;
};

std::string executableFileName(const char* argv0) {
    std::string name = argv0 ? std::filesystem::path(argv0).filename().string() : "";
    return name.empty() ? "emberfold-launcher" : name;
}

[[noreturn]] void finish(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    // Worker threads may still be inside an operation; they end with the process.
    std::_Exit(status);
}

}  // namespace

int main(int argc, char** argv) {
    // Memory of the web view (measured by bench/cases/window.sh): compositing
    // costs about 50 MB and the DMA-BUF renderer a few more, for nothing a
    // page of this size needs; JavaScriptCore's JIT holds about 10 MB for code
    // that runs a handful of times. Set before any thread starts (setenv is
    // not safe later); an explicit setting in the environment wins.
    setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
    setenv("JSC_useJIT", "0", 0);

    try {
        auto* core = new Core(executableFileName(argc > 0 ? argv[0] : nullptr));
        delete wxLog::SetActiveTarget(new wxLogStderr);
        auto* app = new LauncherApp(*core);
        wxApp::SetInstance(app);
        if (wxEntry(argc, argv) != 0) {
            std::fprintf(stderr, "Error: %s\n",
                         gFailure.empty() ? "the window could not be opened" : gFailure.c_str());
            finish(1);
        }
        finish(0);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Error: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "Error: unknown failure\n");
    }
    finish(1);
}
