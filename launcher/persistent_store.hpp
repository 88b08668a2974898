#pragma once
// The per-user key-value store of texts. A key never written reads as
// absent, which is distinct from the empty text.
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "host/app/result.hpp"

namespace ef {

class PersistentStore {
public:
    virtual ~PersistentStore() = default;
    virtual std::optional<std::string> get(const std::string& key) = 0;
    virtual Status set(const std::string& key, const std::string& value) = 0;
    virtual Status remove(const std::string& key) = 0;
};

// store.json in the profile folder: a JSON object of text keys and values,
// rewritten atomically (temporary file, flush, rename), owner-only. A file
// that does not parse is kept aside as store.json.bad-<time> and the store
// starts empty.
class FileStore : public PersistentStore {
public:
    explicit FileStore(std::filesystem::path file);
    std::optional<std::string> get(const std::string& key) override;
    Status set(const std::string& key, const std::string& value) override;
    Status remove(const std::string& key) override;

private:
    Status save();
    std::filesystem::path file_;
    std::mutex mutex_;
    std::map<std::string, std::string> values_;
};

class MemoryStore : public PersistentStore {
public:
    std::optional<std::string> get(const std::string& key) override;
    Status set(const std::string& key, const std::string& value) override;
    Status remove(const std::string& key) override;

private:
    std::mutex mutex_;
    std::map<std::string, std::string> values_;
};

// $XDG_CONFIG_HOME/<executable file name> (else ~/.config/...); on Windows
// %AppData%\<executable file name>.
std::filesystem::path profileFolder(std::string_view executableFileName);

}  // namespace ef
