/*
 * Registers launcher services as named operations in an OperationTable. Each operation is a lambda
 * that takes the argument array, checked against its ArgType list, and returns Result<Json>.
 * Service errors pass through unchanged via fail, and successes become plain JSON.
 * connectLauncherEvents subscribes to service signals and forwards each one through a single
 * shared emit callable. Every lambda captures `s` by reference, so the table's operations and the
 * connected handlers may only run while that Services object lives.
 */
#include "launcher/operations.hpp"

#include <memory>

#include "host/app/operation_table.hpp"
#include "launcher/config.hpp"
#include "launcher/services.hpp"

namespace ef {
namespace {

using Json = nlohmann::json;

// Converts ordered_json to nlohmann::json by dumping it and parsing the text back, so the page
// receives an object whose keys sort alphabetically rather than in insertion order.
Json plain(const nlohmann::ordered_json& value) { return Json::parse(value.dump()); }

// Used by both Updater.getState and the updaterStateChanged event, so the page sees one shape for
// the updater state.
Json stateJson(const UpdaterService::State& state) {
    return Json{{"updateAvailable", state.updateAvailable},
                {"updateInProcess", state.updateInProcess},
                {"updateStatus", state.updateStatus}};
}

// An absent value becomes JSON null instead of an omitted member, so the page always finds the
// key.
Json optionalText(const std::optional<std::string>& text) {
    return text ? Json(*text) : Json(nullptr);
}

}  // namespace

void registerLauncherOperations(OperationTable& t, Services& s) {
    using A = ArgType;

    // Serialises selected LauncherConfig fields, with the two download links nested under
    // getLauncherDownloadLink.
    t.add("launcher.Config.get", {}, [&s](const Json&) -> Result<Json> {
        const LauncherConfig& c = s.config;
        return Json{{"version", c.version},
                    {"websiteUrl", c.websiteUrl},
                    {"registerUrl", c.registerUrl},
                    {"getLauncherDownloadLink",
                     {{"linux", c.getLauncherDownloadLink.linux},
                      {"windows", c.getLauncherDownloadLink.windows}}},
                    {"clientFolder", c.clientFolder},
                    {"userModsFolder", c.userModsFolder}};
    });

    t.add("launcher.Updater.getState", {},
          [&s](const Json&) -> Result<Json> { return stateJson(s.updater.getState()); });
    t.add("launcher.Updater.checkUpdateAvailable", {}, [&s](const Json&) -> Result<Json> {
        auto available = s.updater.checkUpdateAvailable();
        // The service's error text reaches the page unchanged.
        if (!available) return fail(available.error());
        return Json(*available);
    });
    t.add("launcher.Updater.update", {}, [&s](const Json&) -> Result<Json> {
        auto done = s.updater.update();
        if (!done) return fail(done.error());
        return Json(nullptr);
    });

    t.add("launcher.Launch.launch", {}, [&s](const Json&) -> Result<Json> {
        auto pid = s.launch.launch();
        if (!pid) return fail(pid.error());
        return Json(*pid);
    });

    t.add("launcher.Authorization.getState", {}, [&s](const Json&) -> Result<Json> {
        return Json{{"authorized", s.authorization.authorized()},
                    {"nickname", optionalText(s.authorization.nickname())}};
    });
    // The single argument may be null, which becomes std::nullopt and is passed on to setNickname;
    // any string is passed as it is.
    t.add("launcher.Authorization.setNickname", {A::NullableString},
          [&s](const Json& a) -> Result<Json> {
              s.authorization.setNickname(a[0].is_null()
                                              ? std::nullopt
                                              : std::optional<std::string>(a[0].get<std::string>()));
              return Json(nullptr);
          });
    t.add("launcher.Authorization.signIn", {A::String, A::String},
          [&s](const Json& a) -> Result<Json> {
              auto authorized =
                  s.authorization.signIn(a[0].get<std::string>(), a[1].get<std::string>());
              if (!authorized) return fail(authorized.error());
              // Only the outcome is returned, wrapped as {"authorized": bool}; no token is
              // returned.
              return Json{{"authorized", *authorized}};
          });
    t.add("launcher.Authorization.getUserAvatar", {}, [&s](const Json&) -> Result<Json> {
        return optionalText(s.authorization.getUserAvatar());
    });
    t.add("launcher.Authorization.logout", {}, [&s](const Json&) -> Result<Json> {
        s.authorization.logout();
        return Json(nullptr);
    });

    t.add("launcher.Settings.getAll", {},
          [&s](const Json&) -> Result<Json> { return plain(s.settings.getAll()); });
    t.add("launcher.Settings.getDefaults", {},
          [](const Json&) -> Result<Json> { return plain(SettingsService::getDefaults()); });
    // The plain-JSON argument is converted to ordered_json through a text round trip. On success
    // the whole settings object is returned, not just the changed members. If the store write
    // fails, the operation fails even though SettingsService has already applied the values in
    // memory.
    t.add("launcher.Settings.update", {A::Object}, [&s](const Json& a) -> Result<Json> {
        auto done = s.settings.update(nlohmann::ordered_json::parse(a[0].dump()));
        if (!done) return fail(done.error());
        return plain(s.settings.getAll());
    });

    t.add("launcher.News.getAll", {}, [&s](const Json&) -> Result<Json> {
        // Each call builds a fresh NewsService through makeNewsService, so no state survives
        // between calls.
        auto posts = s.makeNewsService().getAll();
        if (!posts) return fail(posts.error());
        Json out = Json::array();
        for (const auto& post : *posts) out.push_back(toJson(post));
        return out;
    });

    // No failure path: checkLauncherVersion's result is wrapped directly.
    t.add("launcher.LauncherUpdater.checkLauncherVersion", {}, [&s](const Json&) -> Result<Json> {
        return Json(s.launcherUpdater.checkLauncherVersion());
    });
}

void connectLauncherEvents(
    Services& s, std::function<void(const std::string& event, const nlohmann::json& data)> emit) {
    // The callable is moved into one shared_ptr so that all four handlers share it instead of each
    // holding a copy.
    auto send = std::make_shared<decltype(emit)>(std::move(emit));
    s.updater.updateStatusChanged.connect(
        [send](const int& percent) { (*send)("updateStatusChanged", Json(percent)); });
    s.updater.stateChanged.connect([send](const UpdaterService::State& state) {
        (*send)("updaterStateChanged", stateJson(state));
    });
    // Only whether a non-empty token is held is sent; an empty token counts as not authorised.
    s.authorization.tokenChanged.connect([send](const std::optional<std::string>& token) {
        (*send)("tokenChanged", Json{{"authorized", token.has_value() && !token->empty()}});
    });
    s.settings.settingsUpdated.connect([send](const nlohmann::ordered_json& settings) {
        (*send)("settingsUpdated", plain(settings));
    });
}

}  // namespace ef
