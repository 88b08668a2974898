/*
 * Members are initialised in declaration order, not in the order the initialiser list is written.
 * Settings and manifests therefore exist before authorization, updater and launch take references
 * to them, and authorization exists before launch receives it.
 */
#include "launcher/services.hpp"

namespace ef {

Services::Services(HostOperations& hostOps, ShellContext& shellContext, PersistentStore& persistent,
                   CredentialStore& credentialStore, SiteHttp& siteHttp,
                   const LauncherConfig& launcherConfig, ServicesOptions options)
    : host(hostOps),
      shell(shellContext),
      store(persistent),
      credentials(credentialStore),
      http(siteHttp),
      config(launcherConfig),
      settings(store, config),
      manifests(http, shell, config),
      authorization(http, store, credentials, config, options.tokenCheck),
      updater(host, shell, manifests, store, config),
      launch(host, shell, store, manifests, settings, authorization, config,
             options.launchDefaults),
      launcherUpdater(http, config) {}

}  // namespace ef
