#pragma once
// Starts the game: expands the manifest's launch template (or the copy cached
// at start when the site cannot be reached) and runs the Java executable in
// the client folder.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "host/app/result.hpp"

namespace ef {

class AuthorizationService;
class HostOperations;
class ManifestService;
class PersistentStore;
class SettingsService;
class ShellContext;
struct LauncherConfig;

class LaunchService {
public:
    enum class CacheDefaults { InBackground, Never };

    // With CacheDefaults::InBackground, fetches the manifest once on a thread
    // of its own and writes the three launch defaults; construction does not
    // wait for it.
    LaunchService(HostOperations& host, ShellContext& shell, PersistentStore& store,
                  ManifestService& manifests, SettingsService& settings,
                  AuthorizationService& authorization, const LauncherConfig& config,
                  CacheDefaults cache = CacheDefaults::InBackground);
    ~LaunchService();  // waits for the defaults to be written
    LaunchService(const LaunchService&) = delete;
    LaunchService& operator=(const LaunchService&) = delete;

    // The started game's process id, or the first failing check's message.
    Result<std::int64_t> launch();
    // ":" on linux, ";" on every other platform.
    Result<std::string> getLibrariesDelimiter();

    // Fetches the manifest and writes the launch defaults (what creation does).
    void cacheDefaults();
    void waitForDefaults();

private:
    HostOperations& host_;
    ShellContext& shell_;
    PersistentStore& store_;
    ManifestService& manifests_;
    SettingsService& settings_;
    AuthorizationService& authorization_;
    const LauncherConfig& config_;
    std::mutex cacheMutex_;
    std::thread cacheThread_;
};

// The version-5 style UUID of `name` hashed alone (no namespace), lowercase.
std::string nameBasedUuid(std::string_view name);

// Splits at every run of white space (ASCII and Unicode spaces, line and
// paragraph separators, the byte-order mark), dropping empty pieces.
std::vector<std::string> splitWhiteSpace(std::string_view text);
std::string trimWhiteSpace(std::string_view text);

// A manifest path that would leave the client folder: absolute, with a drive
// letter, or with a ".." segment.
bool isRefusedPath(std::string_view path);

struct LaunchValues {
    std::vector<std::string> launchTemplate;
    std::int64_t ram = 0;
    std::vector<std::string> customParams;
    std::vector<std::string> libraries;
    std::string librariesDelimiter;
    std::string clientPath;
    std::string nickname;
};

// The template expansion: placeholders replaced in order, each step's
// inserted text searched only by later steps, then split at "%s%".
std::vector<std::string> expandLaunchTemplate(const LaunchValues& values);

}  // namespace ef
