#pragma once
// The development site's accounts, kept in one JSON file. Passwords are kept
// only as salted PBKDF2 digests and session tokens only as SHA-256 digests, so
// the file gives away neither.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "host/app/result.hpp"

namespace ef::devsite {

class AccountStore {
public:
    explicit AccountStore(std::filesystem::path file);

    // Letters, digits and "_", 1 to 16 characters: the game's own rule, and
    // safe inside a file name.
    static bool isValidNickname(std::string_view nickname);

    // Creates the account, or sets a new password (dropping its sessions).
    Status addUser(const std::string& nickname, const std::string& password);

    bool hasUser(const std::string& nickname);

    // A fresh session token when nickname and password match, nothing when
    // they do not; an error only when the accounts file is unusable.
    Result<std::optional<std::string>> signIn(const std::string& nickname, const std::string& password);

    // Whether `token` is a live session of `nickname`.
    Result<bool> checkToken(const std::string& nickname, const std::string& token);

    static constexpr int kIterations = 600000;
    // Sessions kept per account; the oldest goes first.
    static constexpr std::size_t kMaxSessions = 20;

private:
    std::filesystem::path file_;
    std::mutex mutex_;
};

}  // namespace ef::devsite
