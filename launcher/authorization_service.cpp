/*
 * Keeps the player's session token and nickname in memory, mirrored to the CredentialStore and the
 * PersistentStore, and talks to the site's account endpoints through SiteHttp. Construction loads
 * both values and may start a thread that checks the loaded token, which the destructor joins.
 * Each setter writes the store, then memory under stateMutex_, then raises its signal, all under a
 * recursive mutex for that value.
 */
#include "launcher/authorization_service.hpp"

#include "host/app/log.hpp"
#include "launcher/config.hpp"
#include "launcher/credential_store.hpp"
#include "launcher/persistent_store.hpp"
#include "launcher/site_http.hpp"

namespace ef {
namespace {

std::optional<std::string> nonEmpty(const std::optional<std::string>& text) {
    if (text && !text->empty()) return text;
    return std::nullopt;
}

std::optional<std::string> textMember(const SiteResponse& response, const std::string& name) {
    auto member = response.member(name);
    // A member that is not a string counts as absent.
    if (member && member->is_string()) return member->get<std::string>();
    return std::nullopt;
}

}  // namespace

AuthorizationService::AuthorizationService(SiteHttp& http, PersistentStore& store,
                                           CredentialStore& credentials,
                                           const LauncherConfig& config, StartupCheck check)
    : http_(http), store_(store), credentials_(credentials), config_(config) {
    auto stored = credentials_.get(config_.userTokenStorageKey);
    // A read failure leaves the session signed out for this run, and a stored empty text also
    // counts as no token.
    if (stored) {
        token_ = nonEmpty(*stored);
    } else {
        log::write("warning: the stored session token cannot be read: " + stored.error());
    }
    nickname_ = store_.get(config_.userNicknameStorageKey);

    if (token_ && check == StartupCheck::Run) {
        // The thread gets its own copy of the token, so startupCheck can later tell whether the
        // session still holds that same token.
        checkThread_ = std::thread([this, checked = *token_] { startupCheck(checked); });
    }
}

AuthorizationService::~AuthorizationService() { waitForStartupCheck(); }

void AuthorizationService::waitForStartupCheck() {
    // The lock keeps two callers, such as the destructor and another thread, from joining the same
    // thread at once.
    std::lock_guard lock(checkMutex_);
    if (checkThread_.joinable()) checkThread_.join();
}

void AuthorizationService::startupCheck(std::string checkedToken) {
    // checkToken also returns false when the request fails, so an unreachable site leads to
    // sign-out here as well.
    if (checkToken(checkedToken)) return;
    // A late answer about the token read at start must not sign out a player
    // who has signed in again meanwhile.
    std::lock_guard assign(tokenAssignMutex_);
    // The assign mutex makes the comparison and the logout one step with respect to setToken; it
    // is recursive, so logout's own setToken can lock it again on this thread.
    if (token() == checkedToken) logout();
}

std::optional<std::string> AuthorizationService::token() const {
    std::lock_guard lock(stateMutex_);
    return token_;
}

std::optional<std::string> AuthorizationService::nickname() const {
    std::lock_guard lock(stateMutex_);
    return nickname_;
}

bool AuthorizationService::authorized() const {
    std::lock_guard lock(stateMutex_);
    return token_.has_value();
}

void AuthorizationService::setToken(const std::optional<std::string>& token) {
    std::lock_guard assign(tokenAssignMutex_);
    auto value = nonEmpty(token);
    Status written = value ? credentials_.set(config_.userTokenStorageKey, *value)
                           : credentials_.remove(config_.userTokenStorageKey);
    if (!written) {
        // The session still holds the token for this run; only keeping it failed.
        log::write("warning: the secret store did not accept the session token change: " +
                   written.error());
    }
    {
        std::lock_guard lock(stateMutex_);
        token_ = value;
    }
    // The signal is emitted while the assign mutex is still held, so handlers see changes in
    // assignment order, and a handler on this thread may call setToken again without a deadlock.
    tokenChanged.emit(value);
}

void AuthorizationService::setNickname(const std::optional<std::string>& nickname) {
    std::lock_guard assign(nicknameAssignMutex_);
    Status written = (nickname && !nickname->empty())
                         ? store_.set(config_.userNicknameStorageKey, *nickname)
                         : store_.remove(config_.userNicknameStorageKey);
    if (!written) log::write("warning: the nickname cannot be stored: " + written.error());
    {
        std::lock_guard lock(stateMutex_);
        // Memory keeps the value as given: an empty text removes the stored key but stays an empty
        // text here.
        nickname_ = nickname;
    }
    nicknameChanged.emit(nickname);
}

Result<std::optional<std::string>> AuthorizationService::authorize(const std::string& nickname,
                                                                   const std::string& password) {
    // The nickname is assigned before the request, so it stays changed even when sign-in fails.
    setNickname(nickname);
    nlohmann::ordered_json body;
    body["nickname"] = nickname;
    body["password"] = password;
    auto answer = http_.postJson(config_.getUserTokenApi, body);
    if (!answer) {
        const SiteFailure& failure = answer.error();
        logSiteFailure("sign-in", failure);
        if (failure.response) {
            auto error = failure.response->member("error");
            // A non-null error member becomes the failure text: a string as it is, anything else
            // as its JSON, e.g. {"code":3} for an object.
            if (error && !error->is_null())
                return fail(error->is_string() ? error->get<std::string>() : error->dump());
        }
        return fail(failure.message);
    }
    return textMember(*answer, "token");
}

Result<bool> AuthorizationService::signIn(const std::string& nickname,
                                          const std::string& password) {
    auto token = authorize(nickname, password);
    if (!token) return fail(token.error());
    // A success without a token member still calls setToken with none, which deletes any held
    // token, so signIn then answers false.
    setToken(*token);
    return authorized();
}

std::optional<std::string> AuthorizationService::getUserAvatar() {
    auto answer = http_.get(config_.getUserAvatarApi, {{"nickname", nickname()}});
    if (!answer) {
        logSiteFailure("avatar", answer.error());
        return std::nullopt;
    }
    return textMember(*answer, "avatar");
}

bool AuthorizationService::checkAuthorization() {
    auto held = token();
    if (!held) return false;
    return checkToken(*held);
}

bool AuthorizationService::checkToken(const std::string& token) {
    nlohmann::ordered_json body;
    auto name = nickname();
    body["nickname"] = name ? nlohmann::ordered_json(*name) : nlohmann::ordered_json(nullptr);
    body["token"] = token;
    auto answer = http_.postJson(config_.checkAuthorizationByTokenApi, body);
    if (!answer) {
        logSiteFailure("token check", answer.error());
        return false;
    }
    // Any other status, other 2xx codes included, counts as unconfirmed; checkAuthorization itself
    // never signs out.
    return answer->status == 200;
}

void AuthorizationService::logout() { setToken(std::nullopt); }

}  // namespace ef
