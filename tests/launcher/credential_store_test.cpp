#include "launcher/credential_store.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

#include "tests/support/temp_dir.hpp"

namespace ef {
namespace {

// The same behaviour is asked of every store.
void exerciseStore(CredentialStore& store, const std::string& prefix) {
    const std::string a = prefix + ".a", b = prefix + ".b";
    ASSERT_TRUE(store.remove(a));
    ASSERT_TRUE(store.remove(b));

    auto absent = store.get(a);
    ASSERT_TRUE(absent.has_value()) << absent.error();
    EXPECT_FALSE(absent->has_value());

    ASSERT_TRUE(store.set(a, "first"));
    ASSERT_TRUE(store.set(b, "секрет-Ёж"));
    ASSERT_TRUE(store.set(a, "second"));  // replaces, never duplicates
    EXPECT_EQ(*store.get(a), "second");
    EXPECT_EQ(*store.get(b), "секрет-Ёж");

    ASSERT_TRUE(store.remove(a));
    EXPECT_FALSE(store.get(a)->has_value());
    EXPECT_EQ(*store.get(b), "секрет-Ёж");
    ASSERT_TRUE(store.remove(a));  // removing nothing is fine
    ASSERT_TRUE(store.remove(b));
}

TEST(CredentialStore, Memory) {
    MemoryCredentialStore store;
    exerciseStore(store, "emberfold.test");
}

TEST(CredentialStore, SecretService) {
    LibsecretStore store("org.emberfold.Launcher.Test");
    if (auto probe = store.probe(); !probe)
        GTEST_SKIP() << "no usable secret service: " << probe.error();
    exerciseStore(store, "emberfold.test");

    // The secret lives in the service itself, where other programs of the user find it.
    ASSERT_TRUE(store.set("emberfold.test.visible", "seen-by-secret-tool"));
    std::string out;
    if (FILE* pipe = popen("secret-tool lookup key emberfold.test.visible 2>/dev/null", "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, pipe)) out += buf;
        pclose(pipe);
    }
    ASSERT_TRUE(store.remove("emberfold.test.visible"));
    EXPECT_EQ(out, "seen-by-secret-tool");
}

// Runs only inside the child started by the test below, where the session
// bus address leads nowhere.
TEST(CredentialStoreFallbackChild, UsesMemory) {
    if (!std::getenv("EF_CREDENTIAL_FALLBACK_CHILD")) GTEST_SKIP() << "runs as a child only";
    auto store = makeCredentialStore();
    ASSERT_NE(dynamic_cast<MemoryCredentialStore*>(store.get()), nullptr);
    exerciseStore(*store, "emberfold.test");
    store = makeCredentialStore();  // a second probe in the same run
}

TEST(CredentialStore, WithoutSecretServiceFallsBackToMemoryWithOneWarningPerProbe) {
    test::TempDir dir;
    const std::string log = (dir / "child.log").string();
    std::string command = "EF_CREDENTIAL_FALLBACK_CHILD=1 "
                          "DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir.str() + "/no-bus "
                          "/proc/" + std::to_string(getpid()) + "/exe "
                          "--gtest_filter=CredentialStoreFallbackChild.UsesMemory >" + log + " 2>&1";
    int status = std::system(command.c_str());
    std::string output = test::readFile(log);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;

    std::istringstream lines(output);
    int warnings = 0;
    for (std::string line; std::getline(lines, line);)
        if (line.find("warning: no secret service") != std::string::npos) ++warnings;
    EXPECT_EQ(warnings, 2) << output;  // one for each of the two stores made
}

}  // namespace
}  // namespace ef
