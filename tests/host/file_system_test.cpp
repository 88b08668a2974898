// The file-system operations, home, memory, dialogs and Exit on the real file system.
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "host/app/app.hpp"
#include "tests/host/as_other_user.hpp"
#include "tests/support/temp_dir.hpp"

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// Turns a Status into text that EXPECT_EQ can compare and print: "ok" on success, otherwise the
// error message.
std::string errorOf(const ef::Status& s) { return s ? "ok" : s.error(); }

// Each test gets a fresh App and its own temporary directory. dir supports operator/ for paths and
// str() for its own path. write() creates a file with the given content, making any parent folders
// the relative path names, and returns the file's path.
class FileSystem : public ::testing::Test {
protected:
    ef::App app;
    ef::test::TempDir dir;
};

// The checks show that the query follows symbolic links, so a link to a folder counts as a folder.
// A plain file, a missing path and the empty string all give false rather than an error.
TEST_F(FileSystem, IsDirectoryExists) {
    dir.write("file.txt", "x");
    fs::create_directory(dir / "folder");
    fs::create_directory_symlink(dir / "folder", dir / "link");
    EXPECT_TRUE(app.IsDirectoryExists(dir.str()));
    EXPECT_TRUE(app.IsDirectoryExists((dir / "folder").string()));
    EXPECT_TRUE(app.IsDirectoryExists((dir / "link").string()));  // followed
    EXPECT_FALSE(app.IsDirectoryExists((dir / "file.txt").string()));
    EXPECT_FALSE(app.IsDirectoryExists((dir / "missing").string()));
    EXPECT_FALSE(app.IsDirectoryExists(""));
}

TEST_F(FileSystem, CreateDirectoryIfNotExists) {
    // None of the three levels exists yet, so the call has to create every missing parent.
    auto deep = (dir / "a/b/c").string();
    // The call is repeated only to build the failure message. When the first call succeeds, the
    // repeat is never evaluated.
    ASSERT_TRUE(app.CreateDirectoryIfNotExists(deep)) << errorOf(app.CreateDirectoryIfNotExists(deep));
    EXPECT_TRUE(fs::is_directory(deep));
    EXPECT_TRUE(app.CreateDirectoryIfNotExists(deep));  // already there
    // A trailing slash names the same existing folder and is accepted too.
    EXPECT_TRUE(app.CreateDirectoryIfNotExists(deep + "/"));

    // New folders get 0777 less the umask.
    mode_t old = umask(027);
    auto masked = (dir / "masked").string();
    ASSERT_TRUE(app.CreateDirectoryIfNotExists(masked));
    umask(old);
    struct stat st {};
    ASSERT_EQ(stat(masked.c_str(), &st), 0);
    // With umask 027 the expected mode is 0777 & ~027 = 0750. Only the permission bits are
    // compared, not the file type bits.
    EXPECT_EQ(st.st_mode & 0777, 0750u);

    auto file = dir.write("file", "x").string();
    // A regular file in the way is reported under the file's own path.
    EXPECT_EQ(errorOf(app.CreateDirectoryIfNotExists(file)), "mkdir " + file + ": not a directory");
    // For file/sub, the error names the component that blocks creation, not the full requested
    // path.
    EXPECT_EQ(errorOf(app.CreateDirectoryIfNotExists(file + "/sub")), "mkdir " + file + ": not a directory");
    // The empty path fails with an empty name after "mkdir ".
    EXPECT_EQ(errorOf(app.CreateDirectoryIfNotExists("")), "mkdir : no such file or directory");
}

TEST_F(FileSystem, CreateDirectoryToleratesConcurrentCreators) {
    // Eight threads race to create the same four-level chain. The test requires zero failures, so
    // a thread must not report an error when another thread created one of the levels first.
    auto target = (dir / "x/y/z/w").string();
    std::vector<std::thread> threads;
    // Atomic because every thread increments it without a lock.
    std::atomic<int> failures{0};
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            if (!app.CreateDirectoryIfNotExists(target)) ++failures;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_TRUE(fs::is_directory(target));
}

// The expected order is byte order at each level. "B.txt" (0x42) comes before "a" (0x61), and "a"
// comes before "b.txt", so the contents of a are listed between them.
TEST_F(FileSystem, GetFilesListsDepthFirstInByteOrder) {
    dir.write("b.txt", "b");
    dir.write("c.txt", "c");
    dir.write("a/z.txt", "z");
    dir.write("B.txt", "B");  // upper case sorts before lower case
    // This nested empty folder yields no entry, so folders themselves are never listed, only files
    // and links.
    fs::create_directories(dir / "empty/inner");
    // The link to a is listed as an entry of its own and is not entered, so a/z.txt appears only
    // once.
    fs::create_directory_symlink(dir / "a", dir / "d-link");
    auto files = app.GetFiles(dir.str());
    ASSERT_TRUE(files) << files.error();
    const std::string r = dir.str();
    EXPECT_EQ(*files, (std::vector<std::string>{r + "/B.txt", r + "/a/z.txt", r + "/b.txt", r + "/c.txt",
                                                r + "/d-link"}));

    // The given folder is cleaned in what comes back.
    auto messy = app.GetFiles(r + "//a/./");
    // The doubled slash and "./" are removed, so the returned path starts with plain r.
    ASSERT_TRUE(messy);
    EXPECT_EQ(*messy, std::vector<std::string>{r + "/a/z.txt"});
}

TEST_F(FileSystem, GetFilesEdgeCases) {
    fs::create_directory(dir / "empty");
    // An empty folder gives an empty list, not an error.
    auto empty = app.GetFiles((dir / "empty").string());
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());

    // A file or a link is given back exactly as passed.
    dir.write("f.txt", "x");
    // When the path is not a folder, the doubled slash is kept as passed, unlike the folder case
    // above.
    std::string asPassed = dir.str() + "//f.txt";
    auto single = app.GetFiles(asPassed);
    ASSERT_TRUE(single);
    EXPECT_EQ(*single, std::vector<std::string>{asPassed});
    // A link to a folder is treated like a file: it comes back as one entry and is not walked.
    fs::create_directory_symlink(dir / "empty", dir / "link");
    auto link = app.GetFiles((dir / "link").string());
    ASSERT_TRUE(link);
    EXPECT_EQ(*link, std::vector<std::string>{(dir / "link").string()});

    auto missing = app.GetFiles((dir / "missing").string());
    ASSERT_FALSE(missing);
    // The missing path is reported from lstat, which does not follow links; this matches links
    // being returned rather than entered.
    EXPECT_EQ(missing.error(), "lstat " + (dir / "missing").string() + ": no such file or directory");
}

TEST_F(FileSystem, GetFilesFailsWholeOnAnUnreadableFolder) {
    // The test relies on running as root, so that the files written here are owned by root while
    // the lambda below runs as another user without those rights.
    EF_REQUIRE_ROOT();
    dir.write("open/a.txt", "a");
    dir.write("shut/b.txt", "b");
    // 0755 lets the other user enter and list the temporary directory, while shut at 0700 stays
    // closed to them.
    chmod(dir.str().c_str(), 0755);
    chmod((dir / "shut").c_str(), 0700);
    std::string root = dir.str();
    // The lambda's return value carries the outcome out of the other user's context. A fresh App
    // is built inside the lambda for that context.
    std::string out = ef::test::asOtherUser([&] {
        ef::App other;
        auto files = other.GetFiles(root);
        return files ? "listed " + std::to_string(files->size()) : files.error();
    });
    // The listing fails as a whole with the open error of the unreadable folder, even though
    // open/a.txt was readable.
    EXPECT_EQ(out, "open " + root + "/shut: permission denied");
}

TEST_F(FileSystem, Remove) {
    auto file = dir.write("f.txt", "x").string();
    // A read-only mode does not block unlinking, because removal depends on the permissions of the
    // containing folder.
    chmod(file.c_str(), 0444);
    EXPECT_TRUE(app.Remove(file));  // read-only goes too
    EXPECT_FALSE(fs::exists(file));

    fs::create_directory(dir / "empty");
    // Remove also deletes a folder, provided it is empty.
    EXPECT_TRUE(app.Remove((dir / "empty").string()));

    dir.write("full/x", "x");
    // A non-empty folder is refused rather than emptied.
    EXPECT_EQ(errorOf(app.Remove((dir / "full").string())),
              "remove " + (dir / "full").string() + ": directory not empty");
    // Removing the same file a second time reports it as missing.
    EXPECT_EQ(errorOf(app.Remove(file)), "remove " + file + ": no such file or directory");

    // A link goes, its target stays.
    fs::create_directory_symlink(dir / "full", dir / "link");
    EXPECT_TRUE(app.Remove((dir / "link").string()));
    EXPECT_TRUE(fs::exists(dir / "full/x"));
}

TEST_F(FileSystem, RemoveDir) {
    dir.write("tree/a/b/c.txt", "c");
    dir.write("tree/d.txt", "d");
    dir.write("outside/keep.txt", "keep");
    // This link inside the tree points outside it, so RemoveDir has to delete the link and leave
    // the outside files.
    fs::create_directory_symlink(dir / "outside", dir / "tree/a/link");
    EXPECT_TRUE(app.RemoveDir((dir / "tree").string()));
    EXPECT_FALSE(fs::exists(dir / "tree"));
    EXPECT_TRUE(fs::exists(dir / "outside/keep.txt"));  // not followed

    fs::create_directory_symlink(dir / "outside", dir / "link");
    // Even with trailing slashes on the link path, only the link is removed, not the folder it
    // points to.
    EXPECT_TRUE(app.RemoveDir((dir / "link").string() + "//"));
    EXPECT_FALSE(fs::exists(dir / "link"));
    EXPECT_TRUE(fs::exists(dir / "outside/keep.txt"));

    // A missing path and the empty string both count as success.
    EXPECT_TRUE(app.RemoveDir((dir / "missing").string()));
    EXPECT_TRUE(app.RemoveDir(""));
    auto file = dir.write("single", "x").string();
    // A plain file is removed as well.
    EXPECT_TRUE(app.RemoveDir(file));
    EXPECT_FALSE(fs::exists(file));

    // "." and a path ending in "/." are refused with an invalid-argument error before anything
    // under outside is touched.
    for (std::string bad : {std::string("."), (dir / "outside").string() + "/."}) {
        EXPECT_EQ(errorOf(app.RemoveDir(bad)), "remove " + bad + ": invalid argument");
    }
    EXPECT_TRUE(fs::exists(dir / "outside/keep.txt"));
}

TEST_F(FileSystem, RemoveDirCarriesOnAndReportsTheFirstFailure) {
    EF_REQUIRE_ROOT();
    dir.write("tree/locked/a.txt", "a");
    dir.write("tree/open/b.txt", "b");
    dir.write("tree/z.txt", "z");
    // These folders are opened to everyone so that the other user can delete inside them. locked
    // stays 0755, so its file cannot be unlinked by that user.
    chmod(dir.str().c_str(), 0777);
    chmod((dir / "tree").c_str(), 0777);
    chmod((dir / "tree/open").c_str(), 0777);
    chmod((dir / "tree/locked").c_str(), 0755);  // owned by root: nobody cannot empty it
    std::string tree = (dir / "tree").string();
    std::string out = ef::test::asOtherUser([&] {
        ef::App other;
        return errorOf(other.RemoveDir(tree));
    });
    // Only the first failure is reported, naming the full path of the file that could not go.
    EXPECT_EQ(out, "remove " + tree + "/locked/a.txt: permission denied");
    EXPECT_TRUE(fs::exists(dir / "tree/locked/a.txt"));
    // The failure inside locked does not stop the walk: the sibling folder and file are still
    // removed.
    EXPECT_FALSE(fs::exists(dir / "tree/open"));  // the rest went
    EXPECT_FALSE(fs::exists(dir / "tree/z.txt"));
}

// HOME is swapped and restored before any assertion runs, so a failing ASSERT cannot leave it
// changed for later tests.
TEST_F(FileSystem, HomeAndMemory) {
    const char* saved = getenv("HOME");
    // Copied into a std::string because the pointer returned by getenv can be invalidated by the
    // setenv calls that follow.
    std::string keep = saved ? saved : "";
    setenv("HOME", "/some/home/", 1);
    auto home = app.GetHomePath();
    // An empty HOME is treated as not defined.
    setenv("HOME", "", 1);
    auto none = app.GetHomePath();
    setenv("HOME", keep.c_str(), 1);
    ASSERT_TRUE(home);
    EXPECT_EQ(*home, "/some/home/");  // exactly as given
    ASSERT_FALSE(none);
    EXPECT_THAT(none.error(), HasSubstr("HOME is not defined"));

    auto memory = app.GetMaxMemory();
    ASSERT_TRUE(memory) << memory.error();
    // The expected total is physical pages times page size. Both are widened to 64 bits before
    // multiplying, so the product cannot overflow a long.
    long pages = sysconf(_SC_PHYS_PAGES);
    long pageSize = sysconf(_SC_PAGESIZE);
    std::uint64_t total = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
    EXPECT_EQ(*memory, total);
}

// Records what reaches the window instead of showing dialogs.
class RecordingShell : public ef::ShellContext {
public:
    // Fixed environment values, answered without any window.
    ef::EnvironmentInfo Environment() override { return {"production", "linux", "amd64"}; }
    void BrowserOpenURL(const std::string&) override {}
    // Counts Quit calls so that Exit can be checked.
    void Quit() override { ++quits; }
    ef::Result<std::string> ShowOpenFileDialog(const std::string& folder) override {
        // Each dialog call is logged with its arguments joined by "|" and answers whatever answer
        // currently holds.
        calls.push_back("open|" + folder);
        return answer;
    }
    ef::Result<std::string> ShowChooseFolderDialog(const std::string& title, const std::string& folder) override {
        calls.push_back("folder|" + title + "|" + folder);
        return answer;
    }
    std::vector<std::string> calls;
    // Defaults to a chosen path. Tests reset it to an empty string to mean cancel, or to a
    // failure.
    ef::Result<std::string> answer = std::string("/chosen");
    int quits = 0;
};

TEST_F(FileSystem, DialogsCheckTheFolderFirst) {
    auto cwd = fs::current_path().string();
    fs::create_directories(dir / "java/bin");
    fs::create_directory_symlink(dir / "java", dir / "java-link");
    // This App was never handed a shell through startup, so the file dialog fails with this
    // message.
    ef::App bare;
    EXPECT_EQ(bare.SelectFileDialog("").error(), "диалог недоступен: у лаунчера нет окна");

    RecordingShell shell;
    // startup hands the shell to the App, and from here dialogs go through it.
    app.startup(&shell);
    // An empty path and a bare file name have no folder part, so the dialog opens in the current
    // working directory, as the first two recorded calls show.
    EXPECT_EQ(app.SelectFileDialog(""), "/chosen");
    EXPECT_EQ(app.SelectFileDialog("java.exe"), "/chosen");
    EXPECT_EQ(app.SelectFileDialog((dir / "java/bin/java").string()), "/chosen");
    // The folder part is normalised: "bin/../bin//" collapses to java/bin.
    EXPECT_EQ(app.SelectFileDialog((dir / "java/bin/../bin//java").string()), "/chosen");
    std::string gone = (dir / "deleted").string();
    // A missing folder fails before the dialog is shown, so calls gets no entry for it.
    EXPECT_EQ(app.SelectFileDialog(gone + "/java").error(), "default directory '" + gone + "' does not exist");
    // A link is not taken as the folder.
    std::string viaLink = (dir / "java-link").string();
    EXPECT_EQ(app.SelectFileDialog(viaLink + "/java").error(),
              "default directory '" + viaLink + "' does not exist");
    // Exactly four entries, one per successful call above. The two failing calls recorded nothing.
    EXPECT_EQ(shell.calls, (std::vector<std::string>{"open|" + cwd, "open|" + cwd,
                                                     "open|" + (dir / "java/bin").string(),
                                                     "open|" + (dir / "java/bin").string()}));

    shell.calls.clear();
    // An empty answer means cancelled and comes back as "", not as an error.
    shell.answer = std::string();  // cancelled
    // Unlike the file dialog, an empty path here is passed on as an empty folder, with no
    // working-directory fallback. The title is fixed.
    EXPECT_EQ(app.SelectFolderDialog(""), "");
    EXPECT_EQ(app.SelectFolderDialog((dir / "java").string()), "");
    EXPECT_EQ(app.SelectFolderDialog(gone).error(), "default directory '" + gone + "' does not exist");
    const std::string title = "Выберите папку с установленной Java";
    EXPECT_EQ(shell.calls, (std::vector<std::string>{"folder|" + title + "|",
                                                     "folder|" + title + "|" + (dir / "java").string()}));

    shell.answer = ef::fail("dialog broke");
    // A failure from the shell is passed back with its text unchanged.
    EXPECT_EQ(app.SelectFolderDialog("").error(), "dialog broke");

    // Exit ends up as exactly one Quit on the shell.
    app.Exit();
    EXPECT_EQ(shell.quits, 1);
}

TEST_F(FileSystem, OpenFolderCreatesItAndStartsTheOpener) {
    // A stand-in opener on PATH that records its argument.
    std::string record = (dir / "opened").string();
    // The script writes to a .tmp file and then moves it into place, so the polling loop below
    // never reads a half-written record.
    auto opener = dir.write("bin/xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > " + record + ".tmp && /bin/mv " + record +
                                                ".tmp " + record + "\n");
    chmod(opener.c_str(), 0755);
    std::string savedPath = getenv("PATH");
    // PATH holds only the temporary bin folder, so xdg-open resolves to the script.
    setenv("PATH", (dir / "bin").c_str(), 1);
    std::string folder = (dir / "user/mods").string();
    // OpenFolder first creates the missing folder user/mods, then starts the opener with that
    // path.
    auto status = app.OpenFolder(folder);
    // With no opener on PATH the call must fail, and its error names xdg-open.
    setenv("PATH", "/nonexistent", 1);
    auto missing = app.OpenFolder(folder);
    setenv("PATH", savedPath.c_str(), 1);

    ASSERT_TRUE(status) << status.error();
    EXPECT_TRUE(fs::is_directory(folder));
    // The opener may still be running when OpenFolder returns, so the test polls for up to 500 ×
    // 10 ms = 5 s for the record.
    for (int i = 0; i < 500 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ef::test::readFile(record), folder);
    ASSERT_FALSE(missing);
    EXPECT_THAT(missing.error(), HasSubstr("xdg-open"));
}

}  // namespace
