// The Secret Service store; the Windows build uses windows/credential_store_windows.cpp.
#ifndef _WIN32
#include <libsecret/secret.h>

#include "host/app/log.hpp"
#include "launcher/credential_store.hpp"

namespace ef {
namespace {

// One schema per store object: libsecret keeps only the pointer.
SecretSchema schemaFor(const std::string& name) {
    SecretSchema schema{};
    schema.name = name.c_str();
    schema.flags = SECRET_SCHEMA_NONE;
    schema.attributes[0] = {"key", SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema.attributes[1] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return schema;
}

std::string takeError(GError* error, const char* fallback) {
    std::string text = error && error->message ? error->message : fallback;
    if (error) g_error_free(error);
    return text;
}

}  // namespace

LibsecretStore::LibsecretStore(std::string schemaName) : schemaName_(std::move(schemaName)) {}

Status LibsecretStore::probe() {
    // A service may answer lookups yet be unable to keep anything (no
    // collection, locked with no one to unlock it), so store and clear a
    // harmless item.
    const std::string name = "emberfold.probe";
    if (auto answer = get(name); !answer) return fail(answer.error());
    if (auto stored = set(name, "probe"); !stored) return fail(stored.error());
    return remove(name);
}

Result<std::optional<std::string>> LibsecretStore::get(const std::string& name) {
    std::lock_guard lock(mutex_);
    SecretSchema schema = schemaFor(schemaName_);
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(&schema, nullptr, &error, "key", name.c_str(),
                                                static_cast<char*>(nullptr));
    if (error) {
        if (secret) secret_password_free(secret);
        return fail(takeError(error, "secret service lookup failed"));
    }
    if (!secret) return std::optional<std::string>{};
    std::optional<std::string> value{std::string(secret)};
    secret_password_free(secret);  // wipes the copy libsecret made
    return value;
}

Status LibsecretStore::set(const std::string& name, const std::string& secret) {
    std::lock_guard lock(mutex_);
    SecretSchema schema = schemaFor(schemaName_);
    GError* error = nullptr;
    std::string label = "Emberfold Launcher: " + name;
    gboolean ok = secret_password_store_sync(&schema, SECRET_COLLECTION_DEFAULT, label.c_str(),
                                             secret.c_str(), nullptr, &error, "key", name.c_str(),
                                             static_cast<char*>(nullptr));
    if (!ok || error) return fail(takeError(error, "secret service refused to store"));
    return {};
}

Status LibsecretStore::remove(const std::string& name) {
    std::lock_guard lock(mutex_);
    SecretSchema schema = schemaFor(schemaName_);
    GError* error = nullptr;
    // Answers false without an error when nothing was stored, which is fine.
    secret_password_clear_sync(&schema, nullptr, &error, "key", name.c_str(),
                               static_cast<char*>(nullptr));
    if (error) return fail(takeError(error, "secret service refused to remove"));
    return {};
}

std::unique_ptr<CredentialStore> makeCredentialStore() {
    auto system = std::make_unique<LibsecretStore>();
    auto answer = system->probe();
    if (answer) return system;
    log::write("warning: no secret service available (" + answer.error() +
               "); the session token is kept in memory for this run only");
    return std::make_unique<MemoryCredentialStore>();
}

}  // namespace ef
#endif
