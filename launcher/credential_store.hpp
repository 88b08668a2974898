#pragma once
// The operating system's per-user protected store for secrets. It holds only
// the session token; nothing here ever writes a secret to a plain file.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "host/app/result.hpp"

namespace ef {

class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    // None when nothing is stored under `name`; an error when the store cannot be asked.
    virtual Result<std::optional<std::string>> get(const std::string& name) = 0;
    virtual Status set(const std::string& name, const std::string& secret) = 0;
    // Removing a name that holds nothing succeeds.
    virtual Status remove(const std::string& name) = 0;
};

// Secrets for this run only: used when the system offers no secret store.
class MemoryCredentialStore : public CredentialStore {
public:
    Result<std::optional<std::string>> get(const std::string& name) override;
    Status set(const std::string& name, const std::string& secret) override;
    Status remove(const std::string& name) override;

private:
    std::mutex mutex_;
    std::map<std::string, std::string> values_;
};

#ifndef _WIN32
// The Secret Service on the session bus (gnome-keyring, KWallet, ...), via
// libsecret. Items carry the schema `schemaName` and the attribute "key".
class LibsecretStore : public CredentialStore {
public:
    static constexpr const char* kDefaultSchema = "org.emberfold.Launcher";

    explicit LibsecretStore(std::string schemaName = kDefaultSchema);

    // Succeeds when a secret service answers and can keep a secret;
    // otherwise its error text.
    Status probe();

    Result<std::optional<std::string>> get(const std::string& name) override;
    Status set(const std::string& name, const std::string& secret) override;
    Status remove(const std::string& name) override;

private:
    std::string schemaName_;
    std::mutex mutex_;
};
#else
// The Windows Credential Manager (generic credentials, per user).
class WindowsCredentialStore : public CredentialStore {
public:
    Result<std::optional<std::string>> get(const std::string& name) override;
    Status set(const std::string& name, const std::string& secret) override;
    Status remove(const std::string& name) override;
};
#endif

// The system's secret store when one answers; otherwise a memory store for
// this run, announced by one warning in the log.
std::unique_ptr<CredentialStore> makeCredentialStore();

}  // namespace ef
