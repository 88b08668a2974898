// DownloadFile against a real HTTP server on 127.0.0.1 and the real file system.
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "host/app/app.hpp"
#include "tests/host/as_other_user.hpp"
#include "tests/support/gzip.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_server.hpp"

namespace fs = std::filesystem;
using ::testing::StartsWith;

namespace {

using ef::test::gzip;

// The fixed seed 42 gives the same bytes on every run. Each char takes the low byte of a 32-bit
// draw.
std::string randomBytes(std::size_t n) {
    std::mt19937 gen(42);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(gen());
    return s;
}

// Turns a Status into one comparable text: "ok" on success, otherwise the error message.
std::string errorOf(const ef::Status& s) { return s ? "ok" : s.error(); }

// Each test gets a fresh App, an empty temporary folder and a local server with the routes below,
// started at the end of SetUp.
class Download : public ::testing::Test {
protected:
    void SetUp() override {
        auto& s = site.server;
        // Each connection serves at most one request before the server closes it.
        s.set_keep_alive_max_count(1);
        s.Get("/file", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("new", "application/octet-stream");
        });
        s.Get("/big", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(big, "application/octet-stream");
        });
        s.Get("/empty", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("", "application/octet-stream");
        });
        // Answers with the status the path names. 204 gets no body; other statuses get one that
        // must never end up in the target.
        s.Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            res.status = std::stoi(req.matches[1]);
            if (res.status != 204) res.set_content("not the file", "application/octet-stream");
        });
        // Each hop redirects with 301 to the next lower number, so /hop/n takes n redirects before
        // "arrived": nine for /hop/9, ten for /hop/10.
        s.Get(R"(/hop/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            int n = std::stoi(req.matches[1]);
            if (n == 0) res.set_content("arrived", "application/octet-stream");
            else res.set_redirect("/hop/" + std::to_string(n - 1), 301);
        });
        // The body is the gzip-compressed text, labelled with Content-Encoding, so the stored file
        // must equal the decompressed text.
        s.Get("/gzip", [this](const httplib::Request&, httplib::Response& res) {
            res.set_header("Content-Encoding", "gzip");
            res.set_content(gzip(text), "application/octet-stream");
        });
        // Promises 100000 bytes, sends 1000 and drops the connection.
        s.Get("/broken", [](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(100000, "application/octet-stream",
                                     [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                         // Returning false on the second call, at offset 1000,
                                         // ends the provider before the declared length is
                                         // reached.
                                         if (offset > 0) return false;
                                         std::string part(1000, 'p');
                                         sink.write(part.data(), part.size());
                                         return true;
                                     });
        });
        s.Get("/stall", [](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(100, "application/octet-stream",
                                     [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                         // The first call sends 10 of the 100 declared bytes. The
                                         // next call sleeps 3 s and then gives up, longer than the
                                         // 1 s stall limit StallFailsClearly sets.
                                         if (offset == 0) {
                                             sink.write("0123456789", 10);
                                             return true;
                                         }
                                         std::this_thread::sleep_for(std::chrono::seconds(3));
                                         return false;
                                     });
        });
        site.start();
    }

    // Entries of the target's folder: a failed download leaves no temporary file.
    std::vector<std::string> entries(const fs::path& folder) {
        std::vector<std::string> names;
        for (auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
        // Sorting makes the comparison independent of directory iteration order.
        std::sort(names.begin(), names.end());
        return names;
    }

    ef::App app;
    ef::test::TempDir dir;
    ef::test::TestServer site;
    // 3 * 1024 * 1024 + 17 = 3145745 random bytes, so any lost, repeated or reordered part changes
    // the stored file.
    std::string big = randomBytes(3 * 1024 * 1024 + 17);
    // 300000 repeated characters compress to a small gzip body, and the "tail" ending shows the
    // whole stream was decompressed.
    std::string text = std::string(300000, 't') + "tail";
};

TEST_F(Download, StoresTheBody) {
    struct Case {
        std::string path, expected;
    };
    // Every case writes the same out.bin, so each later case also checks that the earlier file is
    // replaced.
    const Case cases[] = {
        {"/file", "new"},
        {"/big", big},
        {"/empty", ""},
        {"/gzip", text},      // stored decompressed
        {"/hop/9", "arrived"},  // nine redirects are followed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto target = dir / "out.bin";
        auto st = app.DownloadFile(site.url(c.path), target.string());
        ASSERT_TRUE(st) << st.error();
        EXPECT_EQ(ef::test::readFile(target), c.expected);
        // After success only out.bin is in the folder, so no temporary file is left behind.
        EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"out.bin"});
    }
}

// With umask 022, a new file gets 0644 and created folders get 0755. The umask is restored before
// any assertion can return early.
TEST_F(Download, CreatesParentsAndDefaultPermissions) {
    mode_t old = umask(022);
    auto target = dir / "a/b/c/file.jar";
    auto st = app.DownloadFile(site.url("/file"), target.string());
    umask(old);
    ASSERT_TRUE(st) << st.error();
    EXPECT_EQ(ef::test::readFile(target), "new");
    struct stat info {};
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    ASSERT_EQ(stat((dir / "a/b").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u);
}

// The 10000-byte target replaced by the 3-byte body must end up exactly "new", with no tail of old
// bytes.
TEST_F(Download, ReplacesALongerTargetWholly) {
    auto target = dir.write("lib/long.jar", std::string(10000, 'o'));
    chmod(target.c_str(), 0755);  // an existing file keeps its mode
    ASSERT_TRUE(app.DownloadFile(site.url("/file"), target.string()));
    EXPECT_EQ(ef::test::readFile(target), "new");
    struct stat info {};
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u);
}

// Any status other than 200, including the success codes 204 and 206, is refused with its status
// text. So are ten redirects, where nine succeeded. Transport failures, such as a cut-off body, an
// unknown scheme, a malformed URL or the closed port 1, give "Get \"url\": " and the client's
// reason.
TEST_F(Download, FailuresKeepTheOldTargetAndLeaveNoTemporaryFile) {
    struct Case {
        std::string url, error;
    };
    const std::string base = site.url();
    const Case cases[] = {
        {base + "/status/404", "bad status: 404 Not Found"},
        {base + "/status/500", "bad status: 500 Internal Server Error"},
        {base + "/status/204", "bad status: 204 No Content"},
        {base + "/status/206", "bad status: 206 Partial Content"},
        {base + "/hop/10", "Get \"" + base + "/hop/10\": stopped after 10 redirects"},
        {base + "/broken", "Get \"" + base + "/broken\": "},
        {"ftp://127.0.0.1/file", "Get \"ftp://127.0.0.1/file\": "},
        {"http//no-scheme", "Get \"http//no-scheme\": "},
        {"http://127.0.0.1:1/file", "Get \"http://127.0.0.1:1/file\": "},
    };
    auto target = dir.write("keep.jar", "old content");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto st = app.DownloadFile(c.url, target.string());
        ASSERT_FALSE(st);
        // A text ending in ": " is the prefix of the client's reason, which must follow.
        if (c.error.ends_with(": ")) {
            EXPECT_THAT(st.error(), StartsWith(c.error));
            // A message that is only the prefix fails, because the client's reason must follow it.
            EXPECT_GT(st.error().size(), c.error.size());
        } else {
            EXPECT_EQ(st.error(), c.error);
        }
        EXPECT_EQ(ef::test::readFile(target), "old content");
        // keep.jar keeps its old text after each failure, and no other entry appears in the
        // folder.
        EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"keep.jar"});
    }
}

TEST_F(Download, StallFailsClearly) {
    auto target = dir.write("keep.jar", "old content");
    // The variable is set only around this one call and removed right after, so other tests keep
    // the default. The message shows the limit as 1 s.
    setenv("EMBERFOLD_STALL_SECONDS", "1", 1);
    auto st = app.DownloadFile(site.url("/stall"), target.string());
    unsetenv("EMBERFOLD_STALL_SECONDS");
    EXPECT_EQ(errorOf(st), "Get \"" + site.url("/stall") + "\": transfer stalled: no data received for 1 s");
    EXPECT_EQ(ef::test::readFile(target), "old content");
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"keep.jar"});
}

// Problems with the target path are reported as "operation path: reason": a folder as the target,
// a regular file as a parent folder, and an empty path.
TEST_F(Download, TargetProblemsFailBeforeAnyRequest) {
    fs::create_directory(dir / "folder");
    EXPECT_EQ(errorOf(app.DownloadFile(site.url("/file"), (dir / "folder").string())),
              "open " + (dir / "folder").string() + ": is a directory");
    auto file = dir.write("plain", "x");
    EXPECT_EQ(errorOf(app.DownloadFile(site.url("/file"), file.string() + "/sub/target")),
              "mkdir " + file.string() + ": not a directory");
    // The empty path shows up as nothing between "open" and the colon.
    EXPECT_EQ(errorOf(app.DownloadFile(site.url("/file"), "")), "open : no such file or directory");

    // The checks above run for any user; the rest is skipped without root.
    EF_REQUIRE_ROOT();
    // Another user's read-only file in a folder anyone may write to.
    chmod(dir.str().c_str(), 0777);
    auto locked = dir.write("locked.jar", "old");
    chmod(locked.c_str(), 0644);
    std::string url = site.url("/file");
    // The lambda runs in a forked child under the nobody ids, builds its own App there and hands
    // back the errorOf text through the pipe.
    std::string out = ef::test::asOtherUser([&] {
        ef::App other;
        return errorOf(other.DownloadFile(url, locked.string()));
    });
    EXPECT_EQ(out, "open " + locked.string() + ": permission denied");
    // The refused download leaves the file's old content in place.
    EXPECT_EQ(ef::test::readFile(locked), "old");
}

}  // namespace
