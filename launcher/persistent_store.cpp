/*
 * Provides per-user key-value stores of texts. FileStore loads its JSON file once in the
 * constructor into a map guarded by a mutex. Every set or remove then rewrites the whole file
 * atomically and undoes the in-memory change if the write fails. MemoryStore offers the same
 * interface with no file, and its writes never fail. profileFolder chooses the folder that holds
 * the per-user files.
 */
#include "launcher/persistent_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "host/app/log.hpp"

namespace ef {
namespace fs = std::filesystem;

namespace {

// Formats "<what> <path>: <strerror text>" from an errno value.
std::string systemError(const std::string& what, const fs::path& path, int error) {
    return what + " " + path.string() + ": " + std::strerror(error);
}

// Local time to the second, in YYYYMMDD-HHMMSS form, used as the suffix for set-aside files.
std::string timeStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

// Keeps an unreadable store for inspection instead of overwriting it.
void setAside(const fs::path& file) {
    const auto base = file.string() + ".bad-" + timeStamp();
    fs::path target = base;
    std::error_code ec;
    // If the name is taken, "-1", "-2" and so on are appended until a free name turns up, so two
    // bad files in the same second never collide.
    for (int n = 1; fs::exists(target, ec); ++n) target = base + "-" + std::to_string(n);
    // If the rename fails, the bad file stays in place; the store still starts empty, and the next
    // save overwrites it.
    fs::rename(file, target, ec);
    if (ec)
        log::write("store: cannot set aside " + file.string() + ": " + ec.message());
    else
        log::write("store: " + file.string() + " is not a valid store; kept as " +
                   target.string() + ", starting empty");
}

// ::write may write fewer bytes than asked, so the loop continues from the offset reached. EINTR
// is retried, and any other error stops with a failure naming the path.
Status writeAll(int fd, const std::string& data, const fs::path& path) {
    std::size_t written = 0;
    while (written < data.size()) {
        const auto n = ::write(fd, data.data() + written, data.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(systemError("write", path, errno));
        }
        written += static_cast<std::size_t>(n);
    }
    return {};
}

// Temporary file in the same folder, flushed to disk, then renamed over the
// target, so a reader sees either the old or the new store, never a mix.
Status replaceFile(const fs::path& file, const std::string& data) {
    const auto folder = file.parent_path();
    if (!folder.empty()) {
        std::error_code ec;
        // Only a folder created here is set to owner-only permissions; an existing folder keeps
        // its own. A failure to set permissions is ignored.
        if (!fs::is_directory(folder, ec)) {
            fs::create_directories(folder, ec);
            if (ec) return fail("create " + folder.string() + ": " + ec.message());
            fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
        }
    }
    // The process id plus a per-process counter keeps temporary names distinct across threads and
    // processes. O_EXCL refuses to reuse a leftover file.
    static std::atomic<unsigned> counter{0};
    const fs::path temp = file.string() + ".tmp-" + std::to_string(::getpid()) + "-" +
                          std::to_string(counter.fetch_add(1));
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return fail(systemError("open", temp, errno));
    auto status = writeAll(fd, data, temp);
    // Data is flushed before the rename, so the new name never points at contents that are not yet
    // on disk.
    if (status && ::fsync(fd) != 0) status = fail(systemError("fsync", temp, errno));
    // A close failure is reported only when every earlier step succeeded, so the first error is
    // the one returned.
    if (::close(fd) != 0 && status) status = fail(systemError("close", temp, errno));
    if (status && ::rename(temp.c_str(), file.c_str()) != 0)
        status = fail(systemError("rename", file, errno));
    // On any failure the temporary file is removed and the target is left as it was.
    if (!status) {
        ::unlink(temp.c_str());
        return status;
    }
    // fsync on the folder persists the rename itself; failures here are ignored because the new
    // file is already in place.
    if (!folder.empty()) {
        const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }
    return {};
}

}  // namespace

// A missing file means an empty store with no log entry. An unopenable file is logged and left in
// place. A file that is not an object of strings is set aside.
FileStore::FileStore(fs::path file) : file_(std::move(file)) {
    std::error_code ec;
    if (!fs::exists(file_, ec)) return;
    std::ifstream in(file_, std::ios::binary);
    if (!in) {
        log::write("store: cannot read " + file_.string() + ", starting empty");
        return;
    }
    std::ostringstream text;
    text << in.rdbuf();
    in.close();
    const auto parsed = nlohmann::json::parse(text.str(), nullptr, false);
    // A single non-string value invalidates the whole file, not just that key, and the partly
    // filled map is cleared at the check below.
    bool valid = parsed.is_object();
    if (valid) {
        for (const auto& [key, value] : parsed.items()) {
            if (!value.is_string()) {
                valid = false;
                break;
            }
            values_[key] = value.get<std::string>();
        }
    }
    if (!valid) {
        values_.clear();
        setAside(file_);
    }
}

std::optional<std::string> FileStore::get(const std::string& key) {
    std::lock_guard lock(mutex_);
    const auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

Status FileStore::set(const std::string& key, const std::string& value) {
    std::lock_guard lock(mutex_);
    // The previous value is captured before overwriting, so a failed save can restore it, or erase
    // the key if it was new.
    const auto previous = values_.find(key) == values_.end()
                              ? std::optional<std::string>()
                              : std::optional<std::string>(values_[key]);
    values_[key] = value;
    // The save runs under the lock, so concurrent writers are serialised and the file follows the
    // same order as memory.
    auto status = save();
    if (!status) {
        // Memory follows the file: what failed to persist is not kept.
        if (previous)
            values_[key] = *previous;
        else
            values_.erase(key);
    }
    return status;
}

Status FileStore::remove(const std::string& key) {
    std::lock_guard lock(mutex_);
    const auto it = values_.find(key);
    // Removing an absent key succeeds without touching the file.
    if (it == values_.end()) return {};
    auto previous = it->second;
    values_.erase(it);
    auto status = save();
    if (!status) values_[key] = std::move(previous);
    return status;
}

// Serialises the whole map on every call. nlohmann's dump throws on invalid UTF-8, which becomes a
// failure that the caller turns into a rollback.
Status FileStore::save() {
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, value] : values_) object[key] = value;
    std::string text;
    try {
        text = object.dump();
    } catch (const nlohmann::json::exception&) {
        return fail("Хранилище принимает только текст в UTF-8");
    }
    return replaceFile(file_, text);
}

// Same locking and lookup as FileStore, with nothing persisted.
std::optional<std::string> MemoryStore::get(const std::string& key) {
    std::lock_guard lock(mutex_);
    const auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

Status MemoryStore::set(const std::string& key, const std::string& value) {
    std::lock_guard lock(mutex_);
    values_[key] = value;
    return {};
}

Status MemoryStore::remove(const std::string& key) {
    std::lock_guard lock(mutex_);
    values_.erase(key);
    return {};
}

fs::path profileFolder(std::string_view executableFileName) {
#ifdef _WIN32
    const char* appData = std::getenv("AppData");
    // An unset or empty AppData falls back to the current folder.
    fs::path base = appData && *appData ? fs::path(appData) : fs::path(".");
    return base / std::string(executableFileName);
#else
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is invalid and ignored, as the base directory rules say.
    if (xdg && *xdg == '/') return fs::path(xdg) / std::string(executableFileName);
    const char* home = std::getenv("HOME");
    fs::path base = home && *home ? fs::path(home) : fs::path(".");
    return base / ".config" / std::string(executableFileName);
#endif
}

}  // namespace ef
