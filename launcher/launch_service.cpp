/*
 * Turns the site manifest, or launch defaults cached from an earlier fetch, into a Java command
 * line and runs it for the client folder under the home directory. The constructor may start a
 * thread running cacheDefaults, which mirrors the manifest's javaPath, launchParams and
 * launchLibraries into the persistent store; waitForDefaults and the destructor join that thread.
 * launch() gathers settings, manifest, authorization and platform values into a LaunchValues, and
 * expandLaunchTemplate substitutes the placeholders and splits the text into arguments. The free
 * helpers do Unicode-aware trimming and splitting, path refusal and the UUID derived from the
 * nickname.
 */
#include "launcher/launch_service.hpp"

#include <openssl/evp.h>

#include <array>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "host/app/host_operations.hpp"
#include "launcher/authorization_service.hpp"
#include "launcher/config.hpp"
#include "launcher/manifest_service.hpp"
#include "launcher/persistent_store.hpp"
#include "launcher/settings_service.hpp"

namespace ef {
namespace {

// Glues template pieces into one text so replacements can run over it, and marks where that text
// is cut back into arguments; custom params joined with it end up as separate arguments.
constexpr std::string_view kDelimiter = "%s%";
// Appended to the custom params only when authorization holds a non-empty token.
constexpr std::string_view kTokenArgument = "-DauthToken=";

// Length of the white-space character at the start of `text`, or 0.
std::size_t whiteSpaceAt(std::string_view text) {
    // Bytes are read as unsigned so that comparisons with 0xC2, 0xE2 and similar hold where char
    // is signed.
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    if (text.empty()) return 0;
    unsigned char b0 = byte(0);
    // ASCII space, plus tab, line feed, vertical tab, form feed and carriage return.
    if (b0 == ' ' || (b0 >= 0x09 && b0 <= 0x0D)) return 1;
    if (b0 == 0xC2 && text.size() >= 2 && byte(1) == 0xA0) return 2;  // U+00A0
    // Every remaining space form is three bytes long, so shorter text cannot hold one.
    if (text.size() < 3) return 0;
    unsigned char b1 = byte(1), b2 = byte(2);
    if (b0 == 0xE1 && b1 == 0x9A && b2 == 0x80) return 3;  // U+1680
    if (b0 == 0xE2 && b1 == 0x80) {
        if (b2 >= 0x80 && b2 <= 0x8A) return 3;  // U+2000..U+200A
        if (b2 == 0xA8 || b2 == 0xA9) return 3;  // U+2028, U+2029
        if (b2 == 0xAF) return 3;                // U+202F
    }
    if (b0 == 0xE2 && b1 == 0x81 && b2 == 0x9F) return 3;  // U+205F
    if (b0 == 0xE3 && b1 == 0x80 && b2 == 0x80) return 3;  // U+3000
    if (b0 == 0xEF && b1 == 0xBB && b2 == 0xBF) return 3;  // U+FEFF
    return 0;
}

// Puts no separator before the first item; an empty list gives "".
std::string joinWith(const std::vector<std::string>& items, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += separator;
        out += items[i];
    }
    return out;
}

// Non-overlapping, left to right; the inserted value is not searched again.
std::string replaceAll(std::string_view text, std::string_view placeholder,
                       std::string_view value) {
    std::string out;
    std::size_t from = 0;
    while (true) {
        // The search resumes after each match in the original text, so replaceAll("a%x%", "%x%",
        // "%x%%x%") gives "a%x%%x%" and does not loop.
        std::size_t at = text.find(placeholder, from);
        if (at == std::string_view::npos) break;
        out.append(text.substr(from, at - from));
        out.append(value);
        from = at + placeholder.size();
    }
    // Appends the tail after the last match, or the whole text when nothing matched.
    out.append(text.substr(from));
    return out;
}

// A cached JSON array of texts; anything else counts as absent.
std::optional<std::vector<std::string>> cachedList(PersistentStore& store,
                                                   const std::string& key) {
    auto text = store.get(key);
    // A missing entry and an empty stored text both count as absent.
    if (!text || text->empty()) return std::nullopt;
    // Parses without exceptions; malformed text yields a discarded value, which is treated as
    // absent.
    auto parsed = nlohmann::json::parse(*text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_array()) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& item : parsed) {
        // A single non-text item drops the whole list rather than returning part of it.
        if (!item.is_string()) return std::nullopt;
        out.push_back(item.get<std::string>());
    }
    return out;
}

std::optional<std::string> usableJavaPath(const std::optional<std::string>& relative,
                                          const std::string& clientPath) {
    // A manifest Java path is used only inside the client folder: "bin/java" with client
    // "/home/u/ef-minecraft" gives "/home/u/ef-minecraft/bin/java". An absolute, drive-letter or
    // ".." path gives none, so launch() tries its next source.
    if (!relative || relative->empty() || isRefusedPath(*relative)) return std::nullopt;
    return toForwardSlashes(joinPath({clientPath, *relative}));
}

void writeList(PersistentStore& store, const std::string& key,
               const std::optional<std::vector<std::string>>& list) {
    // Store failures are ignored. An absent list removes the key, so a list the manifest dropped
    // does not linger.
    if (list)
        (void)store.set(key, nlohmann::json(*list).dump());
    else
        (void)store.remove(key);
}

}  // namespace

// Strips whiteSpaceAt's spaces from both ends, leading ones one whole character at a time.
std::string trimWhiteSpace(std::string_view text) {
    while (std::size_t n = whiteSpaceAt(text)) text.remove_prefix(n);
    // Scan forward for the last non-space so multi-byte spaces are seen whole.
    std::size_t end = 0, i = 0;
    // end stays one past the last byte that is not part of a space: "ab" followed by U+3000 gives
    // end 2. Scanning backward byte by byte would miss multi-byte spaces, because their last byte
    // alone is not a space.
    while (i < text.size()) {
        std::size_t n = whiteSpaceAt(text.substr(i));
        if (n) {
            i += n;
        } else {
            ++i;
            end = i;
        }
    }
    return std::string(text.substr(0, end));
}

std::vector<std::string> splitWhiteSpace(std::string_view text) {
    std::vector<std::string> out;
    std::string current;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t n = whiteSpaceAt(text.substr(i));
        if (n) {
            if (!current.empty()) out.push_back(std::move(current));
            current.clear();
            i += n;
        } else {
            // A multi-byte character that is not a space is copied byte by byte and stays intact.
            current.push_back(text[i]);
            ++i;
        }
    }
    if (!current.empty()) out.push_back(std::move(current));
    return out;
}

bool isRefusedPath(std::string_view raw) {
    // Backslashes become slashes first, so "..\\x" and "\\x" are judged like "../x" and "/x".
    std::string path = toForwardSlashes(raw);
    if (!path.empty() && path[0] == '/') return true;
    // A letter followed by a colon is refused whatever follows, as in "C:java" or "c:/x".
    if (path.size() >= 2 && path[1] == ':' &&
        ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z')))
        return true;
    std::size_t start = 0;
    // Walks every slash-separated segment, including an empty last one. Only a segment that is
    // exactly ".." refuses, so "..x" and "a..b" pass, and an empty path passes.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (path.compare(start, end - start, "..") == 0 && end - start == 2) return true;
        start = end + 1;
    }
    return false;
}

// Hashes the name's bytes with SHA-1; only the first 16 of the 20 digest bytes are used.
std::string nameBasedUuid(std::string_view name) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_Digest(name.data(), name.size(), digest.data(), &length, EVP_sha1(), nullptr);
    // Sets the high nibble of byte 6 to 5 for the version, and the top two bits of byte 8 to
    // binary 10 for the variant.
    digest[6] = static_cast<unsigned char>((digest[6] & 0x0F) | 0x50);
    digest[8] = static_cast<unsigned char>((digest[8] & 0x3F) | 0x80);
    std::string out;
    char hex[3];
    for (int i = 0; i < 16; ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 layout, 36 characters in all.
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        std::snprintf(hex, sizeof hex, "%02x", digest[static_cast<std::size_t>(i)]);
        out.append(hex);
    }
    return out;
}

// Example: template ["-Xmx%ram%M", "%customLaunchParams%", "-cp", "%libraries%"], ram 2048,
// customParams ["-Da=1", "-Db=2"], libraries ["a.jar", "b.jar"] with ":" give ["-Xmx2048M",
// "-Da=1", "-Db=2", "-cp", "a.jar:b.jar"].
std::vector<std::string> expandLaunchTemplate(const LaunchValues& v) {
    std::string text = joinWith(v.launchTemplate, kDelimiter);
    text = replaceAll(text, "%ram%", std::to_string(v.ram));
    text = replaceAll(text, "%customLaunchParams%", joinWith(v.customParams, kDelimiter));
    // Libraries are joined with the platform delimiter, not "%s%", so they stay within one
    // argument.
    text = replaceAll(text, "%libraries%", joinWith(v.libraries, v.librariesDelimiter));
    text = replaceAll(text, "%clientPath%", v.clientPath);
    text = replaceAll(text, "%nickname%", v.nickname);
    // The UUID is computed from the nickname, not from the text left after the earlier
    // replacements.
    text = replaceAll(text, "%uuid%", nameBasedUuid(v.nickname));

    std::vector<std::string> arguments;
    std::size_t from = 0;
    while (from <= text.size()) {
        std::size_t at = text.find(kDelimiter, from);
        if (at == std::string::npos) at = text.size();
        // Empty pieces are dropped: those from adjacent delimiters (an empty custom list, for
        // example) and those at either end.
        if (at > from) arguments.push_back(text.substr(from, at - from));
        // After the last piece, from passes the text's size and the loop ends.
        from = at + kDelimiter.size();
    }
    return arguments;
}

LaunchService::LaunchService(HostOperations& host, ShellContext& shell, PersistentStore& store,
                             ManifestService& manifests, SettingsService& settings,
                             AuthorizationService& authorization, const LauncherConfig& config,
                             CacheDefaults cache)
    : host_(host),
      shell_(shell),
      store_(store),
      manifests_(manifests),
      settings_(settings),
      authorization_(authorization),
      config_(config) {
    // The thread starts in the constructor body, after every member is initialized, so
    // cacheDefaults sees valid references.
    if (cache == CacheDefaults::InBackground) cacheThread_ = std::thread([this] { cacheDefaults(); });
}

// Joining here keeps the caching thread from outliving the members it uses.
LaunchService::~LaunchService() { waitForDefaults(); }

void LaunchService::waitForDefaults() {
    // The mutex keeps two callers from joining the same thread; the second one finds it no longer
    // joinable.
    std::lock_guard lock(cacheMutex_);
    if (cacheThread_.joinable()) cacheThread_.join();
}

void LaunchService::cacheDefaults() {
    auto manifest = manifests_.getManifest();
    // A failed fetch leaves whatever was cached before untouched.
    if (!manifest) return;
    // The cache mirrors the last manifest fetched: a member it lacks is removed.
    if (manifest->javaPath)
        (void)store_.set(config_.defaultJavaPathStorageKey, *manifest->javaPath);
    else
        (void)store_.remove(config_.defaultJavaPathStorageKey);
    writeList(store_, config_.defaultLaunchParamsStorageKey, manifest->launchParams);
    writeList(store_, config_.defaultLaunchLibrariesStorageKey, manifest->launchLibraries);
}

Result<std::string> LaunchService::getLibrariesDelimiter() {
    auto os = getOsType(shell_);
    if (!os) return fail(os.error());
    // Any platform name other than "linux" gets ";".
    return std::string(*os == "linux" ? ":" : ";");
}

Result<std::int64_t> LaunchService::launch() {
    Settings settings = settings_.current();
    // A failed fetch is not reported here; launch carries on from the cached defaults.
    auto fetched = manifests_.getManifest();
    std::optional<Manifest> manifest;
    if (fetched) manifest = std::move(*fetched);

    // When a manifest was fetched, its own member decides even when it is absent; the cache is
    // read only when the fetch failed.
    std::optional<std::vector<std::string>> launchTemplate =
        manifest ? manifest->launchParams : cachedList(store_, config_.defaultLaunchParamsStorageKey);
    if (!launchTemplate) return fail("Строка запуска игры не указана");

    auto home = host_.GetHomePath();
    if (!home) return fail(home.error());
    std::string clientPath = toForwardSlashes(joinPath({*home, config_.clientFolder}));

    std::optional<std::string> javaPath;
    // A custom Java path from the settings is used as given: it is not checked with isRefusedPath
    // and not joined to the client folder.
    if (settings.customJavaPath && !settings.customJavaPath->empty())
        javaPath = settings.customJavaPath;
    // A manifest javaPath that is absent or refused falls through to the cached one.
    if (!javaPath && manifest) javaPath = usableJavaPath(manifest->javaPath, clientPath);
    // Unlike the lists, the cached Java path is consulted even when a manifest was fetched.
    if (!javaPath) javaPath = usableJavaPath(store_.get(config_.defaultJavaPathStorageKey), clientPath);
    if (!javaPath) return fail("Путь к java не указан");

    std::optional<std::vector<std::string>> libraries =
        manifest ? manifest->launchLibraries
                 : cachedList(store_, config_.defaultLaunchLibrariesStorageKey);
    if (!libraries) return fail("Библиотеки не указаны");

    std::vector<std::string> customParams;
    std::string ownText = settings.customLaunchParams ? trimWhiteSpace(*settings.customLaunchParams)
                                                      : std::string();
    // The user's own params win when anything is left after trimming; a blank setting falls back
    // to the manifest's list.
    if (!ownText.empty())
        customParams = splitWhiteSpace(ownText);
    else if (manifest && manifest->customLaunchParams)
        customParams = *manifest->customLaunchParams;

    auto token = authorization_.token();
    auto nickname = authorization_.nickname();
    // The token joins the custom params, so it lands wherever %customLaunchParams% stands in the
    // template.
    if (token && !token->empty()) customParams.push_back(std::string(kTokenArgument) + *token);
    // The nickname is required: it fills %nickname% and is the source of %uuid%.
    if (!nickname || nickname->empty()) return fail("Не задано имя игрока");

    auto delimiter = getLibrariesDelimiter();
    if (!delimiter) return fail(delimiter.error());

    LaunchValues values{*launchTemplate, settings.ram, std::move(customParams), *libraries,
                        *delimiter,      clientPath,   *nickname};
    auto arguments = expandLaunchTemplate(values);
    // The Java path, the client path and the arguments go to the host, and its answer is returned
    // as it stands.
    return host_.RunProcess(*javaPath, clientPath, arguments);
}

}  // namespace ef
