/*
 * Drives LaunchService against fakes: a host that records each process start, a site that is
 * always offline, a manifest source whose answer the test sets, and in-memory stores. Each test
 * builds a Fixture, whose members are declared so that every service is built after the fakes it
 * takes by reference. The test then changes the manifest, cached defaults, settings or login and
 * calls launch(), checking the recorded executable, working folder and arguments, or the error
 * text. The last tests call the free helpers directly: template expansion, the name-based UUID,
 * white-space splitting and the path refusal rule.
 */
#include "launcher/launch_service.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "host/app/app.hpp"
#include "host/app/host_operations.hpp"
#include "host/app/shell_context.hpp"
#include "launcher/authorization_service.hpp"
#include "launcher/config.hpp"
#include "launcher/credential_store.hpp"
#include "launcher/manifest_service.hpp"
#include "launcher/persistent_store.hpp"
#include "launcher/settings_service.hpp"
#include "launcher/site_http.hpp"
#include "tests/support/platform_shell.hpp"

namespace ef {
namespace {

using test::PlatformShell;

using Args = std::vector<std::string>;

// Only the two operations a launch needs; the rest must never be asked.
struct FakeHost : HostOperations {
    // Tests replace this with a failure to make the home lookup fail, or with a Unix path for the
    // Linux case.
    Result<std::string> home = std::string("D:\\Users\\player");
    // Handed back as the process id by every RunProcess call; a test can put a failure here to
    // make the start fail.
    Result<std::int64_t> runAnswer = 4242;
    struct Run {
        std::string executable, workingDirectory;
        Args arguments;
    };
    // One entry per RunProcess call in call order, so tests read the latest launch with back().
    std::vector<Run> runs;

    Result<std::string> GetHomePath() override { return home; }
    Result<std::int64_t> RunProcess(const std::string& executable, const std::string& dir,
                                    const Args& arguments) override {
        runs.push_back({executable, dir, arguments});
        return runAnswer;
    }
    Status CreateDirectoryIfNotExists(const std::string&) override { return unused(); }
    Status DownloadFile(const std::string&, const std::string&) override { return unused(); }
    void Exit() override { ADD_FAILURE() << "Exit"; }
    Result<std::string> GetFileSha256(const std::string&) override { return unused(); }
    Result<std::vector<std::string>> GetFiles(const std::string&) override { return unused(); }
    Result<std::map<std::string, std::string>> GetFilesSha256(const Args&) override {
        return unused();
    }
    Result<std::uint64_t> GetMaxMemory() override { return unused(); }
    // Answers false without flagging a failure, unlike the other unused operations, so any
    // directory check made during a launch sees a missing folder rather than breaking the test.
    bool IsDirectoryExists(const std::string&) override { return false; }
    Status OpenFolder(const std::string&) override { return unused(); }
    Status Remove(const std::string&) override { return unused(); }
    Status RemoveDir(const std::string&) override { return unused(); }
    Result<std::string> SelectFileDialog(const std::string&) override { return unused(); }
    Result<std::string> SelectFolderDialog(const std::string&) override { return unused(); }

private:
    // Records a non-fatal test failure and still returns an error, so a call the launch should not
    // make is reported while the code under test gets an ordinary failure to handle.
    static std::unexpected<std::string> unused() {
        ADD_FAILURE() << "unexpected host operation";
        return fail("unused");
    }
};

// Every request fails as a network error with an empty response, so nothing here reaches a server
// and manifest data comes only from FakeManifests.
struct NoSite : SiteHttp {
    SiteResult get(const std::string&, const QueryParams&) override { return offline(); }
    SiteResult postJson(const std::string&, const nlohmann::ordered_json&) override {
        return offline();
    }
    static SiteResult offline() { return std::unexpected(SiteFailure{"Network Error", {}}); }
};

struct FakeManifests : ManifestService {
    using ManifestService::ManifestService;
    std::optional<Manifest> manifest;  // none: the site cannot be reached
    // Counts fetches so a test can check how often the manifest was asked for.
    int calls = 0;
    Result<Manifest> getManifest() override {
        ++calls;
        if (!manifest) return fail("offline");
        return *manifest;
    }
};

// Shared template: each launch placeholder appears once, class path entries are relative to
// %clientPath%, and customLaunchParams gives the manifest's default extra parameters.
Manifest workedExample() {
    Manifest m;
    m.updatedAt = "r1";
    m.javaPath = "runtime/bin/java.exe";
    m.launchParams = Args{"-Xmx%ram%M", "%customLaunchParams%", "-cp", "%libraries%", "Main",
                          "--name", "%nickname%", "--id", "%uuid%"};
    m.launchLibraries = Args{"%clientPath%/lib/a.jar", "%clientPath%/lib/b.jar"};
    m.customLaunchParams = Args{"-Dx=1"};
    return m;
}

struct Fixture {
    LauncherConfig config = makeLauncherConfig("http://127.0.0.1:1");
    PlatformShell shell{"windows"};
    FakeHost host;
    NoSite site;
    MemoryStore store;
    MemoryCredentialStore credentials;
    FakeManifests manifests{site, shell, config};
    SettingsService settings{store, config};
    AuthorizationService auth{site, store, credentials, config,
                              AuthorizationService::StartupCheck::Skip};
    // CacheDefaults::Never keeps this service from fetching the manifest when it is built, so
    // manifests.calls starts at zero and the cache keys hold only what a test writes.
    LaunchService launch{host,     shell,  store, manifests, settings,
                         auth,     config, LaunchService::CacheDefaults::Never};

    // A manifest and a nickname but no token, so by default a launch is an offline one that
    // succeeds.
    Fixture() {
        manifests.manifest = workedExample();
        auth.setNickname("abc");
    }
    // Writes the three cached defaults in the form the launch reads them: the java path as text,
    // the template and libraries as JSON array text.
    void cache(const std::string& java, const std::string& params, const std::string& libraries) {
        (void)store.set(config.defaultJavaPathStorageKey, java);
        (void)store.set(config.defaultLaunchParamsStorageKey, params);
        (void)store.set(config.defaultLaunchLibrariesStorageKey, libraries);
    }
};

// The fake home with its backslashes turned to forward slashes and ef-minecraft appended, as the
// expected paths below show.
const std::string kClient = "D:/Users/player/ef-minecraft";

// Traces workedExample through a Windows launch: %ram% becomes 4096, %customLaunchParams% becomes
// the manifest's -Dx=1 followed by -DauthToken=tok-9 because a token is set, %libraries% becomes
// both jars under kClient joined by a semicolon, %nickname% becomes abc and %uuid% becomes
// nameBasedUuid("abc").
TEST(LaunchService, WorkedExample) {
    Fixture f;
    f.auth.setToken("tok-9");
    auto pid = f.launch.launch();
    ASSERT_TRUE(pid.has_value()) << pid.error();
    EXPECT_EQ(*pid, 4242);
    ASSERT_EQ(f.host.runs.size(), 1u);
    EXPECT_EQ(f.host.runs[0].executable, kClient + "/runtime/bin/java.exe");
    EXPECT_EQ(f.host.runs[0].workingDirectory, kClient);
    EXPECT_EQ(f.host.runs[0].arguments,
              (Args{"-Xmx4096M", "-Dx=1", "-DauthToken=tok-9", "-cp",
                    kClient + "/lib/a.jar;" + kClient + "/lib/b.jar", "Main", "--name", "abc",
                    "--id", "a9993e36-4706-516a-ba3e-25717850c26c"}));

    // Offline play has no token argument; own text replaces the manifest's defaults.
    f.auth.logout();
    // The blanks around the own text are trimmed, and it replaces -Dx=1 rather than adding to it;
    // the rest only has to lack the token argument.
    f.settings.update({{"customLaunchParams", "  -Dy=2 "}});
    ASSERT_TRUE(f.launch.launch().has_value());
    const Args& second = f.host.runs.back().arguments;
    EXPECT_EQ(Args(second.begin(), second.begin() + 3), (Args{"-Xmx4096M", "-Dy=2", "-cp"}));
    // rfind at position 0 is a prefix test: no argument may start with -DauthToken=.
    for (const auto& a : second) EXPECT_NE(a.rfind("-DauthToken=", 0), 0u) << a;
}

TEST(LaunchService, LinuxJoinsClassPathWithColon) {
    Fixture f;
    // Changing the platform after the service is built still changes the delimiter, so it is
    // chosen at launch time.
    f.shell.platform = "linux";
    f.host.home = std::string("/home/p");
    ASSERT_TRUE(f.launch.launch().has_value());
    // Index 3 is where %libraries% lands: after -Xmx, the single default custom parameter (no
    // token here) and -cp.
    EXPECT_EQ(f.host.runs[0].arguments[3],
              "/home/p/ef-minecraft/lib/a.jar:/home/p/ef-minecraft/lib/b.jar");
    EXPECT_EQ(*f.launch.getLibrariesDelimiter(), ":");
}

// Each case starts from a Fixture that would launch successfully and breaks one or two things;
// where two are broken, the expected message shows which check runs first.
TEST(LaunchService, FailuresInCheckOrder) {
    struct Case {
        const char* name;
        std::function<void(Fixture&)> setup;
        std::string message;
    } cases[] = {
        {"no manifest, nothing cached", [](Fixture& f) { f.manifests.manifest.reset(); },
         "Строка запуска игры не указана"},
        {"manifest without launchParams ignores the cache",
         [](Fixture& f) {
             // A usable cache is present, yet a reachable manifest without launchParams still
             // fails: the cached template is used only when no manifest comes back.
             f.cache("jre/java", R"(["-cp"])", R"(["a.jar"])");
             f.manifests.manifest->launchParams.reset();
         },
         "Строка запуска игры не указана"},
        {"cached template that is not an array of texts",
         [](Fixture& f) {
             f.manifests.manifest.reset();
             // The cached template must parse as a JSON array of strings only; the number 1 makes
             // it unusable.
             f.cache("jre/java", R"(["ok", 1])", R"(["a.jar"])");
         },
         "Строка запуска игры не указана"},
        {"home folder unknown, and no java either",
         [](Fixture& f) {
             // Home and java are both broken and the home error is reported, so the home folder is
             // looked up before the java path is checked.
             f.host.home = fail("домашняя папка не найдена");
             f.manifests.manifest->javaPath.reset();
         },
         "домашняя папка не найдена"},
        {"no javaPath and nothing cached",
         [](Fixture& f) {
             // Java and nickname are both missing and the java message wins, so java is checked
             // before the player name.
             f.manifests.manifest->javaPath.reset();
             f.auth.setNickname(std::nullopt);
         },
         "Путь к java не указан"},
        {"javaPath climbing out", [](Fixture& f) { f.manifests.manifest->javaPath = "../java"; },
         "Путь к java не указан"},
        {"absolute javaPath",
         [](Fixture& f) { f.manifests.manifest->javaPath = "/usr/bin/java"; },
         "Путь к java не указан"},
        {"drive javaPath",
         [](Fixture& f) { f.manifests.manifest->javaPath = "C:\\jre\\java.exe"; },
         "Путь к java не указан"},
        {"refused cached javaPath",
         [](Fixture& f) {
             f.manifests.manifest.reset();
             // A cached java path goes through the same refusal as a manifest one; this one mixes
             // separators to climb two levels.
             f.cache("jre/..\\../java", R"(["-cp"])", R"(["a.jar"])");
         },
         "Путь к java не указан"},
        {"manifest without launchLibraries ignores the cache",
         [](Fixture& f) {
             f.cache("jre/java", R"(["-cp"])", R"(["a.jar"])");
             // As with launchParams, a reachable manifest without launchLibraries fails even
             // though the cache holds libraries.
             f.manifests.manifest->launchLibraries.reset();
         },
         "Библиотеки не указаны"},
        {"token but no nickname",
         [](Fixture& f) {
             // A token makes the nickname required.
             f.auth.setToken("t");
             f.auth.setNickname(std::nullopt);
         },
         "Не задано имя игрока"},
        {"empty nickname", [](Fixture& f) { f.auth.setNickname(""); }, "Не задано имя игрока"},
        {"process cannot start",
         [](Fixture& f) { f.host.runAnswer = fail("не удалось запустить процесс: boom"); },
         "не удалось запустить процесс: boom"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new Fixture per case, so one case's changes never reach the next.
        Fixture f;
        c.setup(f);
        auto pid = f.launch.launch();
        ASSERT_FALSE(pid.has_value());
        EXPECT_EQ(pid.error(), c.message);
        // A failed launch changes no stored state but what the setup wrote.
        EXPECT_EQ(f.store.get("emberfold.launcher.settings"), std::nullopt);
    }
}

// The cached defaults are used whole when no manifest comes back, and for java alone when the
// manifest's javaPath is missing or refused.
TEST(LaunchService, FallsBackToCachedDefaults) {
    Fixture f;
    f.cache("jre/bin/java", R"(["-Xmx%ram%M","%customLaunchParams%","-cp","%libraries%","Main"])",
            R"(["%clientPath%/a.jar"])");

    f.manifests.manifest.reset();  // site unreachable: no custom defaults either
    ASSERT_TRUE(f.launch.launch().has_value());
    EXPECT_EQ(f.host.runs.back().executable, kClient + "/jre/bin/java");
    // With no manifest there are no default custom parameters and no token, so the
    // %customLaunchParams% item expands to nothing and is dropped, leaving four arguments.
    EXPECT_EQ(f.host.runs.back().arguments,
              (Args{"-Xmx4096M", "-cp", kClient + "/a.jar", "Main"}));

    // Reachable manifest without javaPath, or with a refused one: the cached java.
    for (std::optional<std::string> java : {std::optional<std::string>{}, std::optional<std::string>{"../java"}}) {
        // Reset to a full manifest each pass, so only javaPath differs between the two passes.
        f.manifests.manifest = workedExample();
        f.manifests.manifest->javaPath = java;
        ASSERT_TRUE(f.launch.launch().has_value());
        EXPECT_EQ(f.host.runs.back().executable, kClient + "/jre/bin/java");
    }

    // The player's own Java wins and is used without any change.
    f.settings.update({{"customJavaPath", "C:\\Java\\bin\\java.exe"}});
    // The own path is a drive path, which manifest paths may not be, and it is used as given
    // rather than placed under the client folder.
    ASSERT_TRUE(f.launch.launch().has_value());
    EXPECT_EQ(f.host.runs.back().executable, "C:\\Java\\bin\\java.exe");
}

// The template is A, %customLaunchParams%, B, so each case's expected pieces are wrapped in A and
// B below.
TEST(LaunchService, CustomParameters) {
    struct Case {
        const char* name;
        std::optional<std::string> ownText;
        std::optional<Args> manifestDefaults;
        bool token;
        Args expected;  // what stands where %customLaunchParams% stood
    } cases[] = {
        {"manifest defaults", std::nullopt, Args{"-Dx=1"}, false, {"-Dx=1"}},
        {"spaces only count as none", "   \t ", Args{"-Dx=1"}, false, {"-Dx=1"}},
        {"own text replaces defaults", "  -Da=1   -Db=2 ", Args{"-Dx=1"}, false, {"-Da=1", "-Db=2"}},
        {"unicode spaces split", "-Da=1\u00A0\u3000-Db=2\u2028", Args{}, false, {"-Da=1", "-Db=2"}},
        {"no defaults and a token", std::nullopt, std::nullopt, true, {"-DauthToken=tk"}},
        {"%s% inside a parameter splits it", "-Da=1%s%-Db=2", std::nullopt, false,
         {"-Da=1", "-Db=2"}},
        {"later placeholders expand, %ram% does not", "-Dn=%nickname% -Dr=%ram%", std::nullopt,
         false, {"-Dn=abc", "-Dr=%ram%"}},
    };
    // Together the cases show that own text is split on any Unicode white space and on the %s%
    // marker, that blank own text counts as none, that a token adds -DauthToken=tk even without
    // defaults, and that custom parameters are expanded after %ram% but before %nickname%.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.manifests.manifest->launchParams = Args{"A", "%customLaunchParams%", "B"};
        f.manifests.manifest->customLaunchParams = c.manifestDefaults;
        if (c.ownText) f.settings.update({{"customLaunchParams", *c.ownText}});
        if (c.token) f.auth.setToken("tk");
        ASSERT_TRUE(f.launch.launch().has_value());
        Args expected{"A"};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        expected.push_back("B");
        EXPECT_EQ(f.host.runs.back().arguments, expected);
    }
}

// The real App serves as host with a headless shell, so starting a java path that does not exist
// fails inside the host and that message reaches the caller unchanged.
TEST(LaunchService, MissingExecutableFailsThroughTheHost) {
    App app;
    HeadlessShell shell;
    app.startup(&shell);
    Fixture f;
    LaunchService launch(app, shell, f.store, f.manifests, f.settings, f.auth, f.config,
                         LaunchService::CacheDefaults::Never);
    f.settings.update({{"customJavaPath", "/nonexistent/emberfold/java"}});
    auto pid = launch.launch();
    ASSERT_FALSE(pid.has_value());
    EXPECT_EQ(pid.error(), "Файл не существует");
}

// A LaunchService built with the default cache policy fetches the manifest once and stores
// javaPath, launchParams and launchLibraries under the config keys; waitForDefaults is called so
// the caching has finished before the store is read.
TEST(LaunchService, CreationCachesTheManifestDefaults) {
    Fixture f;
    {
        LaunchService created(f.host, f.shell, f.store, f.manifests, f.settings, f.auth, f.config);
        created.waitForDefaults();
    }
    EXPECT_EQ(f.manifests.calls, 1);
    EXPECT_EQ(f.store.get(f.config.defaultJavaPathStorageKey), "runtime/bin/java.exe");
    // Libraries are stored as compact JSON array text; the params are compared after parsing, so
    // only their content matters.
    EXPECT_EQ(f.store.get(f.config.defaultLaunchLibrariesStorageKey),
              R"(["%clientPath%/lib/a.jar","%clientPath%/lib/b.jar"])");
    EXPECT_EQ(nlohmann::json::parse(*f.store.get(f.config.defaultLaunchParamsStorageKey)),
              nlohmann::json(*workedExample().launchParams));

    // A failed fetch leaves the cache as it was.
    f.manifests.manifest.reset();
    // cacheDefaults can be called again on an existing service; when the fetch fails nothing is
    // written.
    f.launch.cacheDefaults();
    EXPECT_EQ(f.store.get(f.config.defaultJavaPathStorageKey), "runtime/bin/java.exe");

    // A manifest that lacks a member drops that member's copy.
    f.manifests.manifest = workedExample();
    f.manifests.manifest->javaPath.reset();
    // A javaPath missing from the manifest deletes the cached java key rather than keeping the old
    // value, while the other keys stay.
    f.launch.cacheDefaults();
    EXPECT_FALSE(f.store.get(f.config.defaultJavaPathStorageKey).has_value());
    EXPECT_TRUE(f.store.get(f.config.defaultLaunchParamsStorageKey).has_value());
}

// Calls expandLaunchTemplate with LaunchValues holding the template, ram 4096, custom parameters,
// libraries, delimiter ":", client path "/c" and nickname abc.
TEST(LaunchExpansion, Rules) {
    struct Case {
        const char* name;
        Args launchTemplate;
        Args custom;
        Args libraries;
        Args expected;
    } cases[] = {
        {"placeholder inside a longer item", {"x%ram%y"}, {}, {}, {"x4096y"}},
        {"no custom parameters leave nothing", {"a", "%customLaunchParams%", "b"}, {}, {}, {"a", "b"}},
        {"custom parameters inside a longer item", {"<%customLaunchParams%>"}, {"1", "2"}, {},
         {"<1", "2>"}},
        {"libraries become one argument", {"-cp", "%libraries%"}, {}, {"%clientPath%/a", "%uuid%"},
         {"-cp", "/c/a:a9993e36-4706-516a-ba3e-25717850c26c"}},
        {"a %ram% inside a library stays", {"%libraries%"}, {}, {"%ram%"}, {"%ram%"}},
        {"empty class path leaves nothing", {"-cp", "%libraries%"}, {}, {}, {"-cp"}},
        {"empty template gives no arguments", {}, {"x"}, {}, {}},
        {"empty items are dropped", {"", "a", ""}, {}, {}, {"a"}},
        {"nickname", {"--name", "%nickname%"}, {}, {}, {"--name", "abc"}},
    };
    // A placeholder may sit inside a longer item; custom parameters spread over several items,
    // with the prefix on the first and the suffix on the last; libraries expand %clientPath% and
    // %uuid% and are joined into one item but keep %ram%; and any item that ends up empty is
    // dropped.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LaunchValues v{c.launchTemplate, 4096, c.custom, c.libraries, ":", "/c", "abc"};
        EXPECT_EQ(expandLaunchTemplate(v), c.expected);
    }
    // %s% in the nickname splits its item in two, so splitting happens after the placeholders are
    // replaced.
    LaunchValues splitting{{"--name", "%nickname%"}, 1, {}, {}, ":", "/c", "a%s%b"};
    EXPECT_EQ(expandLaunchTemplate(splitting), (Args{"--name", "a", "b"}));
}

// The expected values are the SHA-1 digest of the name alone, without a namespace, with the
// version nibble set to 5 and the standard variant bits: SHA-1 of the empty text starts
// da39a3ee5e6b4b0d3255bfef95601890, and this turns 4b0d into 5b0d and 3255 into b255. Letter case
// changes the result.
TEST(LaunchHelpers, NameBasedUuid) {
    EXPECT_EQ(nameBasedUuid("abc"), "a9993e36-4706-516a-ba3e-25717850c26c");
    EXPECT_EQ(nameBasedUuid("ABC"), "3c01bdbb-26f3-58ba-b27f-267924aa2c9a");
    EXPECT_EQ(nameBasedUuid(""), "da39a3ee-5e6b-5b0d-b255-bfef95601890");
    EXPECT_EQ(nameBasedUuid("Ёжик"), "ad02d7a1-ffd8-59ec-bf41-28af4f9dde63");
}

// Splits on ASCII white space and on the Unicode spaces listed, byte order mark included, but not
// on zero width space; multi-byte Cyrillic letters stay whole.
TEST(LaunchHelpers, WhiteSpace) {
    struct Case {
        std::string text;
        Args pieces;
    } cases[] = {
        {"  -Da=1   -Db=2 ", {"-Da=1", "-Db=2"}},
        {" \t\n\v\f\r", {}},
        {"a\u00A0b\u1680c\u2000d\u200Ae\u2029f\u202Fg\u205Fh\u3000i\uFEFFj",
         {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}},
        {"zero\u200Bwidth", {"zero\u200Bwidth"}},  // not a space
        {"Ёж ёж", {"Ёж", "ёж"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(splitWhiteSpace(c.text), c.pieces);
    }
    // Trimming removes Unicode spaces at both ends but keeps the inner one, and text of spaces
    // only becomes empty.
    EXPECT_EQ(trimWhiteSpace("\u3000 a b\u00A0\n"), "a b");
    EXPECT_EQ(trimWhiteSpace(" \u2028 "), "");
}

// A path is refused when it is absolute, starts with a backslash, has a drive letter with or
// without a slash, or has a segment that is exactly .. under either separator; ..java, a/..b and a
// digit before the colon pass.
TEST(LaunchHelpers, RefusedPaths) {
    for (const char* path : {"/usr/bin/java", "../java", "a/../java", "C:/java", "c:java",
                             "\\java", "a\\..\\java", ".."})
        EXPECT_TRUE(isRefusedPath(path)) << path;
    for (const char* path : {"jre/bin/java", "..java/x", "a/..b", "1:/x", "java.exe"})
        EXPECT_FALSE(isRefusedPath(path)) << path;
}

}  // namespace
}  // namespace ef
