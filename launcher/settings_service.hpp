#pragma once
// The player's launch settings: memory, own Java, own launch arguments.
// Loaded once over the defaults, written back whole on every change.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "host/app/result.hpp"
#include "launcher/signal.hpp"

namespace ef {

class PersistentStore;
struct LauncherConfig;

struct Settings {
    std::int64_t ram = 4096;
    std::optional<std::string> customJavaPath;
    std::optional<std::string> customLaunchParams;
};

class SettingsService {
public:
    SettingsService(PersistentStore& store, const LauncherConfig& config);

    // The shared record as JSON: ram, customJavaPath, customLaunchParams,
    // then any further members the stored object carried.
    nlohmann::ordered_json getAll() const;
    // The three known fields, typed.
    Settings current() const;
    // Copies every member of `partial` onto the shared record, writes it
    // whole and raises settingsUpdated. A known member of an unusable type
    // (ram not a positive whole number, a path that is neither text nor null)
    // changes nothing and fails; a failed write keeps the new values for this
    // run, still raises the event and answers the store's error.
    Status update(const nlohmann::ordered_json& partial);
    static nlohmann::ordered_json getDefaults();

    Signal<nlohmann::ordered_json> settingsUpdated;

private:
    PersistentStore& store_;
    std::string key_;
    mutable std::mutex mutex_;
    nlohmann::ordered_json cached_;
};

}  // namespace ef
