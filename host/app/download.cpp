/*
 * Downloads a URL into a file by streaming the response body into a randomly named temporary file
 * beside the target, then renaming it over the target once the transfer has finished with status
 * 200. DownloadFile first creates the parent folder, rejects a target that is a folder and probes
 * that an existing target can be written, and only then creates the temporary file. It passes
 * http::perform a sink that writes into that file, and commits afterwards. Each early return
 * leaves the temporary file to TempFile's destructor, which closes and deletes it.
 */
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>

#include "host/app/app.hpp"
#include "host/app/http_client.hpp"
#include "host/app/paths.hpp"
#include "host/app/platform.hpp"
#include "host/app/system_error.hpp"

namespace ef {
namespace fs = std::filesystem;

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};

// The body goes to a file of its own beside the target; only a complete 200
// body replaces the target, so a failed download never leaves half a file
// under the target's name.
class TempFile {
public:
    ~TempFile() { discard(); }

    // Tries at most 16 random suffixes; for example, target "a.jar" may give
    // "a.jar.1f2e3d4c.part". A name that already exists (EEXIST) means another try; any other open
    // error fails at once, naming the target. Sixteen clashes in a row fail with EEXIST.
    Status create(const std::string& target) {
        std::random_device rd;
        for (int attempt = 0; attempt < 16; ++attempt) {
            char suffix[32];
            std::snprintf(suffix, sizeof suffix, ".%08x.part", static_cast<unsigned>(rd()));
            std::string candidate = target + suffix;
            // "x": created new with the usual 0666 less the umask, never an existing file.
            std::FILE* f = std::fopen(candidate.c_str(), "wbx");
            if (f) {
                // Unbuffered, so a failing write reports its errno in the fwrite that failed
                // rather than in a later flush or fclose.
                std::setvbuf(f, nullptr, _IONBF, 0);
                file_.reset(f);
                path_ = candidate;
                return {};
            }
            if (errno != EEXIST) return fail(systemError("open", target, errno));
        }
        return fail(systemError("open", target, EEXIST));
    }

    bool write(const char* data, std::size_t size) {
        if (std::fwrite(data, 1, size, file_.get()) == size) return true;
        // Kept here because the HTTP layer only learns that the sink refused the data;
        // DownloadFile turns this errno into the write error.
        writeErrno_ = errno;
        return false;
    }
    int writeErrno() const { return writeErrno_; }

    Status commit(const std::string& target) {
        // Released before fclose, so the stream is closed exactly once; the destructor then finds
        // no stream to close.
        std::FILE* f = file_.release();
        // path_ is still set on this path, so the destructor deletes the temporary file.
        if (std::fclose(f) != 0) return fail(systemError("close", target, errno));
        std::error_code ec;
        // A file that was there keeps its permission bits, as rewriting it in place would.
        auto old = fs::status(target, ec);
        // Copying the permissions is best effort: its error is ignored, and rename resets ec.
        if (!ec && fs::exists(old)) fs::permissions(path_, old.permissions(), ec);
        fs::rename(path_, target, ec);
        if (ec) return fail(systemError("rename", target, ec));
        // Cleared only after the rename succeeds. On any earlier failure, discard still deletes
        // the temporary file.
        path_.clear();
        return {};
    }

    void discard() {
        file_.reset();
        // Clearing path_ makes a second call, such as the destructor after a failed commit, do
        // nothing.
        if (!path_.empty()) {
            std::error_code ec;
            fs::remove(path_, ec);
            path_.clear();
        }
    }

private:
    std::unique_ptr<std::FILE, FileCloser> file_;
    std::string path_;
    int writeErrno_ = 0;
};

}  // namespace

Status App::DownloadFile(const std::string& url, const std::string& path) {
    // An empty target fails as a missing file, before any folder is created or request sent.
    if (path.empty()) return fail(systemError("open", path, ENOENT));
    std::string folder = paths::parent(path);
    if (auto st = CreateDirectoryIfNotExists(folder); !st) return st;

    std::error_code ec;
    auto existing = fs::status(path, ec);
    // fs::status follows links, so a link to a folder is rejected with EISDIR as well.
    if (!ec && fs::is_directory(existing)) return fail(systemError("open", path, EISDIR));
    if (!ec && fs::exists(existing))
        if (auto st = platform::probeWritable(path); !st) return st;

    TempFile temp;
    if (auto st = temp.create(path); !st) return st;

    http::Request request;
    request.url = url;
    http::BodySink sink = [&](const char* data, std::size_t size) { return temp.write(data, size); };
    auto response = http::perform(request, sink);
    if (!response) {
        // A refused write is reported as a file error with the saved errno, not as curl's abort
        // message.
        if (response.error().sinkFailed) return fail(systemError("write", path, temp.writeErrno()));
        return fail("Get \"" + url + "\": " + response.error().message);
    }
    // Any final status other than 200, even after redirects, fails with the status text, and the
    // destructor removes the partial body.
    if (response->status != 200) return fail("bad status: " + response->statusText);
    return temp.commit(path);
}

}  // namespace ef
