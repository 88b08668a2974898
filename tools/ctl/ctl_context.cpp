/*
 * Builds the one Context the ctl commands share and holds the options it is built from.
 * configure() stores options under gMutex until context() first runs; context() then builds the
 * Context once from them and sets gBuilt, after which configure() changes nothing. finish() is how
 * commands end the process.
 */
#include "tools/ctl/ctl_context.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>

namespace ef::ctl {
namespace {

std::mutex gMutex;
ContextOptions gOptions;
// Set inside context()'s one-time initialiser; once true, configure() leaves gOptions alone.
bool gBuilt = false;

}  // namespace

Context::Context(const ContextOptions& options) {
    app.startup(&shell);
    config = options.site.empty() ? launcherConfig() : makeLauncherConfig(options.site);
    // A site other than the build's gets a token key of its own, the build's key plus "@" and the
    // site.
    if (!options.site.empty() && options.site != launcherConfig().websiteUrl)
        config.userTokenStorageKey += "@" + options.site;
    store = std::make_unique<FileStore>(profileFolder(kProfileName) / "store.json");
    credentials = options.secrets ? makeCredentialStore() : std::make_unique<MemoryCredentialStore>();
    services = std::make_unique<Services>(app, shell, *store, *credentials, http, config, options.services);
}

void configure(ContextOptions options) {
    std::lock_guard lock(gMutex);
    if (!gBuilt) gOptions = std::move(options);
}

Context& context() {
    static Context* instance = [] {
        std::lock_guard lock(gMutex);
        gBuilt = true;
        // Lives until the process ends; finish() leaves without destructors.
        return new Context(gOptions);
    }();
    return *instance;
}

std::string takeSiteOption(std::vector<std::string>& args) {
    // Only a leading pair counts: a lone "--site" with no value returns "" and leaves args
    // untouched.
    if (args.size() < 2 || args[0] != "--site") return {};
    std::string site = args[1];
    args.erase(args.begin(), args.begin() + 2);
    while (!site.empty() && site.back() == '/') site.pop_back();
    return site;
}

void finish(int code) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    // _Exit runs no destructors or exit handlers, so buffered output is flushed by hand first.
    std::_Exit(code);
}

}  // namespace ef::ctl
