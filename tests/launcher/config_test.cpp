/*
 * Checks the launcher configuration and the small path and platform helpers that come with it.
 * makeLauncherConfig builds each address by appending a fixed path to the base URL and fills in
 * fixed storage keys and folder names, while launcherConfig returns one shared record built from
 * the build setting. The path helpers are plain string operations that keep segments exactly as
 * given, and the platform helpers ask the shell for the OS type on every call and put it into
 * ${osType} templates.
 */
#include "launcher/config.hpp"

#include <gtest/gtest.h>

#include "host/app/shell_context.hpp"
#include "tests/support/platform_shell.hpp"

namespace ef {
namespace {

using test::PlatformShell;

TEST(LauncherConfig, EveryAddressFollowsTheBase) {
    const auto c = makeLauncherConfig("https://site.example");
    // The manifest and client addresses keep the ${osType} placeholder, which withOsType fills in
    // later.
    const std::pair<std::string, std::string> rows[] = {
        {c.version, "1.0.0"},
        {c.websiteUrl, "https://site.example"},
        {c.newsApi, "https://site.example/api/news"},
        {c.manifestUrl, "https://site.example/client/${osType}/manifest.json"},
        {c.clientUrl, "https://site.example/client/${osType}"},
        {c.settingsStorageKey, "emberfold.launcher.settings"},
        {c.updatedAtStorageKey, "emberfold.launcher.updatedAt"},
        {c.clientFolder, "ef-minecraft"},
        {c.userModsFolder, "usermods"},
        {c.userTokenStorageKey, "emberfold.launcher.userToken"},
        {c.userNicknameStorageKey, "emberfold.launcher.userNickname"},
        {c.getUserTokenApi, "https://site.example/api/get-user-token"},
        {c.getUserAvatarApi, "https://site.example/api/get-user-avatar"},
        {c.getActualLauncherVersion, "https://site.example/launcher/version"},
        {c.getLauncherDownloadLink.linux, "https://site.example/launcher/ef-launcher"},
        {c.getLauncherDownloadLink.windows, "https://site.example/launcher/ef-launcher.exe"},
        {c.checkAuthorizationByTokenApi, "https://site.example/api/check-authorization-by-token"},
        {c.registerUrl, "https://site.example/register"},
        {c.defaultLaunchParamsStorageKey, "emberfold.launcher.defaultLaunchParams"},
        {c.defaultJavaPathStorageKey, "emberfold.launcher.defaultJavaPath"},
        {c.defaultLaunchLibrariesStorageKey, "emberfold.launcher.defaultLaunchLibraries"},
    };
    for (const auto& [actual, expected] : rows) EXPECT_EQ(actual, expected);
}

TEST(LauncherConfig, BuildRecordUsesTheBuildSetting) {
    // The built record has a non-empty base with no trailing slash, so each appended path gets
    // exactly one slash, and every call returns the same object.
    const auto& c = launcherConfig();
    EXPECT_FALSE(c.websiteUrl.empty());
    EXPECT_FALSE(c.websiteUrl.ends_with('/'));
    EXPECT_EQ(c.newsApi, c.websiteUrl + "/api/news");
    EXPECT_EQ(&c, &launcherConfig());
}

TEST(PathFunctions, ToForwardSlashes) {
    // Each backslash becomes a forward slash one for one; nothing is collapsed or resolved.
    const std::pair<std::string, std::string> rows[] = {
        {"a/b/c", "a/b/c"},
        {"C:\\Users\\p/ef-minecraft\\mods", "C:/Users/p/ef-minecraft/mods"},
        {"\\\\srv\\\\x\\..\\.", "//srv//x/../."},
        {"", ""},
    };
    for (const auto& [in, out] : rows) EXPECT_EQ(toForwardSlashes(in), out) << in;
}

TEST(PathFunctions, JoinPathKeepsEverySegmentAsItIs) {
    // Segments are joined with a single / and never trimmed, so a trailing / or an empty segment
    // produces a double, trailing or leading slash.
    EXPECT_EQ(joinPath({"a/", "b"}), "a//b");
    EXPECT_EQ(joinPath({"a", ""}), "a/");
    EXPECT_EQ(joinPath({"", "a"}), "/a");
    EXPECT_EQ(joinPath({"C:\\Users\\p", "ef-minecraft"}), "C:\\Users\\p/ef-minecraft");
    EXPECT_EQ(joinPath({"only"}), "only");
    EXPECT_EQ(joinPath({"a", "b\\c", "..", "d"}), "a/b\\c/../d");
    EXPECT_EQ(joinPath({}), "");
}

TEST(PathFunctions, ParentDirTakesTheLaterSeparator) {
    // The cut is made at whichever separator comes last, / or \; a name at the root or with no
    // separator gives the empty string, and a trailing separator removes only itself.
    const std::pair<std::string, std::string> rows[] = {
        {"x/y\\z.jar", "x/y"},
        {"x\\y/z.jar", "x\\y"},
        {"z.jar", ""},
        {"/z.jar", ""},
        {"\\z.jar", ""},
        {"a/b/", "a/b"},
        {"", ""},
    };
    for (const auto& [in, out] : rows) EXPECT_EQ(parentDir(in), out) << in;
}

TEST(PathFunctions, BytesToMegabytesRoundsDown) {
    // Integer division by 1048576 rounds down, so 3 GiB plus 5 bytes gives 3072, and UINT64_MAX
    // does not overflow.
    const std::pair<std::uint64_t, std::uint64_t> rows[] = {
        {0, 0}, {1024 * 1024 - 1, 0}, {1024 * 1024, 1}, {3ull * 1024 * 1024 * 1024 + 5, 3072},
        {UINT64_MAX, UINT64_MAX / 1024 / 1024},
    };
    for (const auto& [in, out] : rows) EXPECT_EQ(bytesToMegabytes(in), out) << in;
}

TEST(Platform, OsTypeAsksTheShellEveryTime) {
    // environmentCalls counts the shell queries, so a count of 2 shows the answer is not cached.
    PlatformShell shell("windows");
    EXPECT_EQ(getOsType(shell), "windows");
    shell.platform = "linux";
    EXPECT_EQ(getOsType(shell), "linux");
    EXPECT_EQ(shell.environmentCalls, 2);
}

TEST(Platform, WithOsTypeReplacesTheFirstPlaceholderOnly) {
    // Only the first ${osType} is replaced, and the value is inserted exactly as given, spaces
    // included.
    const auto c = makeLauncherConfig("https://site.example");
    EXPECT_EQ(withOsType(c.clientUrl, "windows"), "https://site.example/client/windows");
    EXPECT_EQ(withOsType(c.manifestUrl, "linux"), "https://site.example/client/linux/manifest.json");
    EXPECT_EQ(withOsType("a/${osType}/${osType}", "Linux x"), "a/Linux x/${osType}");
    EXPECT_EQ(withOsType("no placeholder", "linux"), "no placeholder");
}

}  // namespace
}  // namespace ef
