// GetFileSha256 and GetFilesSha256 on real files.
#include <sys/stat.h>

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <random>

#include "host/app/app.hpp"
#include "tests/host/as_other_user.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

// Reference digest computed in one EVP_Digest call and printed as lowercase hex, two characters
// per byte. It checks the file hash on data that has no fixed expected value.
std::string oneShotSha256(const std::string& data) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(data.data(), data.size(), md, &n, EVP_sha256(), nullptr);
    std::string hex;
    // Room for two hex digits plus the terminating NUL that snprintf writes.
    char buf[3];
    for (unsigned int i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "%02x", md[i]);
        hex += buf;
    }
    return hex;
}

class Hashing : public ::testing::Test {
protected:
    ef::App app;
    ef::test::TempDir dir;
};

TEST_F(Hashing, KnownDigests) {
    std::string large(2 * 1024 * 1024 + 12345, '\0');  // crosses read boundaries
    // The fixed seed makes the random content the same on every run.
    std::mt19937 gen(7);
    for (auto& c : large) c = static_cast<char>(gen());
    struct Case {
        std::string content, digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {large, oneShotSha256(large)},
    };
    for (const auto& c : cases) {
        // The same file name is used each time, so every case overwrites the content of the
        // previous one.
        auto file = dir.write("f.bin", c.content);
        auto digest = app.GetFileSha256(file.string());
        ASSERT_TRUE(digest) << digest.error();
        EXPECT_EQ(*digest, c.digest);
    }
}

TEST_F(Hashing, SingleFileFailures) {
    auto missing = (dir / "missing").string();
    EXPECT_EQ(app.GetFileSha256(missing).error(), "open " + missing + ": no such file or directory");
    // A directory can be opened but fails on read, so the error names read rather than open.
    EXPECT_EQ(app.GetFileSha256(dir.str()).error(), "read " + dir.str() + ": is a directory");

    // The remaining checks run only as root. The file is root-owned with mode 0600, so the other
    // user cannot open it.
    EF_REQUIRE_ROOT();
    chmod(dir.str().c_str(), 0755);
    auto secret = dir.write("secret", "x");
    chmod(secret.c_str(), 0600);
    std::string out = ef::test::asOtherUser([&] {
        ef::App other;
        auto d = other.GetFileSha256(secret.string());
        return d ? *d : d.error();
    });
    EXPECT_EQ(out, "open " + secret.string() + ": permission denied");
}

TEST_F(Hashing, BatchKeysAreThePathsAsPassed) {
    auto a = dir.write("a.txt", "abc").string();
    dir.write("sub/b.txt", "");
    std::string bAsPassed = dir.str() + "//sub/./b.txt";
    // a is passed twice but gives one key. b is keyed by the uncleaned string exactly as passed.
    auto result = app.GetFilesSha256({a, bAsPassed, a});
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, (std::map<std::string, std::string>{
                           {a, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
                           {bAsPassed, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"}}));

    // An empty list gives an empty map, not an error.
    auto empty = app.GetFilesSha256({});
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

TEST_F(Hashing, BatchFailsWholeOnTheFirstBadPath) {
    auto a = dir.write("a.txt", "abc").string();
    auto missing = (dir / "gone.txt").string();
    // The directory after the missing file would fail too, but only the first bad path in order is
    // reported.
    auto result = app.GetFilesSha256({a, missing, dir.str()});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "open " + missing + ": no such file or directory");
}

}  // namespace
