/*
 * Answers the Linux side of the platform interface with direct system calls. It covers environment
 * details fixed at build time, HOME, total RAM from sysinfo, permission changes, removal, a
 * writability probe and read-ahead advice.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>

#include "host/app/platform.hpp"
#include "host/app/system_error.hpp"

namespace ef::platform {

EnvironmentInfo environment() {
#if defined(__x86_64__)
    const char* arch = "amd64";
#elif defined(__aarch64__)
    const char* arch = "arm64";
#elif defined(__i386__)
    const char* arch = "386";
#else
    const char* arch = "unknown";
#endif
    return {"production", "linux", arch};
}

Result<std::string> homePath() {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return fail("$HOME is not defined");
    return std::string(home);
}

Result<std::uint64_t> totalMemory() {
    struct sysinfo info {};
    if (sysinfo(&info) != 0) return fail(systemError("sysinfo", errno));
    // totalram counts units of mem_unit bytes, so the product is the total in bytes; widening
    // first keeps the multiplication in 64 bits.
    return static_cast<std::uint64_t>(info.totalram) * info.mem_unit;
}

void makeRunnable(const std::string& path) { (void)::chmod(path.c_str(), 0755); }

Status removeEntry(const std::string& path) {
    // Unlinking needs no write permission on the file itself, so read-only
    // files go like any other.
    if (::unlink(path.c_str()) == 0) return {};
    int unlinkErr = errno;
    if (::rmdir(path.c_str()) == 0) return {};
    int rmdirErr = errno;
    // Report the error that matches what the entry is.
    return fail(systemError("remove", path, rmdirErr == ENOTDIR ? unlinkErr : rmdirErr));
}

Status probeWritable(const std::string& path) {
    // O_NONBLOCK keeps the open from blocking on a FIFO; the descriptor is closed again at once.
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return fail(systemError("open", path, errno));
    ::close(fd);
    return {};
}

void adviseSequential(std::FILE* file) {
    (void)::posix_fadvise(fileno(file), 0, 0, POSIX_FADV_SEQUENTIAL);
}

}  // namespace ef::platform
