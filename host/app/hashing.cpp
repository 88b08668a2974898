/*
 * Computes SHA-256 digests of files as lowercase hex through OpenSSL's EVP interface, reading each
 * file unbuffered in chunks of kChunk bytes. GetFileSha256 hashes one path with a buffer of its
 * own. GetFilesSha256 hashes a list into a map from path to digest, and the whole call fails on
 * the first file that cannot be opened, read or digested.
 */
#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "host/app/app.hpp"
#include "host/app/platform.hpp"
#include "host/app/system_error.hpp"

namespace ef {
namespace {

// Large reads keep the digest loop busy; the buffer is reused for a whole batch.
constexpr std::size_t kChunk = 1 << 20;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
struct DigestFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// The buffer must hold at least kChunk bytes; every fread fills it from the start.
Result<std::string> sha256Of(const std::string& path, char* buffer) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) return fail(systemError("open", path, errno));
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    platform::adviseSequential(file.get());

    std::unique_ptr<EVP_MD_CTX, DigestFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
        return fail("sha256 " + path + ": cannot start the digest");
    for (;;) {
        std::size_t n = std::fread(buffer, 1, kChunk, file.get());
        if (n > 0 && EVP_DigestUpdate(ctx.get(), buffer, n) != 1)
            return fail("sha256 " + path + ": digest failed");
        // A short read means end of file or an error, and ferror tells the two apart. An empty
        // file leaves the loop at once and gets the digest of no data.
        if (n < kChunk) {
            if (std::ferror(file.get())) return fail(systemError("read", path, errno));
            break;
        }
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &size) != 1) return fail("sha256 " + path + ": digest failed");
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(size * 2);
    // Each byte becomes two hex digits, high nibble first; for example 0x3a gives "3a".
    for (unsigned int i = 0; i < size; ++i) {
        hex.push_back(kHex[digest[i] >> 4]);
        hex.push_back(kHex[digest[i] & 0xf]);
    }
    return hex;
}

}  // namespace

Result<std::string> App::GetFileSha256(const std::string& path) {
    auto buffer = std::make_unique<char[]>(kChunk);
    return sha256Of(path, buffer.get());
}

Result<std::map<std::string, std::string>> App::GetFilesSha256(const std::vector<std::string>& paths) {
    std::map<std::string, std::string> digests;
    // An empty list returns an empty map without allocating the buffer.
    if (paths.empty()) return digests;
    auto buffer = std::make_unique<char[]>(kChunk);
    for (const auto& path : paths) {
        // A path listed twice is hashed once; its later copies are skipped.
        if (digests.contains(path)) continue;
        auto digest = sha256Of(path, buffer.get());
        if (!digest) return fail(digest.error());
        digests.emplace(path, std::move(*digest));
    }
    return digests;
}

}  // namespace ef
