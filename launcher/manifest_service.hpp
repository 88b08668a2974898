#pragma once
// The site's description of the client for one platform. Fetched afresh on
// every call; nothing is kept.
#include <optional>
#include <string>
#include <vector>

#include "host/app/result.hpp"

namespace ef {

class SiteHttp;
class ShellContext;
struct LauncherConfig;

struct ManifestFile {
    std::string path;
    std::string hash;
};

struct Manifest {
    std::string updatedAt;
    std::vector<std::string> syncedFolders;
    std::vector<ManifestFile> files;  // duplicate paths kept once
    std::optional<std::string> javaPath;
    std::optional<std::vector<std::string>> launchParams;
    std::optional<std::vector<std::string>> launchLibraries;
    std::optional<std::vector<std::string>> customLaunchParams;
};

class ManifestService {
public:
    ManifestService(SiteHttp& http, ShellContext& shell, const LauncherConfig& config);
    virtual ~ManifestService() = default;

    // Fails on a transport failure, a status outside 200-299, a body that is
    // not a JSON object, or a member of the wrong JSON type.
    virtual Result<Manifest> getManifest();

private:
    SiteHttp& http_;
    ShellContext& shell_;
    const LauncherConfig& config_;
};

}  // namespace ef
