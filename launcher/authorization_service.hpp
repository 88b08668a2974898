#pragma once
// The player's session: the nickname the game starts under and, after a
// sign-in at the site's account service, the session token. The token lives
// only in the CredentialStore and in this object; it never reaches a log,
// the PersistentStore or the page.
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "host/app/result.hpp"
#include "launcher/signal.hpp"

namespace ef {

class CredentialStore;
class PersistentStore;
class SiteHttp;
struct LauncherConfig;

class AuthorizationService {
public:
    enum class StartupCheck { Run, Skip };

    // Reads token and nickname without raising events. With a stored token and
    // StartupCheck::Run, checks it on a thread of its own and signs out when
    // the site does not confirm it; construction does not wait for that.
    AuthorizationService(SiteHttp& http, PersistentStore& store, CredentialStore& credentials,
                         const LauncherConfig& config, StartupCheck check = StartupCheck::Run);
    ~AuthorizationService();  // waits for the start-up check
    AuthorizationService(const AuthorizationService&) = delete;
    AuthorizationService& operator=(const AuthorizationService&) = delete;

    std::optional<std::string> token() const;
    // A non-empty text is stored, anything else deletes the stored token.
    // Always raises tokenChanged.
    void setToken(const std::optional<std::string>& token);
    std::optional<std::string> nickname() const;
    // A non-empty text is stored, anything else removes the key. Always
    // raises nicknameChanged.
    void setNickname(const std::optional<std::string>& nickname);
    bool authorized() const;

    // Assigns the nickname, then asks the site for a token. Yields the
    // response's token member (none when it has none) without keeping it;
    // fails with the site's error text, "Network Error" or
    // "Request failed with status code N".
    Result<std::optional<std::string>> authorize(const std::string& nickname,
                                                 const std::string& password);
    // authorize, then keep the token it yields; answers whether a token is held.
    Result<bool> signIn(const std::string& nickname, const std::string& password);
    // The avatar address for the current nickname, or none on any failure.
    std::optional<std::string> getUserAvatar();
    // True exactly when the site answers the token check with status 200.
    bool checkAuthorization();
    void logout();

    // Blocks until the start-up check (if any) has finished.
    void waitForStartupCheck();

    Signal<std::optional<std::string>> tokenChanged;
    Signal<std::optional<std::string>> nicknameChanged;

private:
    void startupCheck(std::string checkedToken);
    bool checkToken(const std::string& token);

    SiteHttp& http_;
    PersistentStore& store_;
    CredentialStore& credentials_;
    const LauncherConfig& config_;

    mutable std::mutex stateMutex_;
    std::optional<std::string> token_;
    std::optional<std::string> nickname_;
    // Held across store write and event so that events arrive in assignment order.
    std::recursive_mutex tokenAssignMutex_;
    std::recursive_mutex nicknameAssignMutex_;

    std::mutex checkMutex_;
    std::thread checkThread_;
};

}  // namespace ef
