#pragma once
// Every launcher service, built once in the order the launcher starts them:
// settings and manifest first, then the session (which checks a stored token
// in the background), the updater, the launch service (which caches the
// launch defaults in the background) and the launcher version check.
#include "launcher/authorization_service.hpp"
#include "launcher/launch_service.hpp"
#include "launcher/launcher_updater_service.hpp"
#include "launcher/manifest_service.hpp"
#include "launcher/news_service.hpp"
#include "launcher/settings_service.hpp"
#include "launcher/updater_service.hpp"

namespace ef {

class CredentialStore;
class HostOperations;
class PersistentStore;
class ShellContext;
class SiteHttp;
struct LauncherConfig;

struct ServicesOptions {
    AuthorizationService::StartupCheck tokenCheck = AuthorizationService::StartupCheck::Run;
    LaunchService::CacheDefaults launchDefaults = LaunchService::CacheDefaults::InBackground;
};

class Services {
public:
    Services(HostOperations& host, ShellContext& shell, PersistentStore& store,
             CredentialStore& credentials, SiteHttp& http, const LauncherConfig& config,
             ServicesOptions options = {});
    Services(const Services&) = delete;
    Services& operator=(const Services&) = delete;

    HostOperations& host;
    ShellContext& shell;
    PersistentStore& store;
    CredentialStore& credentials;
    SiteHttp& http;
    const LauncherConfig& config;

    SettingsService settings;
    ManifestService manifests;
    AuthorizationService authorization;
    UpdaterService updater;
    LaunchService launch;
    LauncherUpdaterService launcherUpdater;

    // Not shared: each news screen asks with an instance of its own.
    NewsService makeNewsService() { return NewsService(http, config); }
};

}  // namespace ef
