/*
 * Tests FileStore, a string key-value store kept on disk as one JSON object, along with
 * MemoryStore and profileFolder's path choice. The FileStore tests cover absent versus empty
 * values, owner-only permissions, and rewrites that leave no extra files. They also cover
 * unreadable files being moved aside under a "store.json.bad-" name, a failed write keeping the
 * old file and value, and refusal of text that is not UTF-8. The profileFolder test changes HOME
 * and XDG_CONFIG_HOME, then puts them back.
 */
#include "launcher/persistent_store.hpp"

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/temp_dir.hpp"

namespace ef {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::TempDir;

// Only the nine permission bits, for example 0700 for a directory that only its owner can use.
unsigned modeOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
}

// Files the store has moved aside; any name starting with "store.json.bad-" counts, whatever
// follows.
std::vector<fs::path> setAside(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with("store.json.bad-")) found.push_back(entry.path());
    return found;
}

TEST(FileStore, AbsentIsDistinctFromEmptyAndSurvivesARestart) {
    TempDir dir;
    // The profile directory does not exist yet, so the first write must create it.
    const auto file = dir / "profile" / "store.json";
    {
        FileStore store(file);
        EXPECT_EQ(store.get("k"), std::nullopt);
        ASSERT_TRUE(store.set("k", ""));
        ASSERT_TRUE(store.set("name", "Рыжий Лис"));
        ASSERT_TRUE(store.set("gone", "x"));
        ASSERT_TRUE(store.remove("gone"));
        // Removing a key that was never written still succeeds.
        ASSERT_TRUE(store.remove("never-written"));
        EXPECT_EQ(store.get("k"), "");
    }
    FileStore again(file);
    EXPECT_EQ(again.get("k"), "");
    EXPECT_EQ(again.get("name"), "Рыжий Лис");
    EXPECT_EQ(again.get("gone"), std::nullopt);
    // The file holds exactly the remaining keys as a flat object of strings; removed keys are gone
    // from disk, not stored as null.
    EXPECT_EQ(nlohmann::json::parse(readFile(file)),
              nlohmann::json({{"k", ""}, {"name", "Рыжий Лис"}}));
}

TEST(FileStore, OwnerOnlyAndNoTemporaryFilesLeft) {
    TempDir dir;
    const auto folder = dir / "new-profile";
    FileStore store(folder / "store.json");
    ASSERT_TRUE(store.set("a", "1"));
    ASSERT_TRUE(store.set("a", "2"));
    // Directory 0700 and file 0600, checked after two writes so that a rewrite keeps them.
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(folder / "store.json"), 0600u);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    // Only store.json is left after two writes, so no temporary or backup file remains.
    EXPECT_EQ(names, std::vector<std::string>{"store.json"});
}

TEST(FileStore, UnusableFilesAreSetAsideAndTheStoreStartsEmpty) {
    // Each row is unusable as a store: broken JSON, empty text, a non-object, a non-string member,
    // a null member, or bytes that are not valid UTF-8 inside a string.
    const std::string rows[] = {
        "{not json",
        "",
        "[\"a\"]",
        "\"text\"",
        R"({"a": "1", "b": 2})",
        R"({"a": null})",
        "{\"a\": \"\xff\xfe\"}",
    };
    for (const auto& content : rows) {
        TempDir dir;
        dir.write("store.json", content);
        FileStore store(dir / "store.json");
        EXPECT_EQ(store.get("a"), std::nullopt) << content;
        const auto kept = setAside(dir.path());
        // Exactly one set-aside copy, holding the original bytes unchanged.
        ASSERT_EQ(kept.size(), 1u) << content;
        EXPECT_EQ(readFile(kept[0]), content);
        // The next write makes a fresh, valid store.
        ASSERT_TRUE(store.set("c", "3"));
        EXPECT_EQ(FileStore(dir / "store.json").get("c"), "3");
        // Writing again does not create a second set-aside copy.
        EXPECT_EQ(setAside(dir.path()).size(), 1u);
    }
}

TEST(FileStore, FailedWriteKeepsThePreviousFileAndValue) {
    TempDir dir;
    const auto file = dir / "store.json";
    FileStore store(file);
    ASSERT_TRUE(store.set("a", "1"));
    const auto before = readFile(file);

    // A file size limit makes the write fail part way, as a full disk would.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // With SIGXFSZ ignored, going past the limit fails the write with an error instead of ending
    // the test process.
    const auto savedSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // 64 bytes is too small for a record holding the 1000-character value, so the write fails part
    // way.
    small.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto result = store.set("a", std::string(1000, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedSignal);

    ASSERT_FALSE(result);
    // The error message names the file.
    EXPECT_NE(result.error().find("store.json"), std::string::npos) << result.error();
    // Both the in-memory value and the file keep their old contents.
    EXPECT_EQ(store.get("a"), "1");
    EXPECT_EQ(readFile(file), before);
    EXPECT_EQ(FileStore(file).get("a"), "1");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"store.json"});
}

TEST(FileStore, TextThatIsNotUtf8IsRefusedNotWritten) {
    TempDir dir;
    FileStore store(dir / "store.json");
    ASSERT_TRUE(store.set("a", "ok"));
    // These bytes are not valid UTF-8, so the write is refused.
    EXPECT_FALSE(store.set("b", "\xc3("));
    EXPECT_EQ(store.get("b"), std::nullopt);
    // The refused write did not disturb what was already on disk.
    EXPECT_EQ(FileStore(dir / "store.json").get("a"), "ok");
}

TEST(MemoryStore, AbsentIsDistinctFromEmpty) {
    MemoryStore store;
    EXPECT_EQ(store.get("k"), std::nullopt);
    ASSERT_TRUE(store.set("k", ""));
    EXPECT_EQ(store.get("k"), "");
    ASSERT_TRUE(store.remove("k"));
    EXPECT_EQ(store.get("k"), std::nullopt);
}

TEST(ProfileFolder, FollowsXdgConfigHomeElseHome) {
    const char* savedXdg = std::getenv("XDG_CONFIG_HOME");
    const char* savedHome = std::getenv("HOME");
    // Copies are taken because getenv's pointers may not stay valid after setenv; they are
    // restored at the end.
    const std::string xdg = savedXdg ? savedXdg : "", home = savedHome ? savedHome : "";
    ::setenv("HOME", "/home/p", 1);
    ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
    EXPECT_EQ(profileFolder("emberfold-launcher"), fs::path("/cfg/emberfold-launcher"));
    ::setenv("XDG_CONFIG_HOME", "relative", 1);
    EXPECT_EQ(profileFolder("emberfold-launcher"), fs::path("/home/p/.config/emberfold-launcher"));
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(profileFolder("x.bin"), fs::path("/home/p/.config/x.bin"));
    // Each variable is put back, or unset if it was not set before.
    savedXdg ? ::setenv("XDG_CONFIG_HOME", xdg.c_str(), 1) : ::unsetenv("XDG_CONFIG_HOME");
    savedHome ? ::setenv("HOME", home.c_str(), 1) : ::unsetenv("HOME");
}

}  // namespace
}  // namespace ef
