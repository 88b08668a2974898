/*
 * Tests the client updater on three levels: the pure planning helpers (delete, download and update
 * tasks, path refusal, progress percentages), UpdaterService against in-memory fakes, and
 * UpdaterService end to end with a real HTTP server, folder and FileStore. FakeHost stands in for
 * the disk: its files map holds digests as file contents, site holds what downloads deliver,
 * failing injects errors and calls records every operation in order. The tests then check the
 * published status and state events, the stamp kept under kStampKey, the sequence of host calls
 * and the files that remain.
 */
#include "launcher/updater_service.hpp"

#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <set>

#include <openssl/evp.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/app/app.hpp"
#include "host/app/host_operations.hpp"
#include "host/app/shell_context.hpp"
#include "launcher/config.hpp"
#include "launcher/manifest_service.hpp"
#include "launcher/persistent_store.hpp"
#include "launcher/site_http.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_server.hpp"
#include "tests/support/platform_shell.hpp"

// <arpa/nameser_compat.h>, pulled in by the HTTP server, defines DELETE.
#undef DELETE

namespace ef {
namespace {

using test::PlatformShell;

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using State = UpdaterService::State;

// The store key for the last synced updatedAt. The tests expect it to be cleared to "" once a run
// fails after it has started changing files.
const std::string kStampKey = "emberfold.launcher.updatedAt";

// Builds expected tasks with the fields in the order type, path, url and hash; a delete task
// leaves url and hash empty.
SyncTask del(std::string path) { return {SyncTaskType::DELETE, std::move(path), {}, {}}; }
SyncTask get(std::string path, std::string url, std::string hash) {
    return {SyncTaskType::DOWNLOAD, std::move(path), std::move(url), std::move(hash)};
}

// ---------------------------------------------------------------- planning

std::vector<LocalManifestFile> localFiles(const std::string& root,
                                          std::vector<std::pair<std::string, std::string>> entries) {
    // Each local path is root + "/" + the manifest path, for example "/c" and "mods/a.jar" give
    // "/c/mods/a.jar".
    std::vector<LocalManifestFile> files;
    for (auto& [path, hash] : entries) files.push_back({path, hash, root + "/" + path});
    return files;
}

// Trace: only mods is synced, so c.jar is the only stray, while mods-old and config stay put.
// b.jar is missing from the listing and is downloaded. a.jar and options.txt are present, and only
// a.jar's digest, "other" against "ha", differs, so it alone gets an update task.
TEST(SyncPlanning, WorkedExample) {
    const std::string root = "/home/p/ef-minecraft", site = "https://s/client/linux";
    const auto files = localFiles(root, {{"mods/a.jar", "ha"}, {"mods/b.jar", "hb"}, {"options.txt", "ho"}});
    const std::vector<std::string> listing = {root + "/config/x.cfg", root + "/mods-old/d.jar",
                                              root + "/mods/a.jar", root + "/mods/c.jar", root + "/options.txt"};
    const auto listed = pathSet(listing);

    EXPECT_THAT(generateDeleteTasks({root + "/mods"}, listing, files), ElementsAre(del(root + "/mods/c.jar")));
    EXPECT_THAT(generateDownloadTasks(files, listed, site),
                ElementsAre(get(root + "/mods/b.jar", site + "/mods/b.jar", "hb")));
    EXPECT_THAT(presentFiles(files, listed), ElementsAre(root + "/mods/a.jar", root + "/options.txt"));
    const std::map<std::string, std::string> digests = {{root + "/mods/a.jar", "other"}, {root + "/options.txt", "ho"}};
    EXPECT_THAT(generateUpdateTasks(files, listed, digests, site),
                ElementsAre(get(root + "/mods/a.jar", site + "/mods/a.jar", "ha")));
}

// Folders match by whole path component, so mods-old, modsfile, usermods and the folder entry
// /mods itself are not strays. Deletions are grouped by folder in the order given and then by
// listing order. y.jar lies under both mods/sub/ and mods but appears only once. With no folders
// there is nothing to delete.
TEST(SyncPlanning, StraysOnlyInsideSyncedFoldersOncePerFile) {
    const std::string r = "/c";
    const auto files = localFiles(r, {{"mods/keep.jar", "h"}});
    const std::vector<std::string> listing = {
        r + "/mods-old/x.jar", r + "/mods/A.jar",     r + "/mods/keep.jar", r + "/mods/sub/deep/y.jar",
        r + "/mods/z.jar",     r + "/modsfile",       r + "/mods",          r + "/usermods/mine.jar",
        r + "/config/ef/c.cfg", r + "/config/other.cfg",
    };
    // Nested folders, the inner one first, and a trailing slash on one of them.
    const std::vector<std::string> folders = {r + "/mods/sub/", r + "/config/ef", r + "/mods"};
    EXPECT_THAT(generateDeleteTasks(folders, listing, files),
                ElementsAre(del(r + "/mods/sub/deep/y.jar"), del(r + "/config/ef/c.cfg"), del(r + "/mods/A.jar"),
                            del(r + "/mods/z.jar")));
    EXPECT_TRUE(generateDeleteTasks({}, listing, files).empty());
}

// Digests are compared case-sensitively, so "ABC" against "abc" re-downloads b, and c, which has
// no digest at all, is downloaded too. The URL is the site base, "/" and the manifest path.
TEST(SyncPlanning, DigestsAreComparedExactlyAndMissingDigestsRedownload) {
    const auto files = localFiles("/c", {{"a", "abc"}, {"b", "abc"}, {"c", "abc"}});
    const std::vector<std::string> listing = {"/c/a", "/c/b", "/c/c"};
    const auto listed = pathSet(listing);
    const std::map<std::string, std::string> digests = {{"/c/a", "abc"}, {"/c/b", "ABC"}};
    EXPECT_THAT(generateUpdateTasks(files, listed, digests, "u"),
                ElementsAre(get("/c/b", "u/b", "abc"), get("/c/c", "u/c", "abc")));
}

// Refused: parent-folder escapes, absolute and drive-letter paths, backslash forms, UNC shares and
// an embedded NUL. Accepted: dots that are not a whole ".." component, a "." component, a trailing
// slash, the empty string and "1:x", whose first character is not a letter.
TEST(SyncPlanning, PathRefusal) {
    const std::pair<std::string, bool> rows[] = {
        {"mods/a.jar", false}, {"a..b/c", false}, {"..a/b", false}, {"a/./b", false}, {"mods/", false},
        {"", false},           {"1:x", false},    {"../x.jar", true}, {"/x.jar", true},  {"D:/x.jar", true},
        {"d:x.jar", true},     {"a/../../x", true}, {"a/..", true},   {"..", true},      {"..\\x.jar", true},
        {"\\x.jar", true},     {"C:\\x.jar", true}, {"mods\\..\\..\\x", true}, {"\\\\host\\share\\x", true},
        {std::string("a\0/b", 4), true},
    };
    for (const auto& [path, refused] : rows) {
        const auto refusal = refusalOf(path);
        EXPECT_EQ(!refusal.empty(), refused) << path;
        if (refused) {
            // The message is a fixed prefix followed by the raw path.
            EXPECT_EQ(refusal, "Недопустимый путь в манифесте: " + path);
        }
    }
}

// Percentages are truncated: 1/3 gives 33 and 2/3 gives 66, while 4/7 = 57.14 gives 57. Zero of
// zero gives 0, with no division by zero.
TEST(SyncPlanning, ProgressFormula) {
    struct Row {
        std::size_t total;
        std::vector<int> seen;
    };
    const Row rows[] = {{1, {100}}, {3, {33, 66, 100}}, {7, {14, 28, 42, 57, 71, 85, 100}}};
    for (const auto& row : rows) {
        std::vector<int> seen;
        for (std::size_t done = 1; done <= row.total; ++done) seen.push_back(progressPercent(done, row.total));
        EXPECT_EQ(seen, row.seen) << row.total;
    }
    EXPECT_EQ(progressPercent(0, 0), 0);
    // Double precision, division first: 29/100*100 is just below 29.
    EXPECT_EQ(progressPercent(29, 100), 28);
}

// ---------------------------------------------------------------- service on a fake host

// Files live in memory; a file's "content" is its digest. Paths are kept in
// forward-slash form; listings come back in the platform's form.
class FakeHost : public HostOperations {
public:
    // A home without the ef-minecraft suffix; the tests expect the updater to append
    // "/ef-minecraft" to it.
    std::string home = "/home/p";
    // When set, GetFiles returns backslash paths, as a Windows host would.
    bool windows = false;
    std::map<std::string, std::string> files;       // forward-slash path -> digest
    std::map<std::string, std::string> site;        // address -> digest served
    std::map<std::string, std::string> failing;     // "Operation argument" -> error text
    std::vector<std::string> calls;                 // "Operation argument", in order
    // Called on every recorded operation, after it is recorded and before a failure is looked up.
    // It lets a test act in the middle of a run.
    std::function<void(const std::string& call)> during;

    Status CreateDirectoryIfNotExists(const std::string& path) override {
        if (auto error = enter("CreateDirectoryIfNotExists", path)) return fail(*error);
        return {};
    }
    // Looks the address up in site; an unknown address fails with 404 text. On success the served
    // digest becomes the file's content under its forward-slash path.
    Status DownloadFile(const std::string& url, const std::string& path) override {
        if (auto error = enter("DownloadFile", url)) return fail(*error);
        const auto served = site.find(url);
        if (served == site.end()) return fail("bad status: 404 Not Found");
        files[toForwardSlashes(path)] = served->second;
        return {};
    }
    void Exit() override {}
    Result<std::string> GetFileSha256(const std::string& path) override {
        if (auto error = enter("GetFileSha256", path)) return fail(*error);
        const auto it = files.find(toForwardSlashes(path));
        if (it == files.end()) return fail("open " + path + ": no such file");
        return it->second;
    }
    // The prefix gets a trailing "/", so listing "/c/mods" leaves out "/c/mods-old/...". Results
    // come in map order, which is sorted, and are converted to backslashes only after the prefix
    // match.
    Result<std::vector<std::string>> GetFiles(const std::string& folder) override {
        if (auto error = enter("GetFiles", folder)) return fail(*error);
        const auto prefix = toForwardSlashes(folder) + "/";
        std::vector<std::string> out;
        for (const auto& [path, digest] : files) {
            if (!path.starts_with(prefix)) continue;
            out.push_back(path);
            if (windows) std::ranges::replace(out.back(), '/', '\\');
        }
        return out;
    }
    // The call is recorded with the paths joined by commas. Each requested path must exist in
    // files, since at() throws for a missing key.
    Result<std::map<std::string, std::string>> GetFilesSha256(const std::vector<std::string>& paths) override {
        std::string joined;
        for (const auto& p : paths) joined += (joined.empty() ? "" : ",") + p;
        if (auto error = enter("GetFilesSha256", joined)) return fail(*error);
        std::map<std::string, std::string> out;
        for (const auto& p : paths) out[p] = files.at(toForwardSlashes(p));
        return out;
    }
    Result<std::string> GetHomePath() override {
        if (auto error = enter("GetHomePath", "")) return fail(*error);
        return home;
    }
    // These operations return fixed values and, unlike the others, do not go through enter, so
    // they never show up in calls and cannot be made to fail.
    Result<std::uint64_t> GetMaxMemory() override { return 0; }
    bool IsDirectoryExists(const std::string&) override { return true; }
    Status OpenFolder(const std::string&) override { return {}; }
    // Fails when the path is absent, so deleting the same file twice would surface as an error.
    Status Remove(const std::string& path) override {
        if (auto error = enter("Remove", path)) return fail(*error);
        if (files.erase(toForwardSlashes(path)) == 0) return fail("remove " + path + ": no such file");
        return {};
    }
    Status RemoveDir(const std::string&) override { return {}; }
    Result<std::int64_t> RunProcess(const std::string&, const std::string&, const std::vector<std::string>&) override {
        return 0;
    }
    Result<std::string> SelectFileDialog(const std::string&) override { return ""; }
    Result<std::string> SelectFolderDialog(const std::string&) override { return ""; }

    // Strips "Operation " from each matching call, so "Remove /x" gives "/x". The trailing space
    // keeps "GetFiles" from matching "GetFilesSha256" calls.
    std::vector<std::string> callsOf(const std::string& operation) const {
        std::vector<std::string> out;
        for (const auto& call : calls)
            if (call.starts_with(operation + " ")) out.push_back(call.substr(operation.size() + 1));
        return out;
    }

private:
    // An exact "Operation argument" entry in failing is checked before a bare operation name, so
    // one path can fail while the rest of that operation succeeds.
    std::optional<std::string> enter(const std::string& operation, const std::string& argument) {
        const auto call = operation + " " + argument;
        calls.push_back(call);
        if (during) during(call);
        if (auto it = failing.find(call); it != failing.end()) return it->second;
        if (auto it = failing.find(operation); it != failing.end()) return it->second;
        return std::nullopt;
    }
};

// Returns the preset manifest and counts calls. With no manifest set it fails the way a 404
// response would.
class FakeManifests : public ManifestService {
public:
    FakeManifests(SiteHttp& http, ShellContext& shell, const LauncherConfig& config)
        : ManifestService(http, shell, config) {}
    Result<Manifest> getManifest() override {
        ++calls;
        if (!manifest) return fail("Request failed with status code 404");
        return *manifest;
    }
    std::optional<Manifest> manifest;
    int calls = 0;
};

// Members are initialized in declaration order, so config, shell, http, host and store must all be
// declared before manifests and updater, which are built from them.
class UpdaterFake : public ::testing::Test {
protected:
    UpdaterFake() : manifests(http, shell, config), updater(host, shell, manifests, store, config) {
        updater.updateStatusChanged.connect([this](const int& v) { statuses.push_back(v); });
        updater.stateChanged.connect([this](const State& s) { states.push_back(s); });
    }

    // Three files, one stray in mods, one changed file.
    void standardClient() {
        Manifest m;
        m.updatedAt = "rev-2";
        m.syncedFolders = {"mods"};
        m.files = {{"mods/a.jar", "ha"}, {"mods/b.jar", "hb"}, {"options.txt", "ho"}};
        manifests.manifest = m;
        // a.jar is stale ("old" against "ha"), c.jar is a stray under mods, options.txt already
        // matches and b.jar is missing.
        host.files = {{root + "/mods/a.jar", "old"}, {root + "/mods/c.jar", "hc"}, {root + "/options.txt", "ho"}};
        host.site = {{url("mods/a.jar"), "ha"}, {url("mods/b.jar"), "hb"}, {url("options.txt"), "ho"}};
    }
    std::string url(const std::string& path) const { return "https://site.example/client/linux/" + path; }

    const LauncherConfig config = makeLauncherConfig("https://site.example");
    const std::string root = "/home/p/ef-minecraft";
    PlatformShell shell{"linux"};
    CurlSiteHttp http;
    FakeHost host;
    MemoryStore store;
    FakeManifests manifests;
    UpdaterService updater;
    std::vector<int> statuses;
    std::vector<State> states;
};

// The stamp rev-1 against the manifest's rev-2 makes an update available. Three tasks (delete c,
// download b, update a) give 33, 66 and 100. After 100 the two flags in State drop one at a time,
// while the progress stays at 100.
TEST_F(UpdaterFake, SuccessfulRunPublishesEveryStep) {
    standardClient();
    ASSERT_TRUE(store.set(kStampKey, "rev-1"));
    ASSERT_EQ(updater.checkUpdateAvailable(), true);
    // Drops the event the check published, so only the update's events are compared.
    states.clear();

    ASSERT_TRUE(updater.update());
    EXPECT_EQ(statuses, (std::vector<int>{33, 66, 100}));
    EXPECT_THAT(states, ElementsAre(State{true, true, 0}, State{true, true, 33}, State{true, true, 66},
                                    State{true, true, 100}, State{true, false, 100}, State{false, false, 100}));
    EXPECT_EQ(store.get(kStampKey), "rev-2");
    EXPECT_EQ(updater.getState(), (State{false, false, 100}));
    EXPECT_EQ(host.files, (std::map<std::string, std::string>{
                              {root + "/mods/a.jar", "ha"}, {root + "/mods/b.jar", "hb"}, {root + "/options.txt", "ho"}}));
    // One listing, one batch hash, then tasks in order: delete, missing, changed.
    EXPECT_THAT(host.callsOf("GetFiles"), ElementsAre(root));
    // Only files present both in the manifest and on disk are hashed. The stray c.jar and the
    // missing b.jar are not.
    EXPECT_THAT(host.callsOf("GetFilesSha256"), ElementsAre(root + "/mods/a.jar," + root + "/options.txt"));
    std::vector<std::string> work;
    for (const auto& call : host.calls)
        if (call.starts_with("Remove") || call.starts_with("DownloadFile")) work.push_back(call);
    EXPECT_THAT(work, ElementsAre("Remove " + root + "/mods/c.jar", "DownloadFile " + url("mods/b.jar"),
                                  "DownloadFile " + url("mods/a.jar")));
    EXPECT_EQ(manifests.calls, 3);  // check, update, re-check
}

// The Windows home keeps its backslashes and gets "/ef-minecraft" joined to it. The backslash
// listing is still matched against manifest paths: a.jar counts as current and x.jar as a stray,
// and it is removed under its forward-slash path.
TEST_F(UpdaterFake, WindowsHomeAndBackslashListingMatchTheManifest) {
    shell.platform = "windows";
    host.windows = true;
    host.home = "D:\\Users\\player";
    Manifest m;
    m.updatedAt = "r";
    m.syncedFolders = {"mods"};
    m.files = {{"mods/a.jar", "ha"}};
    manifests.manifest = m;
    host.files = {{"D:/Users/player/ef-minecraft/mods/a.jar", "ha"}, {"D:/Users/player/ef-minecraft/mods/x.jar", "hx"}};
    ASSERT_TRUE(updater.update());
    EXPECT_THAT(host.callsOf("GetFiles"), ElementsAre("D:\\Users\\player/ef-minecraft"));
    EXPECT_THAT(host.callsOf("CreateDirectoryIfNotExists"),
                ElementsAre("D:\\Users\\player/ef-minecraft", "D:/Users/player/ef-minecraft/mods"));
    EXPECT_THAT(host.callsOf("Remove"), ElementsAre("D:/Users/player/ef-minecraft/mods/x.jar"));
    EXPECT_TRUE(host.callsOf("DownloadFile").empty());
}

// Every row of the failure table: message, flags, stamp and what was done.
TEST_F(UpdaterFake, FailureTable) {
    struct Row {
        std::string name;
        std::function<void(FakeHost&, FakeManifests&)> arrange;
        std::string message;
        std::optional<std::string> stamp;
        bool rechecked;
        std::vector<std::string> downloads;
    };
    // Failures raised before any file changes keep the stamp at rev-1 and leave the flag unset.
    // Failures during the tasks clear the stamp, so the re-check sees rev-2 against "" and sets
    // the flag again.
    const std::string badPath = "../x.jar";
    const std::vector<Row> rows = {
        {"home", [](FakeHost& h, FakeManifests&) { h.failing["GetHomePath"] = "HOME is not defined"; },
         "HOME is not defined", "rev-1", false, {}},
        {"manifest", [](FakeHost&, FakeManifests& m) { m.manifest.reset(); },
         "Невозможно получить манифест", "rev-1", false, {}},
        {"refused", [&](FakeHost&, FakeManifests& m) { m.manifest->files.push_back({badPath, "hx"}); },
         "Недопустимый путь в манифесте: ../x.jar", "rev-1", false, {}},
        {"synced folder",
         [&](FakeHost& h, FakeManifests&) { h.failing["CreateDirectoryIfNotExists " + root + "/mods"] = "mkdir: denied"; },
         "mkdir: denied", "rev-1", false, {}},
        {"listing", [](FakeHost& h, FakeManifests&) { h.failing["GetFiles"] = "opendir: denied"; },
         "opendir: denied", "rev-1", false, {}},
        {"hashing", [](FakeHost& h, FakeManifests&) { h.failing["GetFilesSha256"] = "read: I/O error"; },
         "read: I/O error", "rev-1", false, {}},
        {"delete", [&](FakeHost& h, FakeManifests&) { h.failing["Remove " + root + "/mods/c.jar"] = "unlink: busy"; },
         "unlink: busy", "", true, {}},
        {"download", [&](FakeHost& h, FakeManifests&) { h.site.erase(url("mods/b.jar")); },
         "При загрузке файла " + url("mods/b.jar") + " возникла ошибка: bad status: 404 Not Found", "", true,
         {url("mods/b.jar")}},
        {"mismatch", [&](FakeHost& h, FakeManifests&) { h.site[url("mods/b.jar")] = "evil"; },
         "При загрузке файла " + url("mods/b.jar") + " возникла ошибка: SHA-256 загруженного файла не совпадает с манифестом",
         "", true, {url("mods/b.jar")}},
        {"verify unreadable",
         [&](FakeHost& h, FakeManifests&) { h.failing["GetFileSha256 " + root + "/mods/b.jar"] = "open: denied"; },
         "При загрузке файла " + url("mods/b.jar") + " возникла ошибка: open: denied", "", true, {url("mods/b.jar")}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row builds its own host, manifest and store, so one row's injected failure cannot
        // leak into the next.
        FakeHost h;
        h.files = {{root + "/mods/a.jar", "old"}, {root + "/mods/c.jar", "hc"}, {root + "/options.txt", "ho"}};
        h.site = {{url("mods/a.jar"), "ha"}, {url("mods/b.jar"), "hb"}, {url("options.txt"), "ho"}};
        FakeManifests m(http, shell, config);
        m.manifest = Manifest{"rev-2", {"mods"}, {{"mods/a.jar", "ha"}, {"mods/b.jar", "hb"}, {"options.txt", "ho"}},
                              {}, {}, {}, {}};
        MemoryStore s;
        ASSERT_TRUE(s.set(kStampKey, "rev-1"));
        UpdaterService u(h, shell, m, s, config);
        row.arrange(h, m);
        // Taken after arrange, so the comparison below checks only what update itself did.
        const auto before = h.files;

        const auto result = u.update();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), row.message);
        EXPECT_FALSE(u.updateInProcess());
        EXPECT_EQ(s.get(kStampKey), row.stamp);
        EXPECT_EQ(u.updateAvailable(), row.rechecked);  // the re-check sees rev-2 against the empty stamp
        EXPECT_EQ(h.callsOf("DownloadFile"), row.downloads);
        if (!row.rechecked) {
            EXPECT_EQ(h.files, before);
        }
        // A download whose digest is wrong or cannot be read is removed, not left on disk.
        if (row.name == "mismatch" || row.name == "verify unreadable") {
            EXPECT_FALSE(h.files.contains(root + "/mods/b.jar"));
        }
        // Only the client root has been created when the refusal happens, which shows paths are
        // checked before any synced folder is made.
        if (row.name == "refused") {
            EXPECT_THAT(h.callsOf("CreateDirectoryIfNotExists"), ElementsAre(root));
        }
    }
}

// Seven files, none of them local, with f4 missing on the site. f1 to f3 publish 14, 28 and 42.
// The fourth download fails, and the state keeps 42 with the stamp cleared.
TEST_F(UpdaterFake, FailureAtTaskKOfNKeepsTheLastProgress) {
    Manifest m;
    m.updatedAt = "rev-2";
    for (int i = 1; i <= 7; ++i) {
        const auto name = "f" + std::to_string(i);
        m.files.push_back({name, "h" + name});
        if (i != 4) host.site[url(name)] = "h" + name;
    }
    manifests.manifest = m;
    ASSERT_TRUE(store.set(kStampKey, "rev-1"));
    ASSERT_EQ(updater.checkUpdateAvailable(), true);
    const auto result = updater.update();
    ASSERT_FALSE(result);
    EXPECT_THAT(result.error(), HasSubstr(url("f4")));
    EXPECT_EQ(statuses, (std::vector<int>{14, 28, 42}));
    EXPECT_EQ(updater.getState(), (State{true, false, 42}));
    EXPECT_EQ(store.get(kStampKey), "");
    EXPECT_EQ(host.callsOf("DownloadFile").size(), 4u);
}

// The first run ends at 100. An empty manifest plans no tasks, resets progress to 0 and publishes
// that once. The next empty run starts with progress already at 0 and publishes nothing.
TEST_F(UpdaterFake, EmptyManifestRaisesTheStatusEventOnlyForARealReset) {
    Manifest one;
    one.updatedAt = "rev-1";
    one.files = {{"a", "ha"}};
    host.site[url("a")] = "ha";
    manifests.manifest = one;
    ASSERT_TRUE(updater.update());
    EXPECT_EQ(statuses, (std::vector<int>{100}));

    manifests.manifest = Manifest{"rev-2", {}, {}, {}, {}, {}, {}};
    ASSERT_TRUE(updater.update());
    EXPECT_EQ(statuses, (std::vector<int>{100, 0}));
    ASSERT_TRUE(updater.update());
    EXPECT_EQ(statuses, (std::vector<int>{100, 0}));
    EXPECT_EQ(store.get(kStampKey), "rev-2");
    EXPECT_EQ(updater.getState(), (State{false, false, 0}));
}

// An absent stamp means an update is available even when updatedAt is "". Otherwise the comparison
// is exact and case-sensitive, so "" against "" means no update.
TEST_F(UpdaterFake, CheckComparesTheStampExactly) {
    struct Row {
        std::optional<std::string> stamp;
        std::string updatedAt;
        bool available;
    };
    const Row rows[] = {{std::nullopt, "r1", true}, {std::nullopt, "", true}, {"r1", "r1", false},
                        {"r1", "R1", true},         {"", "r1", true},          {"", "", false}};
    for (const auto& row : rows) {
        MemoryStore s;
        if (row.stamp) {
            ASSERT_TRUE(s.set(kStampKey, *row.stamp));
        }
        FakeManifests m(http, shell, config);
        m.manifest = Manifest{row.updatedAt, {}, {}, {}, {}, {}, {}};
        UpdaterService u(host, shell, m, s, config);
        EXPECT_EQ(u.checkUpdateAvailable(), row.available) << row.stamp.value_or("(absent)") << " " << row.updatedAt;
        EXPECT_EQ(u.updateAvailable(), row.available);
    }
}

// A failed check returns the manifest error and leaves the flag from the earlier check. The only
// state event is the one from the first check.
TEST_F(UpdaterFake, FailedCheckKeepsTheFlag) {
    manifests.manifest = Manifest{"r1", {}, {}, {}, {}, {}, {}};
    ASSERT_EQ(updater.checkUpdateAvailable(), true);
    manifests.manifest.reset();
    const auto again = updater.checkUpdateAvailable();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "Request failed with status code 404");
    EXPECT_TRUE(updater.updateAvailable());
    EXPECT_EQ(states.size(), 1u);
}

// The hook fires once, at the first download, and tries update on the same thread and then on
// another thread, joining it while the outer run is still going. Both attempts are refused, and a
// single GetFiles call shows neither of them started any work.
TEST_F(UpdaterFake, ASecondUpdateIsRefusedWhileOneRuns) {
    standardClient();
    std::optional<Status> nested;
    std::optional<Status> fromThread;
    host.during = [&](const std::string& call) {
        if (nested || !call.starts_with("DownloadFile")) return;
        nested = updater.update();
        std::thread([&] { fromThread = updater.update(); }).join();
    };
    ASSERT_TRUE(updater.update());
    ASSERT_TRUE(nested && fromThread);
    EXPECT_EQ(nested->error(), "Обновление клиента уже выполняется");
    EXPECT_EQ(fromThread->error(), "Обновление клиента уже выполняется");
    EXPECT_EQ(host.callsOf("GetFiles").size(), 1u);
    EXPECT_FALSE(updater.updateInProcess());
}

// ---------------------------------------------------------------- real host, real site, real folder

namespace e2e {

// Same digest as in the token test, here written out one nibble at a time from a lookup table.
std::string sha256(const std::string& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < size; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

struct Published {
    std::string path;
    std::string content;
};

class SyncEndToEnd : public ::testing::Test {
protected:
    // Points HOME into a temporary folder and serves everything under /client/linux/. The manifest
    // comes from a settable status and body and is not recorded. Every other path is recorded in
    // requested and then served from served, or answered with 404.
    void SetUp() override {
        if (const char* h = std::getenv("HOME")) savedHome = h;
        ::setenv("HOME", home.str().c_str(), 1);
        site.server.Get("/client/linux/(.*)", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex);
            const std::string path = req.matches[1];
            if (path == "manifest.json") {
                res.status = manifestStatus;
                res.set_content(manifestBody, "application/json");
                return;
            }
            requested.push_back(path);
            // A one-shot abort: the entry is erased, so the next request for that path gets the
            // whole file. The provider announces the full size, writes half and returns false on
            // any later offset, which ends the response short.
            if (auto it = abortOnce.find(path); it != abortOnce.end()) {
                abortOnce.erase(it);
                const auto content = served.at(path);
                // Half the body, then the connection drops.
                res.set_content_provider(content.size(), "application/octet-stream",
                                         [content](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                             if (offset > 0) return false;
                                             sink.write(content.data(), content.size() / 2);
                                             return true;
                                         });
                return;
            }
            const auto it = served.find(path);
            if (it == served.end()) {
                res.status = 404;
                return;
            }
            res.set_content(it->second, "application/octet-stream");
        });
        site.server.set_keep_alive_timeout(1);
        site.start();
        config = makeLauncherConfig(site.url());
        store = std::make_unique<FileStore>(home / "profile" / "store.json");
        manifests = std::make_unique<ManifestService>(http, shell, config);
        // Here App is the real host behind the updater, where the fake tests used FakeHost.
        updater = std::make_unique<UpdaterService>(app, shell, *manifests, *store, config);
        updater->updateStatusChanged.connect([this](const int& v) { statuses.push_back(v); });
        app.startup(&shell);
    }

    // Restores HOME, or unsets it if it was unset before.
    void TearDown() override {
        site.stop();
        savedHome ? (void)::setenv("HOME", savedHome->c_str(), 1) : (void)::unsetenv("HOME");
    }

    // Replaces the whole published set under the lock: files from an earlier publish stop being
    // served, and each manifest hash is the SHA-256 of the served content.
    void publish(const std::string& updatedAt, const std::vector<std::string>& synced,
                 const std::vector<Published>& files) {
        nlohmann::json manifest = {{"updatedAt", updatedAt}, {"syncedFolders", synced}, {"files", nlohmann::json::array()}};
        std::lock_guard lock(mutex);
        served.clear();
        for (const auto& file : files) {
            manifest["files"].push_back({{"path", file.path}, {"hash", sha256(file.content)}});
            served[file.path] = file.content;
        }
        manifestBody = manifest.dump();
    }

    fs::path client(const std::string& rel = "") const { return home / "ef-minecraft" / rel; }
    void local(const std::string& rel, const std::string& content) const { home.write("ef-minecraft/" + rel, content); }
    std::string url(const std::string& rel) const { return site.url("/client/linux/" + rel); }
    // Returns the requests made so far and clears the list, so each check sees only the latest
    // run.
    std::vector<std::string> takeRequests() {
        std::lock_guard lock(mutex);
        return std::exchange(requested, {});
    }

    test::TempDir home;
    std::optional<std::string> savedHome;
    test::TestServer site;
    std::mutex mutex;
    std::string manifestBody = "{}";
    int manifestStatus = 200;
    std::map<std::string, std::string> served;
    std::set<std::string> abortOnce;
    std::vector<std::string> requested;

    HeadlessShell shell;
    App app;
    CurlSiteHttp http;
    LauncherConfig config;
    std::unique_ptr<FileStore> store;
    std::unique_ptr<ManifestService> manifests;
    std::unique_ptr<UpdaterService> updater;
    std::vector<int> statuses;
};

// Only b and a are fetched, the missing one before the changed one. options.txt matches, so its
// modification time stays the same. Nothing outside mods is touched, and the stamp is saved to the
// store file.
TEST_F(SyncEndToEnd, WorkedExample) {
    publish("2026-12-01", {"mods"}, {{"mods/a.jar", "new a"}, {"mods/b.jar", "b"}, {"options.txt", "opts"}});
    local("mods/a.jar", "old a");
    local("mods/c.jar", "c");
    local("mods-old/d.jar", "d");
    local("options.txt", "opts");
    local("config/x.cfg", "x");
    const auto optionsTime = fs::last_write_time(client("options.txt"));

    ASSERT_EQ(updater->checkUpdateAvailable(), true);
    const auto result = updater->update();
    ASSERT_TRUE(result) << result.error();

    EXPECT_EQ(takeRequests(), (std::vector<std::string>{"mods/b.jar", "mods/a.jar"}));
    EXPECT_EQ(statuses, (std::vector<int>{33, 66, 100}));
    EXPECT_FALSE(fs::exists(client("mods/c.jar")));
    EXPECT_EQ(test::readFile(client("mods/a.jar")), "new a");
    EXPECT_EQ(test::readFile(client("mods/b.jar")), "b");
    EXPECT_EQ(test::readFile(client("mods-old/d.jar")), "d");
    EXPECT_EQ(test::readFile(client("config/x.cfg")), "x");
    EXPECT_EQ(fs::last_write_time(client("options.txt")), optionsTime);
    EXPECT_EQ(store->get(kStampKey), "2026-12-01");
    EXPECT_EQ(updater->getState(), (State{false, false, 100}));
    // The stamp survives a restart.
    EXPECT_EQ(FileStore(home / "profile" / "store.json").get(kStampKey), "2026-12-01");
}

// With no client folder yet, files are fetched in manifest order and four tasks give 25, 50, 75
// and 100. Synced folders are created even when empty, nested folders are created for files, and
// an empty file is written.
TEST_F(SyncEndToEnd, FirstRunCreatesTheClientInManifestOrder) {
    publish("r1", {"mods", "config/ef", "resourcepacks"},
            {{"options.txt", "o"}, {"mods/z.jar", "z"}, {"libs/deep/a.jar", "a"}, {"empty.txt", ""}});
    ASSERT_FALSE(fs::exists(client()));
    const auto result = updater->update();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(takeRequests(), (std::vector<std::string>{"options.txt", "mods/z.jar", "libs/deep/a.jar", "empty.txt"}));
    EXPECT_EQ(statuses, (std::vector<int>{25, 50, 75, 100}));
    for (const auto* folder : {"mods", "config/ef", "resourcepacks"}) EXPECT_TRUE(fs::is_directory(client(folder)));
    EXPECT_EQ(test::readFile(client("libs/deep/a.jar")), "a");
    EXPECT_TRUE(fs::exists(client("empty.txt")));
    EXPECT_FALSE(fs::exists(client("usermods")));

    // In step: a second run plans nothing.
    statuses.clear();
    ASSERT_TRUE(updater->update());
    EXPECT_TRUE(takeRequests().empty());
    // With nothing planned, the reset from 100 to 0 is the only event.
    EXPECT_EQ(statuses, (std::vector<int>{0}));
}

// Matching is case-sensitive: A.jar does not count as a.jar, so A.jar is deleted and a.jar is
// downloaded. Read-only and nested strays are deleted too, while modsextra, a sibling folder, is
// left alone.
TEST_F(SyncEndToEnd, LetterCaseNestedFoldersAndReadOnlyStrays) {
    publish("r1", {"mods", "mods/extra"}, {{"mods/a.jar", "a"}, {"mods/extra/keep.jar", "k"}});
    local("mods/A.jar", "a");
    local("mods/extra/stray.jar", "s");
    local("mods/t.jar", "t");
    local("mods/ro.jar", "r");
    fs::permissions(client("mods/ro.jar"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    local("mods/extra/keep.jar", "k");
    local("modsextra/n.jar", "n");

    const auto result = updater->update();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(takeRequests(), (std::vector<std::string>{"mods/a.jar"}));
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(client()))
        if (entry.is_regular_file()) left.push_back(fs::relative(entry.path(), client()).string());
    std::ranges::sort(left);
    EXPECT_EQ(left, (std::vector<std::string>{"mods/a.jar", "mods/extra/keep.jar", "modsextra/n.jar"}));
    EXPECT_TRUE(fs::is_directory(client("mods/extra")));
}

// Each bad path is tried both as a file entry and as a synced folder. After every attempt nothing
// is created, deleted or requested, and the stamp stays r0.
TEST_F(SyncEndToEnd, RefusedPathsTouchNothing) {
    const std::string rows[] = {"../x.jar", "/x.jar", "D:/x.jar", "a/../../x", "..\\x.jar", "\\x.jar",
                                "C:\\x.jar", "mods\\..\\..\\x.jar"};
    for (const auto& bad : rows) {
        SCOPED_TRACE(bad);
        for (const bool asFolder : {false, true}) {
            // Rebuilds the client and the stamp for each attempt, so attempts cannot affect one
            // another.
            fs::remove_all(client());
            local("mods/stray.jar", "s");
            ASSERT_TRUE(store->set(kStampKey, "r0"));
            publish("r1", {"mods", "fresh"}, {{"ok.jar", "ok"}});
            {
                auto manifest = nlohmann::json::parse(manifestBody);
                if (asFolder)
                    manifest["syncedFolders"].push_back(bad);
                else
                    manifest["files"].push_back({{"path", bad}, {"hash", sha256("x")}});
                manifestBody = manifest.dump();
            }
            const auto result = updater->update();
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), "Недопустимый путь в манифесте: " + bad);
            EXPECT_TRUE(fs::exists(client("mods/stray.jar")));
            EXPECT_FALSE(fs::exists(client("fresh")));
            EXPECT_FALSE(fs::exists(client("ok.jar")));
            EXPECT_FALSE(fs::exists(home / "x.jar"));
            EXPECT_EQ(store->get(kStampKey), "r0");
            EXPECT_FALSE(updater->updateInProcess());
            EXPECT_TRUE(takeRequests().empty());
        }
    }
}

// An HTML page, an empty body, a 404 and a wrongly typed files entry all produce the same message
// and change nothing. A site that is down is treated the same way and leaves the state at its
// initial values.
TEST_F(SyncEndToEnd, UnusableManifestChangesNothing) {
    struct Row {
        int status;
        std::string body;
    };
    const Row rows[] = {{200, "<!doctype html><html><body>Сайт на обслуживании</body></html>"},
                        {200, ""},
                        {404, "{\"updatedAt\":\"r9\"}"},
                        {200, "{\"files\": \"everything\"}"}};
    local("mods/stray.jar", "s");
    ASSERT_TRUE(store->set(kStampKey, "r0"));
    for (const auto& row : rows) {
        manifestStatus = row.status;
        manifestBody = row.body;
        const auto result = updater->update();
        ASSERT_FALSE(result) << row.body;
        EXPECT_EQ(result.error(), "Невозможно получить манифест");
        EXPECT_TRUE(fs::exists(client("mods/stray.jar")));
        EXPECT_EQ(store->get(kStampKey), "r0");
        EXPECT_FALSE(updater->checkUpdateAvailable());
    }
    site.stop();
    const auto result = updater->update();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Невозможно получить манифест");
    EXPECT_EQ(store->get(kStampKey), "r0");
    EXPECT_EQ(updater->getState(), (State{false, false, 0}));
}

// After r1, a is already current, so r2 plans four downloads: b, c, d and e. The run first resets
// progress to 0, publishes 25 and 50, and then fails at d, so e is never fetched.
TEST_F(SyncEndToEnd, DownloadFailingAtTaskKOfN) {
    publish("r1", {}, {{"a", "1"}});
    ASSERT_TRUE(updater->update());
    ASSERT_FALSE(updater->updateAvailable());
    publish("r2", {}, {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}, {"e", "5"}});
    served.erase("d");
    statuses.clear();

    const auto result = updater->update();
    ASSERT_FALSE(result);
    EXPECT_THAT(result.error(), ::testing::StartsWith("При загрузке файла " + url("d") + " возникла ошибка: "));
    EXPECT_THAT(result.error(), HasSubstr("404"));
    EXPECT_EQ(statuses, (std::vector<int>{0, 25, 50}));
    EXPECT_EQ(updater->getState(), (State{true, false, 50}));
    EXPECT_EQ(store->get(kStampKey), "");
    EXPECT_FALSE(fs::exists(client("e")));
}

// The good file stays and the mismatching one is deleted; the cleared stamp makes an update
// available again.
TEST_F(SyncEndToEnd, ContentNotMatchingItsHashIsRemoved) {
    publish("r1", {}, {{"good", "g"}, {"bad", "expected"}});
    served["bad"] = "tampered";
    const auto result = updater->update();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "При загрузке файла " + url("bad") +
                                  " возникла ошибка: SHA-256 загруженного файла не совпадает с манифестом");
    EXPECT_FALSE(fs::exists(client("bad")));
    EXPECT_EQ(test::readFile(client("good")), "g");
    EXPECT_EQ(store->get(kStampKey), "");
    EXPECT_TRUE(updater->updateAvailable());
}

// Five 64 KiB files with different contents; f3 is cut off halfway once. The second run fetches
// only f3 to f5 because f1 and f2 already match, and all five files then have the right digests.
TEST_F(SyncEndToEnd, InterruptedRunIsFinishedByTheNext) {
    std::vector<Published> files;
    for (int i = 1; i <= 5; ++i) files.push_back({"mods/f" + std::to_string(i), std::string(64 * 1024, char('a' + i))});
    publish("r1", {"mods"}, files);
    abortOnce.insert("mods/f3");
    ASSERT_FALSE(updater->update());
    EXPECT_EQ(takeRequests(), (std::vector<std::string>{"mods/f1", "mods/f2", "mods/f3"}));
    EXPECT_EQ(store->get(kStampKey), "");
    EXPECT_EQ(updater->checkUpdateAvailable(), true);

    const auto again = updater->update();
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(takeRequests(), (std::vector<std::string>{"mods/f3", "mods/f4", "mods/f5"}));
    for (const auto& file : files) EXPECT_EQ(sha256(test::readFile(client(file.path))), sha256(file.content)) << file.path;
    EXPECT_EQ(store->get(kStampKey), "r1");
    EXPECT_FALSE(updater->updateAvailable());
}

// The store file is truncated JSON. A new FileStore on it still works, the update saves r1, and
// exactly one file starting with "store.json.bad-" is left next to it.
TEST_F(SyncEndToEnd, CorruptStoreFileStartsFreshAndSyncs) {
    home.write("profile/store.json", "{\"emberfold.launcher.updatedAt\": 12");
    store = std::make_unique<FileStore>(home / "profile" / "store.json");
    updater = std::make_unique<UpdaterService>(app, shell, *manifests, *store, config);
    publish("r1", {}, {{"a", "1"}});
    EXPECT_EQ(updater->checkUpdateAvailable(), true);
    ASSERT_TRUE(updater->update());
    EXPECT_EQ(FileStore(home / "profile" / "store.json").get(kStampKey), "r1");
    int setAside = 0;
    for (const auto& entry : fs::directory_iterator(home / "profile"))
        setAside += entry.path().filename().string().starts_with("store.json.bad-");
    EXPECT_EQ(setAside, 1);
}

}  // namespace e2e
}  // namespace
}  // namespace ef
