/*
 * Windows versions of the host's platform calls: the build environment, the user's home folder,
 * physical memory size, removing a file or folder, and checking that a file opens for writing.
 * Wide-character Windows APIs are reached through the UTF-8/UTF-16 helpers in win_text.hpp.
 * Failures come back as error text built from the system's own message for GetLastError.
 */
#include <windows.h>

#include <cstdlib>

#include "host/app/platform.hpp"
#include "host/app/platform/windows/win_text.hpp"

namespace ef::platform {

// The architecture is fixed at compile time from the predefined target macros, and any target
// other than x64 or ARM64 reports "386".
EnvironmentInfo environment() {
#if defined(_M_X64) || defined(__x86_64__)
    const char* arch = "amd64";
#elif defined(_M_ARM64) || defined(__aarch64__)
    const char* arch = "arm64";
#else
    const char* arch = "386";
#endif
    return {"production", "windows", arch};
}

Result<std::string> homePath() {
    const wchar_t* home = _wgetenv(L"USERPROFILE");
    // An unset variable (null) and one set to an empty string both count as missing.
    if (!home || !*home) return fail("%userprofile% is not defined");
    return win::narrow(home);
}

Result<std::uint64_t> totalMemory() {
    MEMORYSTATUSEX status{};
    // GlobalMemoryStatusEx requires the structure size to be filled in before the call.
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) return fail("GlobalMemoryStatusEx: " + win::message(GetLastError()));
    return static_cast<std::uint64_t>(status.ullTotalPhys);
}

// Windows has no execute bit; the caller never asks here.
void makeRunnable(const std::string&) {}

Status removeEntry(const std::string& path) {
    std::wstring w = win::wide(path);
    DWORD attrs = GetFileAttributesW(w.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) return fail(win::error("remove", path, GetLastError()));
    // DeleteFileW refuses read-only files, so the flag is cleared first.
    if (attrs & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(w.c_str(), attrs & ~FILE_ATTRIBUTE_READONLY);
    // RemoveDirectoryW only removes an empty directory, so a folder with contents fails here.
    BOOL ok = (attrs & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(w.c_str()) : DeleteFileW(w.c_str());
    if (!ok) {
        DWORD code = GetLastError();
        // The original attributes are put back, so a failed removal leaves the entry as it was.
        if (attrs & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(w.c_str(), attrs);
        return fail(win::error("remove", path, code));
    }
    return {};
}

Status probeWritable(const std::string& path) {
    // OPEN_EXISTING never creates the file. The wide share mode lets the probe succeed while
    // others hold the file open.
    HANDLE h = CreateFileW(win::wide(path).c_str(), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return fail(win::error("open", path, GetLastError()));
    // The handle is closed at once and nothing is written.
    CloseHandle(h);
    return {};
}

void adviseSequential(std::FILE*) {}

}  // namespace ef::platform
