#pragma once
// Keeps the client folder in step with the site's manifest: strays in synced
// folders deleted, missing and changed files downloaded and verified by
// SHA-256, progress in percent, and the revision of the last completed run
// kept as the sync stamp.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "host/app/result.hpp"
#include "launcher/signal.hpp"

namespace ef {

class HostOperations;
class ShellContext;
class ManifestService;
class PersistentStore;
struct LauncherConfig;
struct ManifestFile;

enum class SyncTaskType { DOWNLOAD = 0, DELETE = 1 };

struct SyncTask {
    SyncTaskType type = SyncTaskType::DOWNLOAD;
    std::string localPath;   // absolute, forward slashes
    std::string serverPath;  // DOWNLOAD only
    std::string hash;        // DOWNLOAD only

    bool operator==(const SyncTask&) const = default;
};

// A manifest file with its absolute local path in forward-slash form.
struct LocalManifestFile {
    std::string path;
    std::string hash;
    std::string localPath;
};

// A set of paths viewing texts that outlive it (the listing). Open
// addressing in one flat table: a lookup costs one hash of the path and
// usually one memory access, which keeps large clients cheap to plan.
class PathSet {
public:
    PathSet() = default;
    explicit PathSet(std::size_t expected);
    // The first insertion of a path keeps its value.
    void insert(std::string_view path, std::size_t value = 0);
    bool contains(std::string_view path) const;
    std::optional<std::size_t> valueOf(std::string_view path) const;
    std::size_t size() const { return size_; }

private:
    struct Slot {
        std::size_t hash = 0;
        const char* data = nullptr;  // null: empty slot
        std::size_t length = 0;
        std::size_t value = 0;
    };
    std::size_t find(std::string_view path, std::size_t hash) const;
    void grow();
    std::vector<Slot> slots_;
    std::size_t size_ = 0;
};
PathSet pathSet(const std::vector<std::string>& paths);

// Planning, free of side effects (the hashing of present files is passed in).
// Every membership test is a hash lookup, so planning grows linearly.
// One delete task per stray, placed under the first synced folder (in
// manifest order) that holds it, strays in listing order within a folder.
std::vector<SyncTask> generateDeleteTasks(const std::vector<std::string>& syncedFolderPaths,
                                          const std::vector<std::string>& listing,
                                          const std::vector<LocalManifestFile>& files);
std::vector<SyncTask> generateDownloadTasks(const std::vector<LocalManifestFile>& files,
                                            const PathSet& listed,
                                            const std::string& clientAddress);
// The files that are present, in manifest order: the ones to hash.
std::vector<std::string> presentFiles(const std::vector<LocalManifestFile>& files,
                                      const PathSet& listed);
std::vector<SyncTask> generateUpdateTasks(const std::vector<LocalManifestFile>& files,
                                          const PathSet& listed,
                                          const std::map<std::string, std::string>& digests,
                                          const std::string& clientAddress);

// Why a manifest path may not be used: absolute, drive-relative, climbing out
// with "..", or holding a NUL. Empty when the path is acceptable.
std::string refusalOf(const std::string& manifestPath);

// floor(done / total * 100) in double precision, in that order.
int progressPercent(std::size_t done, std::size_t total);

class UpdaterService {
public:
    struct State {
        bool updateAvailable = false;
        bool updateInProcess = false;
        int updateStatus = 0;
        bool operator==(const State&) const = default;
    };

    UpdaterService(HostOperations& host, ShellContext& shell, ManifestService& manifests,
                   PersistentStore& store, const LauncherConfig& config);

    // Compares the manifest's updatedAt with the sync stamp; a failed fetch
    // fails and leaves updateAvailable as it was.
    Result<bool> checkUpdateAvailable();
    // One synchronisation; refused while another runs.
    Status update();

    bool updateAvailable() const;
    bool updateInProcess() const;
    int updateStatus() const;
    State getState() const;

    // Raised only when the value changes.
    Signal<int> updateStatusChanged;
    // Raised whenever any of the three values changes, with all three.
    Signal<State> stateChanged;

private:
    template <class Change>
    void changeState(Change change);
    void setUpdateAvailable(bool value);
    void setUpdateStatus(int value);

    Status synchronise(bool& reachedTasks);
    Status processTasks(const std::vector<SyncTask>& tasks);
    Status taskProcessing(const SyncTask& task);
    Status deleteTask(const SyncTask& task);
    Status downloadTask(const SyncTask& task);
    Status setLastUpdateVersion(const std::string& stamp);

    HostOperations& host_;
    ShellContext& shell_;
    ManifestService& manifests_;
    PersistentStore& store_;
    const LauncherConfig& config_;

    mutable std::mutex mutex_;
    State state_;
    // Held while a change is made and announced, so that events leave in the
    // order of the changes even when two threads change the state.
    std::recursive_mutex announce_;
};

}  // namespace ef
