#pragma once
// The real objects behind the ctl commands, built once per process on first
// use: the host, a headless shell, the launcher's own store and credential
// store, the site client, the build's configuration and every service.
// Commands that talk to another site call configure() before context().
#include <memory>
#include <string>
#include <vector>

#include "host/app/app.hpp"
#include "host/app/shell_context.hpp"
#include "launcher/config.hpp"
#include "launcher/credential_store.hpp"
#include "launcher/persistent_store.hpp"
#include "launcher/services.hpp"
#include "launcher/site_http.hpp"

namespace ef::ctl {

struct ContextOptions {
    // Another site than the build's; its token is kept under a name of its
    // own, so a token only ever goes back to the site that issued it.
    std::string site;
    // Commands run no background work they do not wait for.
    ServicesOptions services{AuthorizationService::StartupCheck::Skip, LaunchService::CacheDefaults::Never};
    // Commands that never touch the token keep it in memory and do not probe
    // the secret service.
    bool secrets = true;
};

class Context {
public:
    explicit Context(const ContextOptions& options);
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    App app;
    HeadlessShell shell;
    CurlSiteHttp http;
    LauncherConfig config;
    std::unique_ptr<FileStore> store;
    std::unique_ptr<CredentialStore> credentials;
    std::unique_ptr<Services> services;

    SettingsService& settings() { return services->settings; }
    ManifestService& manifests() { return services->manifests; }
    UpdaterService& updater() { return services->updater; }
    AuthorizationService& authorization() { return services->authorization; }
    LaunchService& launch() { return services->launch; }
};

// The launcher's executable name: ctl and window share one profile.
inline constexpr const char* kProfileName = "emberfold-launcher";

// Only before the first context(); later calls are ignored.
void configure(ContextOptions options);
Context& context();

// Takes a leading "--site URL" off `args` (trailing slashes dropped); "" when absent.
std::string takeSiteOption(std::vector<std::string>& args);

// Flushes and ends the process at once: background readers of a started
// game and the like are not ours to wait for.
[[noreturn]] void finish(int code);

}  // namespace ef::ctl
