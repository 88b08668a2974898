#include "launcher/launcher_updater_service.hpp"

#include "launcher/config.hpp"
#include "launcher/site_http.hpp"

namespace ef {

LauncherUpdaterService::LauncherUpdaterService(SiteHttp& http, const LauncherConfig& config)
    : http_(http), config_(config) {}

bool LauncherUpdaterService::checkLauncherVersion() {
    auto answer = http_.get(config_.getActualLauncherVersion);
    if (!answer) return false;
    // No ordering of versions: anything but our own text is news.
    const auto& published = answer->body;
    return !(published.is_string() && published.get<std::string>() == config_.version);
}

}  // namespace ef
