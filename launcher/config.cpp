/*
 * Builds the launcher's constant record by appending fixed paths to one site base, and keeps a
 * single copy of that record built from the EMBERFOLD_SITE_URL build setting. It also supplies
 * small string helpers for paths and sizes, and for the per-platform "${osType}" placeholder that
 * manifestUrl and clientUrl carry. getOsType asks the shell on every call, and withOsType fills
 * the placeholder with its answer.
 */
#include "launcher/config.hpp"

#include "host/app/shell_context.hpp"

#ifndef EMBERFOLD_SITE_URL
#define EMBERFOLD_SITE_URL "http://127.0.0.1:8765"
#endif

namespace ef {

LauncherConfig makeLauncherConfig(std::string siteBase) {
    // The lambda captures siteBase by reference, so every address built below must be formed
    // before siteBase is moved out at the end.
    const auto at = [&siteBase](std::string_view path) { return siteBase + std::string(path); };
    LauncherConfig config;
    config.version = "1.0.0";
    config.newsApi = at("/api/news");
    config.manifestUrl = at("/client/${osType}/manifest.json");
    config.clientUrl = at("/client/${osType}");
    config.settingsStorageKey = "emberfold.launcher.settings";
    config.updatedAtStorageKey = "emberfold.launcher.updatedAt";
    config.clientFolder = "ef-minecraft";
    config.userModsFolder = "usermods";
    config.userTokenStorageKey = "emberfold.launcher.userToken";
    config.userNicknameStorageKey = "emberfold.launcher.userNickname";
    config.getUserTokenApi = at("/api/get-user-token");
    config.getUserAvatarApi = at("/api/get-user-avatar");
    config.getActualLauncherVersion = at("/launcher/version");
    // The brace order follows DownloadLinks' field order: the Linux file first, then the Windows
    // one.
    config.getLauncherDownloadLink = {at("/launcher/ef-launcher"), at("/launcher/ef-launcher.exe")};
    config.checkAuthorizationByTokenApi = at("/api/check-authorization-by-token");
    config.registerUrl = at("/register");
    config.defaultLaunchParamsStorageKey = "emberfold.launcher.defaultLaunchParams";
    config.defaultJavaPathStorageKey = "emberfold.launcher.defaultJavaPath";
    config.defaultLaunchLibrariesStorageKey = "emberfold.launcher.defaultLaunchLibraries";
    // Moved last on purpose: after this line siteBase is empty and the lambda would give bare
    // paths.
    config.websiteUrl = std::move(siteBase);
    return config;
}

const LauncherConfig& launcherConfig() {
    // A function-local static, built on the first call only; C++ makes that first initialization
    // run once even when several threads call at the same time.
    static const LauncherConfig config = makeLauncherConfig(EMBERFOLD_SITE_URL);
    return config;
}

std::string toForwardSlashes(std::string_view path) {
    std::string out(path);
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

// Segments are joined as given, with no collapsing of slashes: {"a/", "b"} gives "a//b", and an
// empty list gives "".
std::string joinPath(std::initializer_list<std::string_view> segments) {
    std::string out;
    bool first = true;
    for (auto segment : segments) {
        if (!first) out += '/';
        out += segment;
        first = false;
    }
    return out;
}

std::string parentDir(std::string_view path) {
    // Either separator counts: "a/b\\c" gives "a/b", and a path with no separator gives an empty
    // string.
    const auto last = path.find_last_of("/\\");
    if (last == std::string_view::npos) return {};
    return std::string(path.substr(0, last));
}

// Integer division truncates: 3,145,727 bytes give 2, not 3.
std::uint64_t bytesToMegabytes(std::uint64_t bytes) { return bytes / 1024 / 1024; }

Result<std::string> getOsType(ShellContext& shell) {
    auto platform = shell.Environment().platform;
    // An empty platform name is the only failure.
    if (platform.empty()) return fail("Не удалось определить операционную систему");
    return platform;
}

std::string withOsType(std::string_view url, std::string_view osType) {
    static constexpr std::string_view placeholder = "${osType}";
    std::string out(url);
    // Only the first placeholder is filled; with none, the URL is returned unchanged.
    if (const auto at = out.find(placeholder); at != std::string::npos)
        out.replace(at, placeholder.size(), osType);
    return out;
}

}  // namespace ef
