/*
 * Keeps development accounts in a JSON file holding an object "users" keyed by nickname. Each
 * operation takes mutex_, reloads the file and, when it changes something, writes the whole file
 * back atomically with owner-only permissions, so no state lives in memory between calls.
 * Passwords are checked by recomputing PBKDF2-SHA256 over the stored salt; session tokens are kept
 * only as their SHA-256 digests. signIn holds the lock twice, once to read the account and once to
 * record the session, with the slow digest in between.
 */
#include "tools/devsite/accounts.hpp"

#include <array>

#include <nlohmann/json.hpp>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "tools/devsite/site_files.hpp"

namespace ef::devsite {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;
constexpr std::size_t kTokenBytes = 32;

// bytes random bytes from OpenSSL, returned as hex text; an error when the generator fails.
Result<std::string> randomHex(std::size_t bytes) {
    std::string raw(bytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes)) != 1)
        return fail("the system gave no random bytes");
    return toHex(reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
}

std::optional<std::string> fromHex(std::string_view hex) {
    // Takes lowercase hex only: "0aff" gives the two bytes 0x0a and 0xff, while an odd length or
    // any other character gives nullopt.
    if (hex.size() % 2 != 0) return std::nullopt;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        int hi = digit(hex[i]), lo = digit(hex[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<char>(hi * 16 + lo));
    }
    return out;
}

// Always 32 raw bytes (kHashBytes), the length stored in an account's hash.
std::string pbkdf2(const std::string& password, const std::string& salt, int iterations) {
    std::array<unsigned char, kHashBytes> out{};
    PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                      reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                      iterations, EVP_sha256(), static_cast<int>(out.size()), out.data());
    return std::string(reinterpret_cast<const char*>(out.data()), out.size());
}

bool sameBytes(const std::string& a, const std::string& b) {
    // CRYPTO_memcmp takes the same time wherever the first difference lies; a length mismatch is
    // false at once.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

Result<json> load(const fs::path& file) {
    std::error_code ec;
    // A missing file reads as an empty account list, so the first addUser creates it.
    if (!fs::exists(file, ec)) return json{{"users", json::object()}};
    auto text = readWholeFile(file);
    if (!text) return fail(text.error());
    json doc = json::parse(*text, nullptr, false);
    // A file that is not this shape is reported rather than replaced, so saving never wipes an
    // unreadable accounts file.
    if (doc.is_discarded() || !doc.is_object() || !doc.contains("users") || !doc["users"].is_object())
        return fail(file.string() + " is not an accounts file; fix or remove it");
    return doc;
}

Status save(const fs::path& file, const json& doc) {
    // Only the owner may read or write the file.
    return writeFileAtomic(file, doc.dump(2) + "\n", fs::perms::owner_read | fs::perms::owner_write);
}

// Checks the password against the stored digest; a damaged entry never matches.
bool passwordMatches(const json& user, const std::string& password) {
    if (!user.is_object()) return false;
    auto salt = fromHex(user.value("salt", ""));
    auto hash = fromHex(user.value("hash", ""));
    int iterations = user.value("iterations", 0);
    // Missing or non-hex digests, or an iteration count of zero or below, end the check before any
    // digest runs.
    if (!salt || !hash || iterations <= 0) return false;
    return sameBytes(pbkdf2(password, *salt, iterations), *hash);
}

}  // namespace

AccountStore::AccountStore(fs::path file) : file_(std::move(file)) {}

bool AccountStore::isValidNickname(std::string_view nickname) {
    // ASCII only: 1 to 16 characters, each a letter, a digit or "_".
    if (nickname.empty() || nickname.size() > 16) return false;
    for (char c : nickname) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) return false;
    }
    return true;
}

Status AccountStore::addUser(const std::string& nickname, const std::string& password) {
    if (!isValidNickname(nickname))
        return fail("a nickname is 1 to 16 letters, digits or \"_\": " + nickname);
    if (password.empty()) return fail("the password is empty");
    auto salt = randomHex(kSaltBytes);
    if (!salt) return fail(salt.error());
    // The digest is computed before the lock is taken, so a slow PBKDF2 does not hold up other
    // calls.
    std::string digest = pbkdf2(password, *fromHex(*salt), kIterations);

    std::lock_guard lock(mutex_);
    auto doc = load(file_);
    if (!doc) return fail(doc.error());
    (*doc)["users"][nickname] = {
        {"scheme", "pbkdf2-sha256"},
        {"iterations", kIterations},
        {"salt", *salt},
        {"hash", toHex(reinterpret_cast<const unsigned char*>(digest.data()), digest.size())},
        {"sessions", json::array()},
    };
    return save(file_, *doc);
}

bool AccountStore::hasUser(const std::string& nickname) {
    if (!isValidNickname(nickname)) return false;
    std::lock_guard lock(mutex_);
    auto doc = load(file_);
    // An unreadable accounts file answers false rather than an error.
    return doc && (*doc)["users"].contains(nickname);
}

Result<std::optional<std::string>> AccountStore::signIn(const std::string& nickname,
                                                        const std::string& password) {
    json user;
    {
        std::lock_guard lock(mutex_);
        auto doc = load(file_);
        if (!doc) return fail(doc.error());
        auto& users = (*doc)["users"];
        // An invalid or unknown nickname leaves user null, and passwordMatches() then fails.
        if (isValidNickname(nickname) && users.contains(nickname)) user = users[nickname];
    }
    // The digest runs outside the lock, and also for an unknown nickname, so
    // the answer's timing does not tell which accounts exist.
    bool matches = passwordMatches(user, password);
    if (user.is_null()) {
        // An unknown nickname still costs one full digest, so it takes as long as a wrong
        // password.
        static const std::string dummySalt(kSaltBytes, '\x5a');
        (void)pbkdf2(password, dummySalt, kIterations);
    }
    if (!matches) return std::optional<std::string>{};

    auto token = randomHex(kTokenBytes);
    if (!token) return fail(token.error());
    std::lock_guard lock(mutex_);
    // Reloaded under the lock because the file may have changed while the digest ran without it.
    auto doc = load(file_);
    if (!doc) return fail(doc.error());
    auto& users = (*doc)["users"];
    if (!users.contains(nickname)) return std::optional<std::string>{};  // removed meanwhile
    auto& sessions = users[nickname]["sessions"];
    if (!sessions.is_array()) sessions = json::array();
    sessions.push_back(sha256Hex(*token));
    while (sessions.size() > kMaxSessions) sessions.erase(sessions.begin());
    if (auto saved = save(file_, *doc); !saved) return fail(saved.error());
    // The plain token goes only to the caller; the file keeps its digest.
    return std::optional<std::string>{*token};
}

Result<bool> AccountStore::checkToken(const std::string& nickname, const std::string& token) {
    // An invalid nickname or an empty token is false without reading the file.
    if (!isValidNickname(nickname) || token.empty()) return false;
    std::lock_guard lock(mutex_);
    auto doc = load(file_);
    if (!doc) return fail(doc.error());
    auto& users = (*doc)["users"];
    if (!users.contains(nickname)) return false;
    const auto& sessions = users[nickname]["sessions"];
    if (!sessions.is_array()) return false;
    std::string wanted = sha256Hex(token);
    bool found = false;
    for (const auto& stored : sessions)
        if (stored.is_string() && sameBytes(stored.get<std::string>(), wanted)) found = true;
    return found;
}

}  // namespace ef::devsite
