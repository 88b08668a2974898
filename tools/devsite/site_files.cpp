/*
 * Hashes strings and files with SHA-256 through OpenSSL's digest API, reads whole files, replaces
 * files atomically, and checks that a relative path names a regular file inside a root. sha256Hex
 * and sha256File both end in finish(), which turns the digest into lowercase hex with toHex.
 * resolveInside first applies isCleanRelativePath and then compares canonical paths, so a link
 * leading out of the root is rejected. Failures come back as Result or Status values that carry
 * the path and, for system calls, the strerror text.
 */
#include "tools/devsite/site_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include <openssl/evp.h>

namespace ef::devsite {

namespace fs = std::filesystem;

// Each byte becomes two lowercase digits, high nibble first, so 0xA7 gives "a7" and the output is
// twice the input length.
std::string toHex(const unsigned char* data, std::size_t size) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 0x0f]);
    }
    return out;
}

namespace {

struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

std::string finish(EVP_MD_CTX* ctx) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_DigestFinal_ex(ctx, digest, &size);
    return toHex(digest, size);
}

// Reads errno when it is called, so callers build the message before any close or unlink can
// overwrite errno.
std::string errnoText(const std::string& what, const fs::path& path) {
    return what + " " + path.string() + ": " + std::strerror(errno);
}

}  // namespace

std::string sha256Hex(std::string_view data) {
    MdCtx ctx(EVP_MD_CTX_new());
    EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
    EVP_DigestUpdate(ctx.get(), data.data(), data.size());
    return finish(ctx.get());
}

Result<std::string> sha256File(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return fail("cannot open " + file.string());
    MdCtx ctx(EVP_MD_CTX_new());
    EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
    std::string buffer(1 << 16, '\0');
    // Reads 64 KiB at a time; the last short read sets eof and fail, yet gcount still counts its
    // bytes, so they are hashed before the loop ends.
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<std::size_t>(in.gcount()));
    }
    // bad() tells a real read error apart from the end of file that stopped the loop.
    if (in.bad()) return fail("cannot read " + file.string());
    return finish(ctx.get());
}

Result<std::string> readWholeFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return fail("cannot open " + file.string());
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return fail("cannot read " + file.string());
    return text.str();
}

Status writeFileAtomic(const fs::path& target, std::string_view content, fs::perms perms) {
    fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    // The temporary file sits in the target's own folder so the rename stays on one file system;
    // for "out/m.json" the pattern "out/m.json.tmp-XXXXXX" is rewritten by mkstemp in place to the
    // real name.
    std::string pattern = (dir / (target.filename().string() + ".tmp-XXXXXX")).string();
    int fd = mkstemp(pattern.data());
    if (fd < 0) return fail(errnoText("cannot create a temporary file in", dir));
    auto abandon = [&](const std::string& message) {
        close(fd);
        unlink(pattern.c_str());
        return fail(message);
    };
    const char* data = content.data();
    std::size_t left = content.size();
    // write may store fewer bytes than asked or be interrupted, so it repeats until everything is
    // written.
    while (left > 0) {
        ssize_t written = write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            return abandon(errnoText("cannot write", pattern));
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    // mkstemp creates the file readable by the owner only, so the requested mode is set before the
    // file appears under the target name.
    if (fchmod(fd, static_cast<mode_t>(perms)) != 0) return abandon(errnoText("cannot set the mode of", pattern));
    if (fsync(fd) != 0) return abandon(errnoText("cannot flush", pattern));
    if (close(fd) != 0) {
        unlink(pattern.c_str());
        return fail(errnoText("cannot close", pattern));
    }
    if (std::rename(pattern.c_str(), target.c_str()) != 0) {
        std::string message = errnoText("cannot replace", target);
        unlink(pattern.c_str());
        return fail(message);
    }
    return {};
}

bool isCleanRelativePath(std::string_view path) {
    if (path.empty() || path.find('\\') != std::string_view::npos ||
        path.find('\0') != std::string_view::npos)
        return false;
    if (path.size() >= 2 && path[1] == ':') return false;  // a drive letter
    std::size_t start = 0;
    while (true) {
        std::size_t slash = path.find('/', start);
        std::string_view segment = path.substr(start, slash == std::string_view::npos ? slash : slash - start);
        // A leading, trailing or doubled slash yields an empty segment, so "/a", "a/" and "a//b"
        // fail here, while "linux/mods/a.jar" passes with three segments.
        if (segment.empty() || segment == "." || segment == "..") return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

std::optional<fs::path> resolveInside(const fs::path& root, std::string_view rel) {
    if (!isCleanRelativePath(rel)) return std::nullopt;
    std::error_code ec;
    fs::path base = fs::canonical(root, ec);
    if (ec) return std::nullopt;
    fs::path file = fs::canonical(base / fs::path(std::string(rel)), ec);
    if (ec) return std::nullopt;
    // Links are followed above; what counts is where the file really is.
    auto [rootEnd, fileIt] = std::mismatch(base.begin(), base.end(), file.begin(), file.end());
    // mismatch walks both paths component by component: stopping before the end of base means the
    // file lies outside the root, and reaching the end of file means rel resolved to the root
    // itself.
    if (rootEnd != base.end() || fileIt == file.end()) return std::nullopt;
    if (!fs::is_regular_file(file, ec)) return std::nullopt;
    return file;
}

}  // namespace ef::devsite
