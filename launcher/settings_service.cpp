/*
 * Keeps the launcher settings as an ordered_json object that starts from the defaults. At
 * construction, valid stored members are laid over the defaults one by one. update validates the
 * whole partial object first, then applies it under the mutex, writes the full object to the store
 * and emits settingsUpdated with a snapshot. Members other than the three known ones pass through
 * unchecked.
 */
#include "launcher/settings_service.hpp"

#include <cmath>
#include <cstdint>

#include "host/app/log.hpp"
#include "launcher/config.hpp"
#include "launcher/persistent_store.hpp"

namespace ef {
namespace {

using Json = nlohmann::ordered_json;

// The launch template takes ram as a whole number of megabytes; a value that
// cannot be that would start the game with a broken memory argument.
std::optional<Json> validRam(const Json& value) {
    // An unsigned value above INT64_MAX, zero or a negative value is rejected. For example, 2048
    // is kept and -1 is refused.
    if (value.is_number_integer()) {
        if (value.is_number_unsigned() ? value.get<std::uint64_t>() > 0 && value.get<std::uint64_t>() <= INT64_MAX
                                       : value.get<std::int64_t>() > 0)
            return Json(value.get<std::int64_t>());
        return std::nullopt;
    }
    // A whole float is accepted and converted, so 2048.0 becomes 2048, while 2048.5, NaN and
    // infinity are refused. The 9.0e15 cap keeps the value within int64_t and within exactly
    // representable doubles.
    if (value.is_number_float()) {
        const double d = value.get<double>();
        if (std::isfinite(d) && d >= 1 && d < 9.0e15 && std::floor(d) == d)
            return Json(static_cast<std::int64_t>(d));
    }
    return std::nullopt;
}

// Null means not set; current() then leaves that field empty.
bool validText(const Json& value) { return value.is_null() || value.is_string(); }

// The known members with a usable type, or the reason one is not.
std::optional<std::string> checkMember(const std::string& name, const Json& value) {
    // Unknown names return no problem, so they are accepted and stored as they are.
    if (name == "ram" && !validRam(value))
        return "Объём памяти должен быть целым положительным числом мегабайт";
    if ((name == "customJavaPath" || name == "customLaunchParams") && !validText(value))
        return "Значение " + name + " должно быть текстом или null";
    return std::nullopt;
}

// Precondition: checkMember has passed, so validRam returns a value and the dereference holds.
Json normalised(const std::string& name, const Json& value) {
    if (name == "ram") return *validRam(value);
    return value;
}

}  // namespace

SettingsService::SettingsService(PersistentStore& store, const LauncherConfig& config)
    : store_(store), key_(config.settingsStorageKey), cached_(getDefaults()) {
    const auto stored = store_.get(key_);
    // An absent or empty stored value keeps the defaults without logging.
    if (!stored || stored->empty()) return;
    const auto parsed = Json::parse(*stored, nullptr, false);
    if (!parsed.is_object()) {
        log::write("settings: the stored settings are not a JSON object; using the defaults");
        return;
    }
    // At load a bad member is dropped and the rest are kept, unlike update, which rejects the
    // whole object.
    for (const auto& [name, value] : parsed.items()) {
        if (auto problem = checkMember(name, value)) {
            log::write("settings: stored " + name + " ignored: " + *problem);
            continue;
        }
        cached_[name] = normalised(name, value);
    }
}

Json SettingsService::getDefaults() {
    Json defaults = Json::object();
    defaults["ram"] = 4096;
    defaults["customJavaPath"] = nullptr;
    defaults["customLaunchParams"] = nullptr;
    return defaults;
}

Json SettingsService::getAll() const {
    std::lock_guard lock(mutex_);
    return cached_;
}

Settings SettingsService::current() const {
    std::lock_guard lock(mutex_);
    Settings settings;
    // at() relies on ram always being present as an integer: the defaults set it, and only
    // normalised values replace it.
    settings.ram = cached_.at("ram").get<std::int64_t>();
    if (const auto& java = cached_.at("customJavaPath"); java.is_string())
        settings.customJavaPath = java.get<std::string>();
    if (const auto& params = cached_.at("customLaunchParams"); params.is_string())
        settings.customLaunchParams = params.get<std::string>();
    return settings;
}

Status SettingsService::update(const Json& partial) {
    // Every member is checked before anything changes, so one bad member leaves the settings
    // untouched.
    if (!partial.is_object()) return fail("Настройки должны быть объектом");
    for (const auto& [name, value] : partial.items())
        if (auto problem = checkMember(name, value)) return fail(*problem);
    // A test dump detects invalid UTF-8 before anything is applied, so the dump passed to the
    // store does not throw partway through.
    try {
        (void)partial.dump();
    } catch (const nlohmann::json::exception&) {
        return fail("Настройки должны быть текстом в UTF-8");
    }

    Json snapshot;
    Status written;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [name, value] : partial.items()) cached_[name] = normalised(name, value);
        snapshot = cached_;
        written = store_.set(key_, cached_.dump());
    }
    // A failed save still leaves the new values in memory and still emits the event; only the
    // returned Status reports the failure.
    if (!written) log::write("settings: not saved: " + written.error());
    // Emitted after the lock is released, with a copy, so handlers run without mutex_ held.
    settingsUpdated.emit(snapshot);
    return written;
}

}  // namespace ef
