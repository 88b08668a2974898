/*
 * Plans and runs one synchronisation of the client folder with the site's manifest. update claims
 * the run through changeState. synchronise checks every manifest path, creates the synced folders
 * and lists the client folder into a PathSet. It then plans delete, download and update tasks with
 * side-effect-free functions, clears the sync stamp, runs the tasks while reporting percent
 * progress, and finally stores the manifest's updatedAt. Every state change goes through
 * changeState, which announces the matching events. PathSet, an open-addressing table of string
 * views, answers all membership tests while planning.
 */
#include "launcher/updater_service.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <exception>
#include <string_view>
#include <unordered_map>

#include "host/app/host_operations.hpp"
#include "host/app/log.hpp"
#include "host/app/shell_context.hpp"
#include "launcher/config.hpp"
#include "launcher/manifest_service.hpp"
#include "launcher/persistent_store.hpp"

namespace ef {
namespace {

constexpr const char* kAlreadyRunning = "Обновление клиента уже выполняется";
constexpr const char* kNoManifest = "Невозможно получить манифест";
constexpr const char* kNoServerPath = "Расположение файла на сервере не указано";
constexpr const char* kHashMismatch = "SHA-256 загруженного файла не совпадает с манифестом";

std::string downloadFailure(const std::string& serverPath, const std::string& reason) {
    return "При загрузке файла " + serverPath + " возникла ошибка: " + reason;
}

// Case-insensitive, so a digest in upper-case hex matches one in lower case. Texts of different
// lengths never match.
bool sameDigest(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// The server address is the OS-specific client address joined with the manifest's relative path.
// The hash comes from the manifest, for checking after the download.
SyncTask downloadOf(const LocalManifestFile& file, const std::string& clientAddress) {
    return {SyncTaskType::DOWNLOAD, file.localPath, joinPath({clientAddress, file.path}), file.hash};
}

}  // namespace

// Backslashes are turned into forward slashes first, so "a\..\b" is refused like "a/../b". A path
// is refused if it starts with '/', starts with a letter and a colon, holds a NUL, or has ".." as
// any whole segment. "a..b/c" passes; "a/../b" does not.
std::string refusalOf(const std::string& manifestPath) {
    const auto path = toForwardSlashes(manifestPath);
    bool refused = path.starts_with('/') || path.find('\0') != std::string::npos ||
                   (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':');
    // The loop runs up to and including size, so the last segment is checked too. An empty path
    // yields one empty segment and is not refused.
    for (std::size_t start = 0; !refused && start <= path.size();) {
        auto end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        refused = std::string_view(path).substr(start, end - start) == "..";
        start = end + 1;
    }
    return refused ? "Недопустимый путь в манифесте: " + manifestPath : std::string();
}

int progressPercent(std::size_t done, std::size_t total) {
    if (total == 0) return 0;
    // Divides before multiplying. For 2 of 3 this gives 66.66… and so 66; 3 of 3 gives exactly
    // 100.
    return static_cast<int>(std::floor(static_cast<double>(done) / static_cast<double>(total) * 100));
}

// The capacity is a power of two, at least 16 and at least twice the expected count: for 100 paths
// it is 256. The power of two lets find wrap with a mask, and twice the count keeps the table at
// most half full.
PathSet::PathSet(std::size_t expected) {
    std::size_t capacity = 16;
    while (capacity < expected * 2) capacity *= 2;
    slots_.resize(capacity);
}

// Linear probing. It returns the slot holding the path, or the first empty slot where the path
// would go. The loop ends because insert keeps at least half the slots empty, and the stored hash
// is compared first so that most string comparisons are skipped.
std::size_t PathSet::find(std::string_view path, std::size_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const auto& slot = slots_[i];
        if (!slot.data) return i;
        if (slot.hash == hash && std::string_view(slot.data, slot.length) == path) return i;
    }
}

// Doubles the table, or starts it at 16 slots. Entries move with their stored hashes, so no path
// is hashed again, and the views and values carry over unchanged.
void PathSet::grow() {
    std::vector<Slot> old(slots_.empty() ? 16 : slots_.size() * 2);
    old.swap(slots_);
    for (const auto& slot : old)
        if (slot.data) slots_[find(std::string_view(slot.data, slot.length), slot.hash)] = slot;
}

void PathSet::insert(std::string_view path, std::size_t value) {
    // Grows before probing so that the slot index refers to the table actually written. With size
    // 8 in 16 slots, the ninth insertion doubles the table to 32 slots first.
    if ((size_ + 1) * 2 > slots_.size()) grow();
    const auto hash = std::hash<std::string_view>{}(path);
    auto& slot = slots_[find(path, hash)];
    // Already present: the first value stays, so inserting "a" with 1 and then "a" with 2 leaves
    // valueOf("a") at 1.
    if (slot.data) return;
    // An empty path still needs a non-null marker.
    slot = {hash, path.data() ? path.data() : "", path.size(), value};
    ++size_;
}

bool PathSet::contains(std::string_view path) const {
    // find needs at least one slot, since with none its mask would wrap round; a
    // default-constructed set therefore answers no here directly.
    if (slots_.empty()) return false;
    return slots_[find(path, std::hash<std::string_view>{}(path))].data != nullptr;
}

std::optional<std::size_t> PathSet::valueOf(std::string_view path) const {
    if (slots_.empty()) return std::nullopt;
    const auto& slot = slots_[find(path, std::hash<std::string_view>{}(path))];
    if (!slot.data) return std::nullopt;
    return slot.value;
}

// The set views the strings of paths, so that vector must not change or die while the set is in
// use.
PathSet pathSet(const std::vector<std::string>& paths) {
    PathSet set(paths.size());
    for (const auto& path : paths) set.insert(path);
    return set;
}

std::vector<SyncTask> generateDeleteTasks(const std::vector<std::string>& syncedFolderPaths,
                                          const std::vector<std::string>& listing,
                                          const std::vector<LocalManifestFile>& files) {
    // Every manifest file path is kept; any listed entry outside this set is a stray candidate.
    PathSet manifestSet(files.size());
    for (const auto& file : files) manifestSet.insert(file.localPath);

    // Each folder path (without trailing slashes) to its first place in the manifest.
    std::unordered_map<std::string_view, std::size_t> folderIndex;
    for (std::size_t i = 0; i < syncedFolderPaths.size(); ++i) {
        std::string_view folder = syncedFolderPaths[i];
        while (folder.ends_with('/')) folder.remove_suffix(1);
        // try_emplace keeps the first index when the manifest names the same folder twice.
        folderIndex.try_emplace(folder, i);
    }

    std::vector<std::vector<const std::string*>> byFolder(syncedFolderPaths.size());
    for (const auto& entry : listing) {
        if (manifestSet.contains(entry)) continue;
        // The stray lies in every folder whose path, followed by "/", begins it.
        std::size_t first = syncedFolderPaths.size();
        // Tries every prefix that ends just before a '/'. For "/c/mods/x/y.jar" it looks up "",
        // "/c", "/c/mods" and "/c/mods/x", and keeps the smallest manifest index among the
        // prefixes that are synced folders.
        for (auto slash = entry.find('/'); slash != std::string::npos; slash = entry.find('/', slash + 1)) {
            const auto it = folderIndex.find(std::string_view(entry).substr(0, slash));
            if (it != folderIndex.end()) first = std::min(first, it->second);
        }
        // A stray that is in no synced folder gets no task and is left alone.
        if (first < byFolder.size()) byFolder[first].push_back(&entry);
    }

    std::vector<SyncTask> tasks;
    // Folders in manifest order, and strays in listing order within each folder.
    for (const auto& strays : byFolder)
        for (const auto* stray : strays) tasks.push_back({SyncTaskType::DELETE, *stray, {}, {}});
    return tasks;
}

std::vector<SyncTask> generateDownloadTasks(const std::vector<LocalManifestFile>& files,
                                            const PathSet& listed,
                                            const std::string& clientAddress) {
    std::vector<SyncTask> tasks;
    for (const auto& file : files)
        if (!listed.contains(file.localPath)) tasks.push_back(downloadOf(file, clientAddress));
    return tasks;
}

std::vector<std::string> presentFiles(const std::vector<LocalManifestFile>& files,
                                      const PathSet& listed) {
    std::vector<std::string> present;
    // At most the smaller of the two counts can be present.
    present.reserve(std::min(files.size(), listed.size()));
    for (const auto& file : files)
        if (listed.contains(file.localPath)) present.push_back(file.localPath);
    return present;
}

std::vector<SyncTask> generateUpdateTasks(const std::vector<LocalManifestFile>& files,
                                          const PathSet& listed,
                                          const std::map<std::string, std::string>& digests,
                                          const std::string& clientAddress) {
    // The host's map is ordered; a hash index keeps the lookups constant.
    std::vector<const std::string*> values;
    values.reserve(digests.size());
    PathSet index(digests.size());
    for (const auto& [path, digest] : digests) {
        // The set views the map's keys, which outlive index within this call. Each stored value is
        // the digest's position in values.
        index.insert(path, values.size());
        values.push_back(&digest);
    }
    std::vector<SyncTask> tasks;
    for (const auto& file : files) {
        if (!listed.contains(file.localPath)) continue;
        const auto at = index.valueOf(file.localPath);
        // A present file with no digest from the host, or with one that differs from the
        // manifest's hash, is downloaded again.
        if (!at || *values[*at] != file.hash) tasks.push_back(downloadOf(file, clientAddress));
    }
    return tasks;
}

UpdaterService::UpdaterService(HostOperations& host, ShellContext& shell, ManifestService& manifests,
                               PersistentStore& store, const LauncherConfig& config)
    : host_(host), shell_(shell), manifests_(manifests), store_(store), config_(config) {}

template <class Change>
void UpdaterService::changeState(Change change) {
    // announce_ is held across the change and both emits, so two threads cannot interleave their
    // announcements. It is recursive so that a subscriber changing the state again on the same
    // thread does not deadlock.
    std::lock_guard announce(announce_);
    State before;
    State after;
    {
        // mutex_ is released before emitting, so subscribers can call getState and the other
        // getters.
        std::lock_guard lock(mutex_);
        before = state_;
        change(state_);
        after = state_;
    }
    // updateStatusChanged goes out before stateChanged, and neither goes out when the change left
    // everything equal.
    if (after.updateStatus != before.updateStatus) updateStatusChanged.emit(after.updateStatus);
    if (after != before) stateChanged.emit(after);
}

void UpdaterService::setUpdateAvailable(bool value) {
    changeState([value](State& s) { s.updateAvailable = value; });
}

void UpdaterService::setUpdateStatus(int value) {
    changeState([value](State& s) { s.updateStatus = value; });
}

bool UpdaterService::updateAvailable() const { return getState().updateAvailable; }
bool UpdaterService::updateInProcess() const { return getState().updateInProcess; }
int UpdaterService::updateStatus() const { return getState().updateStatus; }

UpdaterService::State UpdaterService::getState() const {
    std::lock_guard lock(mutex_);
    return state_;
}

Result<bool> UpdaterService::checkUpdateAvailable() {
    const auto stamp = store_.get(config_.updatedAtStorageKey);
    const auto manifest = manifests_.getManifest();
    if (!manifest) return std::unexpected(manifest.error());
    // An absent stamp also counts as an available update.
    const bool available = !stamp || *stamp != manifest->updatedAt;
    setUpdateAvailable(available);
    return available;
}

Status UpdaterService::update() {
    bool started = false;
    // The check and the claim happen under one lock, so of two concurrent calls only one sees
    // updateInProcess false. Starting also resets the progress to 0.
    changeState([&started](State& s) {
        if (s.updateInProcess) return;
        s.updateInProcess = true;
        s.updateStatus = 0;
        started = true;
    });
    if (!started) return fail(kAlreadyRunning);

    bool reachedTasks = false;
    Status result;
    // An exception from the host or the planning becomes an ordinary failure, so the flag below is
    // always cleared.
    try {
        result = synchronise(reachedTasks);
    } catch (const std::exception& error) {
        result = fail(error.what());
    }
    changeState([](State& s) { s.updateInProcess = false; });
    // The availability is checked again only after the stamp was cleared, since only then can the
    // stored state differ from before. The result of this check is ignored.
    if (reachedTasks) (void)checkUpdateAvailable();
    if (!result) log::write("update: " + result.error());
    return result;
}

Status UpdaterService::synchronise(bool& reachedTasks) {
    const auto home = host_.GetHomePath();
    if (!home) return fail(home.error());
    // The client folder is the home path joined with the configured folder name; all local paths
    // below are built under it.
    const std::string root = joinPath({*home, config_.clientFolder});
    // A root that cannot be created shows up as a failed listing below.
    (void)host_.CreateDirectoryIfNotExists(root);

    const auto manifest = manifests_.getManifest();
    if (!manifest) return fail(kNoManifest);

    // Nothing is created or touched while any path could lead outside the client folder.
    for (const auto& folder : manifest->syncedFolders)
        if (auto refusal = refusalOf(folder); !refusal.empty()) return fail(refusal);
    for (const auto& file : manifest->files)
        if (auto refusal = refusalOf(file.path); !refusal.empty()) return fail(refusal);

    std::vector<std::string> folders;
    folders.reserve(manifest->syncedFolders.size());
    // Folder paths get the same forward-slash form as the listing, so that the prefix lookups in
    // generateDeleteTasks can match them.
    for (const auto& folder : manifest->syncedFolders) folders.push_back(toForwardSlashes(joinPath({root, folder})));
    for (const auto& folder : folders)
        if (auto created = host_.CreateDirectoryIfNotExists(folder); !created) return fail(created.error());

    std::vector<LocalManifestFile> files;
    files.reserve(manifest->files.size());
    for (const auto& file : manifest->files)
        files.push_back({file.path, file.hash, toForwardSlashes(joinPath({root, file.path}))});

    auto listing = host_.GetFiles(root);
    if (!listing) return fail(listing.error());
    for (auto& entry : *listing) entry = toForwardSlashes(entry);
    // listed views the strings of listing, so listing must stay unchanged from here on.
    const auto listed = pathSet(*listing);

    const auto osType = getOsType(shell_);
    if (!osType) return fail(osType.error());
    const auto clientAddress = withOsType(config_.clientUrl, *osType);

    // Tasks run in this order: deletes first, then downloads of missing files, then re-downloads
    // of changed files.
    auto tasks = generateDeleteTasks(folders, *listing, files);
    auto downloads = generateDownloadTasks(files, listed, clientAddress);
    // Only files already present are hashed; missing ones are downloaded anyway.
    const auto digests = host_.GetFilesSha256(presentFiles(files, listed));
    if (!digests) return fail(digests.error());
    auto updates = generateUpdateTasks(files, listed, *digests, clientAddress);
    tasks.insert(tasks.end(), std::make_move_iterator(downloads.begin()), std::make_move_iterator(downloads.end()));
    tasks.insert(tasks.end(), std::make_move_iterator(updates.begin()), std::make_move_iterator(updates.end()));

    // Without the empty stamp an interrupted run would pass for a completed one.
    if (auto stamped = setLastUpdateVersion(""); !stamped) return stamped;
    reachedTasks = true;
    // The first failing task ends the run. The stamp then stays empty, so checkUpdateAvailable
    // reports an update.
    if (auto done = processTasks(tasks); !done) return done;
    return setLastUpdateVersion(manifest->updatedAt);
}

Status UpdaterService::processTasks(const std::vector<SyncTask>& tasks) {
    std::size_t done = 0;
    for (const auto& task : tasks) {
        if (auto result = taskProcessing(task); !result) return result;
        ++done;
        // The progress is reported after each finished task: with 4 tasks it reads 25, 50, 75 and
        // then 100.
        setUpdateStatus(progressPercent(done, tasks.size()));
    }
    return {};
}

Status UpdaterService::taskProcessing(const SyncTask& task) {
    return task.type == SyncTaskType::DELETE ? deleteTask(task) : downloadTask(task);
}

Status UpdaterService::deleteTask(const SyncTask& task) {
    // A failed removal stops the run through processTasks.
    if (auto removed = host_.Remove(task.localPath); !removed) return fail(removed.error());
    return {};
}

// After the download the file is hashed again. If it does not match the manifest, or cannot be
// read, it is removed so that no unchecked file is left behind.
Status UpdaterService::downloadTask(const SyncTask& task) {
    if (task.serverPath.empty()) return fail(kNoServerPath);
    // The download makes missing folders itself; this only mirrors the layout early.
    (void)host_.CreateDirectoryIfNotExists(parentDir(task.localPath));
    if (auto downloaded = host_.DownloadFile(task.serverPath, task.localPath); !downloaded)
        return fail(downloadFailure(task.serverPath, downloaded.error()));
    const auto digest = host_.GetFileSha256(task.localPath);
    if (digest && sameDigest(*digest, task.hash)) return {};
    (void)host_.Remove(task.localPath);
    // The message names the server path and says either that the hashes differ or why hashing
    // failed.
    return fail(downloadFailure(task.serverPath, digest ? kHashMismatch : digest.error()));
}

// The same storage key is read by checkUpdateAvailable.
Status UpdaterService::setLastUpdateVersion(const std::string& stamp) {
    return store_.set(config_.updatedAtStorageKey, stamp);
}

}  // namespace ef
