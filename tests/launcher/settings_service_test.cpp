/*
 * Tests SettingsService, which keeps launcher settings as one JSON object under kKey in a store.
 * Loading merges stored members over the defaults, with a fallback for each member. An update
 * checks the whole patch before changing anything, writes the full record and announces it on
 * settingsUpdated, while current() gives the typed view. ordered_json keeps member order in dumps,
 * so tests can compare exact text.
 */
#include "launcher/settings_service.hpp"

#include <thread>

#include <gtest/gtest.h>

#include "launcher/config.hpp"
#include "launcher/persistent_store.hpp"
#include "tests/support/temp_dir.hpp"

namespace ef {
namespace {

using Json = nlohmann::ordered_json;
// Store key where the service keeps its record; tests read and write it directly.
const std::string kKey = "emberfold.launcher.settings";

// Built once on first use and shared by every test.
const LauncherConfig& config() {
    static const auto c = makeLauncherConfig("https://site.example");
    return c;
}

// A store whose writes can be made to fail, as a full disk would.
class FlakyStore : public MemoryStore {
public:
    Status set(const std::string& key, const std::string& value) override {
        if (failWrites) return fail("disk full");
        return MemoryStore::set(key, value);
    }
    // When true, every set fails with "disk full" before anything is stored.
    bool failWrites = false;
};

TEST(Settings, LoadingMergesTheStoredObjectOverTheDefaults) {
    struct Row {
        std::optional<std::string> stored;
        std::string expected;
    };
    // Each row gives the stored text (absent when nullopt) and the exact dump getAll must produce
    // after loading it.
    const Row rows[] = {
        {std::nullopt, R"({"ram":4096,"customJavaPath":null,"customLaunchParams":null})"},
        {"", R"({"ram":4096,"customJavaPath":null,"customLaunchParams":null})"},
        {R"({"ram":2048})", R"({"ram":2048,"customJavaPath":null,"customLaunchParams":null})"},
        {R"({"extra":[1],"customLaunchParams":"-Xss2m","ram":1024})",
         R"({"ram":1024,"customJavaPath":null,"customLaunchParams":"-Xss2m","extra":[1]})"},
        // Not JSON, or not an object: as if nothing were stored.
        {"{broken", R"({"ram":4096,"customJavaPath":null,"customLaunchParams":null})"},
        {"[1,2]", R"({"ram":4096,"customJavaPath":null,"customLaunchParams":null})"},
        {"null", R"({"ram":4096,"customJavaPath":null,"customLaunchParams":null})"},
        // Unusable known members keep their defaults; the rest still loads.
        {R"({"ram":"lots","customJavaPath":5,"customLaunchParams":"-X"})",
         R"({"ram":4096,"customJavaPath":null,"customLaunchParams":"-X"})"},
        {R"({"ram":-1})", R"({"ram":4096,"customJavaPath":null,"customLaunchParams":null})"},
        {R"({"ram":2048.0})", R"({"ram":2048,"customJavaPath":null,"customLaunchParams":null})"},
        {R"({"ram":2048.5})", R"({"ram":4096,"customJavaPath":null,"customLaunchParams":null})"},
    };
    for (const auto& row : rows) {
        MemoryStore store;
        if (row.stored) ASSERT_TRUE(store.set(kKey, *row.stored));
        SettingsService settings(store, config());
        // Compared as dumped text, so member order counts as well as values.
        EXPECT_EQ(settings.getAll().dump(), row.expected) << row.stored.value_or("(absent)");
    }
}

TEST(Settings, UpdateWritesTheWholeRecordRamFirstAndAnnouncesIt) {
    MemoryStore store;
    ASSERT_TRUE(store.set(kKey, R"({"theme":"dark","customJavaPath":"/opt/java"})"));
    SettingsService settings(store, config());
    std::vector<Json> announced;
    settings.settingsUpdated.connect([&](const Json& s) { announced.push_back(s); });

    ASSERT_TRUE(settings.update({{"ram", 1024}}));
    // The stored text has ram first, then the other known members, then the unknown "theme"
    // member, which is kept.
    EXPECT_EQ(store.get(kKey),
              R"({"ram":1024,"customJavaPath":"/opt/java","customLaunchParams":null,"theme":"dark"})");
    EXPECT_EQ(settings.getAll()["ram"], 1024);
    EXPECT_EQ(settings.current().ram, 1024);
    EXPECT_EQ(settings.current().customJavaPath, "/opt/java");

    // Null clears customJavaPath, so current() reports nullopt for it.
    ASSERT_TRUE(settings.update(Json::parse(R"({"customJavaPath":null,"customLaunchParams":"-Xmx1G -Dx=1"})")));
    const auto now = settings.current();
    EXPECT_EQ(now.customJavaPath, std::nullopt);
    EXPECT_EQ(now.customLaunchParams, "-Xmx1G -Dx=1");
    ASSERT_EQ(announced.size(), 2u);
    // Each successful update announces the full record, equal to what getAll returns afterwards.
    EXPECT_EQ(announced[1], settings.getAll());

    // A fresh service reads back what was written.
    SettingsService reloaded(store, config());
    EXPECT_EQ(reloaded.getAll(), settings.getAll());
}

TEST(Settings, UnusableUpdatesChangeNothing) {
    // Every row is refused as a whole: a wrong type, a ram that is not a positive integer, a patch
    // that is not an object, or a valid member paired with a bad one (so ram stays 4096 for the
    // last row).
    const char* rows[] = {
        R"({"ram":"2048"})", R"({"ram":0})", R"({"ram":-5})", R"({"ram":1.5})", R"({"ram":null})",
        R"({"customJavaPath":["a"]})", R"({"customLaunchParams":{}})", R"([1])",
        R"({"ram":1024,"customJavaPath":7})",
    };
    for (const auto* row : rows) {
        MemoryStore store;
        SettingsService settings(store, config());
        int events = 0;
        settings.settingsUpdated.connect([&](const Json&) { ++events; });
        EXPECT_FALSE(settings.update(Json::parse(row))) << row;
        EXPECT_EQ(settings.getAll(), SettingsService::getDefaults()) << row;
        // Nothing is written and no event fires.
        EXPECT_EQ(store.get(kKey), std::nullopt) << row;
        EXPECT_EQ(events, 0) << row;
    }
    MemoryStore store;
    SettingsService settings(store, config());
    // Invalid UTF-8 in a string value is refused like a wrong type.
    EXPECT_FALSE(settings.update({{"customJavaPath", "\xff\xfe"}}));
    EXPECT_EQ(settings.getAll(), SettingsService::getDefaults());
}

TEST(Settings, DefaultsAreAFreshRecordEachTime) {
    MemoryStore store;
    SettingsService settings(store, config());
    // getDefaults returns a new object each call, so editing one copy leaves later defaults and
    // the service unchanged.
    auto defaults = SettingsService::getDefaults();
    defaults["ram"] = 1;
    EXPECT_EQ(SettingsService::getDefaults()["ram"], 4096);
    EXPECT_EQ(settings.getAll()["ram"], 4096);
    EXPECT_EQ(settings.current().ram, 4096);
}

TEST(Settings, AFailedWriteIsReportedButTheRunKeepsTheValue) {
    FlakyStore store;
    SettingsService settings(store, config());
    int events = 0;
    settings.settingsUpdated.connect([&](const Json&) { ++events; });
    // Only writes fail; the service was already built from an empty store.
    store.failWrites = true;
    const auto result = settings.update({{"ram", 3000}});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "disk full");
    // The new ram stays in memory and the event still fires once, although the store was never
    // written.
    EXPECT_EQ(settings.current().ram, 3000);
    EXPECT_EQ(events, 1);
    EXPECT_EQ(store.get(kKey), std::nullopt);
}

TEST(Settings, CorruptStoreFileStillStartsWithDefaults) {
    test::TempDir dir;
    // The file stops part way through the object; FileStore moves it aside, and the service starts
    // from the defaults.
    dir.write("store.json", "{\"emberfold.launcher.settings\": ");
    FileStore store(dir / "store.json");
    SettingsService settings(store, config());
    EXPECT_EQ(settings.getAll(), SettingsService::getDefaults());
    ASSERT_TRUE(settings.update({{"ram", 2048}}));
    FileStore reopened(dir / "store.json");
    EXPECT_EQ(SettingsService(reopened, config()).current().ram, 2048);
}

TEST(Settings, ConcurrentUpdatesAreAllKept) {
    MemoryStore store;
    SettingsService settings(store, config());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&settings, t] {
            // Each thread writes its own member 200 times, with values 0 to 199; results are
            // discarded because only the final record is checked.
            for (int i = 0; i < 200; ++i) (void)settings.update({{"member" + std::to_string(t), i}});
        });
    for (auto& thread : threads) thread.join();
    const auto stored = Json::parse(*store.get(kKey));
    // Every thread's last value, 199, survives, so no update overwrote another thread's member
    // with an older record. The stored record also matches the in-memory one.
    for (int t = 0; t < 4; ++t) EXPECT_EQ(stored["member" + std::to_string(t)], 199);
    EXPECT_EQ(stored, settings.getAll());
}

}  // namespace
}  // namespace ef
