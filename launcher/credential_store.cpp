/*
 * Keeps secrets in a map for the current process only. Every call takes the one mutex, so one
 * store can be shared between threads.
 */
#include "launcher/credential_store.hpp"

namespace ef {

Result<std::optional<std::string>> MemoryCredentialStore::get(const std::string& name) {
    std::lock_guard lock(mutex_);
    auto it = values_.find(name);
    if (it == values_.end()) return std::optional<std::string>{};
    return std::optional<std::string>{it->second};
}

Status MemoryCredentialStore::set(const std::string& name, const std::string& secret) {
    std::lock_guard lock(mutex_);
    // Overwrites any earlier secret under the same name.
    values_[name] = secret;
    return {};
}

Status MemoryCredentialStore::remove(const std::string& name) {
    std::lock_guard lock(mutex_);
    values_.erase(name);
    return {};
}

}  // namespace ef
