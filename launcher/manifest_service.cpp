/*
 * Fetches the manifest for the shell's platform and checks its JSON member by member into a
 * Manifest. getManifest fills the ${osType} placeholder of the configured address, rejects
 * transport failures and bodies that are not JSON, and passes the decoded value to parseManifest.
 * Every member may be absent; a member that is present with the wrong type fails the whole
 * manifest, with a message naming that member.
 */
#include "launcher/manifest_service.hpp"

#include <unordered_set>

#include "launcher/config.hpp"
#include "launcher/site_http.hpp"

namespace ef {
namespace {

using Json = nlohmann::json;

// The member named in the message is the one given, such as "files[].path".
std::string wrongType(const std::string& member) {
    return "Манифест повреждён: неверный тип поля " + member;
}

// One non-text item rejects the whole list; an empty array gives an empty list.
Result<std::vector<std::string>> textList(const Json& value, const std::string& member) {
    if (!value.is_array()) return fail(wrongType(member));
    std::vector<std::string> out;
    out.reserve(value.size());
    for (const auto& item : value) {
        if (!item.is_string()) return fail(wrongType(member));
        out.push_back(item.get<std::string>());
    }
    return out;
}

Result<std::optional<std::vector<std::string>>> optionalTextList(const Json& object,
                                                                 const std::string& member) {
    const auto it = object.find(member);
    // An absent member gives an empty optional rather than an error, so absence stays distinct
    // from an empty list.
    if (it == object.end()) return std::optional<std::vector<std::string>>();
    auto list = textList(*it, member);
    // The error text from textList is passed on unchanged.
    if (!list) return std::unexpected(list.error());
    return std::optional<std::vector<std::string>>(std::move(*list));
}

Result<Manifest> parseManifest(const Json& body) {
    // A body that is an array, a number or text fails before any member is read.
    if (!body.is_object()) return fail("Ответ сервера не является манифестом");
    Manifest manifest;

    // An absent updatedAt leaves the field as an empty string.
    if (const auto it = body.find("updatedAt"); it != body.end()) {
        if (!it->is_string()) return fail(wrongType("updatedAt"));
        manifest.updatedAt = it->get<std::string>();
    }
    if (const auto it = body.find("syncedFolders"); it != body.end()) {
        auto folders = textList(*it, "syncedFolders");
        if (!folders) return std::unexpected(folders.error());
        manifest.syncedFolders = std::move(*folders);
    }
    if (const auto it = body.find("files"); it != body.end()) {
        if (!it->is_array()) return fail(wrongType("files"));
        std::unordered_set<std::string> seen;
        seen.reserve(it->size());
        manifest.files.reserve(it->size());
        for (const auto& entry : *it) {
            // A single non-object entry fails the whole files member.
            if (!entry.is_object()) return fail(wrongType("files"));
            const auto path = entry.find("path");
            const auto hash = entry.find("hash");
            if (path == entry.end() || !path->is_string()) return fail(wrongType("files[].path"));
            if (hash == entry.end() || !hash->is_string()) return fail(wrongType("files[].hash"));
            auto text = path->get<std::string>();
            // A path listed twice is one file; the first entry counts.
            if (!seen.insert(text).second) continue;
            manifest.files.push_back({std::move(text), hash->get<std::string>()});
        }
    }
    if (const auto it = body.find("javaPath"); it != body.end()) {
        if (!it->is_string()) return fail(wrongType("javaPath"));
        manifest.javaPath = it->get<std::string>();
    }
    // Each pair names a member and the field it fills, so the three optional lists share one
    // check.
    for (auto [name, target] : {std::pair{"launchParams", &manifest.launchParams},
                                std::pair{"launchLibraries", &manifest.launchLibraries},
                                std::pair{"customLaunchParams", &manifest.customLaunchParams}}) {
        auto list = optionalTextList(body, name);
        if (!list) return std::unexpected(list.error());
        *target = std::move(*list);
    }
    return manifest;
}

}  // namespace

ManifestService::ManifestService(SiteHttp& http, ShellContext& shell, const LauncherConfig& config)
    : http_(http), shell_(shell), config_(config) {}

Result<Manifest> ManifestService::getManifest() {
    const auto osType = getOsType(shell_);
    // A platform lookup failure's message is passed on unchanged.
    if (!osType) return std::unexpected(osType.error());
    const auto response = http_.get(withOsType(config_.manifestUrl, *osType));
    if (!response) {
        // The failure is logged under "manifest" before its message is returned.
        logSiteFailure("manifest", response.error());
        return fail(response.error().message);
    }
    // This relies on SiteHttp's bodyIsJson flag; a body that is not JSON never reaches
    // parseManifest.
    if (!response->bodyIsJson) return fail("Ответ сервера не является манифестом");
    return parseManifest(response->body);
}

}  // namespace ef
