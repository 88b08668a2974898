// The manifest generator, as a library and as the emberfold-manifest command.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/devsite/run_command.hpp"
#include "tests/support/temp_dir.hpp"
#include "tools/devsite/manifest_gen.hpp"

namespace {

using ef::devsite::buildManifest;
using ef::test::quoted;
using ef::test::readFile;
using ef::test::runCommand;
using nlohmann::json;
namespace fs = std::filesystem;

// SHA-256 of "a", of "b" and of the empty text.
const std::string kHashA = "ca978112ca1bbdcafac231b39a23dc4da786eff8147c4e72b9807785afee48bb";
const std::string kHashB = "3e23e8160039594a33894f6564e1b1348bbd7a0088d42c4acb73eeaed59c009d";
const std::string kHashEmpty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Input passed to the generator. Its known fields are expected back unchanged, %...% placeholders
// included. The "unrelated" field must be dropped.
const json kInput = {
    {"updatedAt", "rev-7"},
    {"syncedFolders", {"mods", "lib"}},
    {"javaPath", "runtime/bin/java"},
    {"launchParams", {"-Xmx%ram%M", "%customLaunchParams%", "-cp", "%libraries%", "Main"}},
    {"launchLibraries", {"%clientPath%/lib/x.jar"}},
    {"customLaunchParams", {"-Dfile.encoding=UTF-8"}},
    {"unrelated", 1},
};

// Each test gets a fresh client folder with six ordinary files plus manifest.json, which stands in
// the spot most tests use as the output path.
class ManifestTest : public ::testing::Test {
protected:
    ef::test::TempDir client;
    void SetUp() override {
        client.write("mods/b.jar", "b");
        client.write("mods/a.jar", "a");
        // lib/x.jar and config/deep/er/x.cfg hold the same text as mods/a.jar, so equal contents
        // must give equal hashes under different paths.
        client.write("lib/x.jar", "a");
        client.write("Options.txt", "");
        client.write("runtime/bin/java", "b");
        client.write("config/deep/er/x.cfg", "a");
        client.write("manifest.json", "old manifest");
    }
    // A fixed time point keeps the revision text reproducible when the input has no updatedAt.
    std::chrono::system_clock::time_point someTime() {
        return std::chrono::sys_days(std::chrono::year(2024) / 3 / 5) + std::chrono::hours(21) +
               std::chrono::minutes(30);
    }
};

// The file list must be sorted by path in byte order, so "Options.txt" comes first because
// uppercase sorts before lowercase. Nested files keep relative forward-slash paths at any depth,
// and manifest.json is left out because it is the output path.
TEST_F(ManifestTest, ListsEveryFileWithItsHashSortedAndTakesTheInputFields) {
    auto built = buildManifest(client.path(), kInput, client / "manifest.json", someTime());
    ASSERT_TRUE(built) << built.error();
    const auto& m = built->manifest;
    json expectedFiles = json::array({
        {{"path", "Options.txt"}, {"hash", kHashEmpty}},
        {{"path", "config/deep/er/x.cfg"}, {"hash", kHashA}},
        {{"path", "lib/x.jar"}, {"hash", kHashA}},
        {{"path", "mods/a.jar"}, {"hash", kHashA}},
        {{"path", "mods/b.jar"}, {"hash", kHashB}},
        {{"path", "runtime/bin/java"}, {"hash", kHashB}},
    });
    // Both sides are compared as json values.
    EXPECT_EQ(expectedFiles, json(m["files"]));
    EXPECT_EQ("rev-7", m["updatedAt"]);
    for (const char* name : {"syncedFolders", "javaPath", "launchParams", "launchLibraries", "customLaunchParams"})
        EXPECT_EQ(kInput[name], json(m[name])) << name;
    EXPECT_FALSE(m.contains("unrelated"));
    // This complete input, on a client without links, gives no warnings at all; the tests below
    // count theirs against this.
    EXPECT_TRUE(built->warnings.empty());
}

// Without updatedAt, the revision is the given time as UTC text with a trailing Z. Dropping
// launchParams and naming a java path absent from the client must still succeed, with exactly two
// warnings.
TEST_F(ManifestTest, MakesARevisionFromTheTimeAndWarnsAboutWhatIsMissing) {
    json input = kInput;
    input.erase("updatedAt");
    input.erase("launchParams");
    input["javaPath"] = "runtime/bin/javaw";
    auto built = buildManifest(client.path(), input, {}, someTime());
    ASSERT_TRUE(built) << built.error();
    EXPECT_EQ("2024-03-05T21:30:00Z", built->manifest["updatedAt"]);
    EXPECT_EQ(2u, built->warnings.size());
}

// Links to a folder and to a file outside the client must not be listed, and neither may the
// output file in a subfolder or the root manifest.json. The same input gave no warnings in the
// first test, so the two warnings expected here come from what this test adds.
TEST_F(ManifestTest, SkipsLinksAndItsOwnFile) {
    ef::test::TempDir outside;
    outside.write("private/key", "secret");
    fs::create_symlink(outside / "private", client / "mods/linked-dir");
    fs::create_symlink(outside / "private/key", client / "mods/linked-file");
    client.write("out/manifest.json", "x");
    auto built = buildManifest(client.path(), kInput, client / "out/manifest.json", someTime());
    ASSERT_TRUE(built) << built.error();
    for (const auto& file : built->manifest["files"]) {
        std::string path = file["path"];
        EXPECT_FALSE(path.starts_with("mods/linked")) << path;
        EXPECT_NE("manifest.json", path);
        EXPECT_NE("out/manifest.json", path);
    }
    EXPECT_EQ(2u, built->warnings.size());
}

// Every case holds one bad field, or is not an object at all, and must be refused. Synced folders
// must be plain relative forward-slash paths with no "..", leading or trailing slash, or drive
// prefix. javaPath must be a text without backslashes or a leading "./". The list fields and
// updatedAt must have the right json types.
TEST_F(ManifestTest, RefusesBadInput) {
    struct Case {
        const char* what;
        json input;
    } cases[] = {
        {"synced parent", {{"syncedFolders", {"../mods"}}}},
        {"synced absolute", {{"syncedFolders", {"/mods"}}}},
        {"synced trailing slash", {{"syncedFolders", {"mods/"}}}},
        {"synced drive", {{"syncedFolders", {"C:/mods"}}}},
        {"synced not texts", {{"syncedFolders", {1}}}},
        {"java backslash", {{"javaPath", "runtime\\bin\\java"}}},
        {"java dot", {{"javaPath", "./runtime/bin/java"}}},
        {"java number", {{"javaPath", 1}}},
        {"params object", {{"launchParams", json::object()}}},
        {"libraries mixed", {{"launchLibraries", {"a", nullptr}}}},
        {"revision number", {{"updatedAt", 5}}},
        {"not an object", json::array()},
    };
    for (const auto& c : cases) EXPECT_FALSE(buildManifest(client.path(), c.input, {}, someTime())) << c.what;

    // A client file whose name contains a backslash makes generation fail even with valid input,
    // as does a client folder that does not exist.
    client.write("mods/back\\slash.jar", "a");
    EXPECT_FALSE(buildManifest(client.path(), kInput, {}, someTime()));
    EXPECT_FALSE(buildManifest(client / "missing", kInput, {}, someTime()));
}

// Drives the real command. Exit 0 writes the manifest; exit 1 for unparsable, invalid or missing
// input leaves the earlier manifest in place; exit 2 covers an incomplete command line.
TEST_F(ManifestTest, CommandWritesTheManifestAndKeepsTheOldOneOnFailure) {
    ef::test::TempDir work;
    work.write("input.json", kInput.dump());
    const std::string command = EF_MANIFEST_BIN " --client " + quoted(client.str()) + " --out " +
                                quoted((client / "manifest.json").string()) + " --input ";
    ASSERT_EQ(0, runCommand(command + quoted((work / "input.json").string()) + " 2>/dev/null"));
    json written = json::parse(readFile(client / "manifest.json"));
    // Six entries: the old manifest.json is skipped because it is the --out path.
    EXPECT_EQ(6u, written["files"].size());
    EXPECT_EQ("rev-7", written["updatedAt"]);

    work.write("broken.json", "{not json");
    work.write("bad.json", R"({"syncedFolders":["../x"]})");
    for (const char* input : {"broken.json", "bad.json", "missing.json"})
        EXPECT_EQ(1, runCommand(command + quoted((work / input).string()) + " 2>/dev/null")) << input;
    // The manifest from the successful run must survive all three failed runs unchanged.
    EXPECT_EQ(written, json::parse(readFile(client / "manifest.json")));
    // No temporary file is left beside it.
    for (const auto& entry : fs::directory_iterator(client.path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with("manifest.json.")) << entry.path();
    // With --out and --input missing, the exit status is 2, distinct from the 1 given for bad
    // input.
    EXPECT_EQ(2, runCommand(EF_MANIFEST_BIN " --client x 2>/dev/null"));
}

}  // namespace
