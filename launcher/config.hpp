#pragma once
// The launcher's constant record (version, site addresses, persisted keys,
// folder names) and the small shared path and platform functions.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "host/app/result.hpp"

namespace ef {

class ShellContext;

struct LauncherConfig {
    struct DownloadLinks {
        std::string linux;
        std::string windows;
    };

    std::string version;
    std::string websiteUrl;
    std::string newsApi;
    std::string manifestUrl;  // holds "${osType}"
    std::string clientUrl;    // holds "${osType}"
    std::string settingsStorageKey;
    std::string updatedAtStorageKey;
    std::string clientFolder;
    std::string userModsFolder;
    std::string userTokenStorageKey;
    std::string userNicknameStorageKey;
    std::string getUserTokenApi;
    std::string getUserAvatarApi;
    std::string getActualLauncherVersion;
    DownloadLinks getLauncherDownloadLink;
    std::string checkAuthorizationByTokenApi;
    std::string registerUrl;
    std::string defaultLaunchParamsStorageKey;
    std::string defaultJavaPathStorageKey;
    std::string defaultLaunchLibrariesStorageKey;
};

// Every address formed from `siteBase` (scheme and host, no trailing slash).
LauncherConfig makeLauncherConfig(std::string siteBase);
// The build's record, from the EMBERFOLD_SITE_URL build setting.
const LauncherConfig& launcherConfig();

std::string toForwardSlashes(std::string_view path);
std::string joinPath(std::initializer_list<std::string_view> segments);
std::string parentDir(std::string_view path);
std::uint64_t bytesToMegabytes(std::uint64_t bytes);
// The shell's platform name ("linux", "windows"), asked afresh each call.
Result<std::string> getOsType(ShellContext& shell);
// Replaces the first "${osType}" in `url` with `osType`, unchanged.
std::string withOsType(std::string_view url, std::string_view osType);

}  // namespace ef
