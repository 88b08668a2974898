/*
 * Starts child processes on Windows. makePipe creates inheritable pipes and then makes the read
 * ends non-inheritable. startProcess gives the child NUL and the two write ends as its standard
 * handles and limits inheritance to those three. openWithDesktop hands a path to rundll32's file
 * protocol handler. Handle and PipeSource own kernel handles and close them on destruction.
 * Neither function waits for or tracks the child once it has started.
 */
#include <windows.h>

#include "host/app/platform.hpp"
#include "host/app/platform/windows/win_text.hpp"
#include "host/app/process_output.hpp"

namespace ef::platform {
namespace {

// Owns one HANDLE. Both null and INVALID_HANDLE_VALUE count as empty, so neither is passed to
// CloseHandle.
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE h) : h_(h) {}
    Handle(Handle&& o) noexcept : h_(o.release()) {}
    Handle& operator=(Handle&& o) noexcept {
        reset(o.release());
        return *this;
    }
    ~Handle() { reset(); }
    HANDLE get() const { return h_; }
    HANDLE release() {
        HANDLE h = h_;
        h_ = nullptr;
        return h;
    }
    void reset(HANDLE h = nullptr) {
        if (h_ && h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
        h_ = h;
    }

private:
    HANDLE h_ = nullptr;
};

class PipeSource : public ByteSource {
public:
    explicit PipeSource(Handle h) : h_(std::move(h)) {}
    Result<std::size_t> read(char* buffer, std::size_t size) override {
        DWORD n = 0;
        if (ReadFile(h_.get(), buffer, static_cast<DWORD>(size), &n, nullptr)) return static_cast<std::size_t>(n);
        DWORD code = GetLastError();
        // ERROR_BROKEN_PIPE means every write end has closed, and it is reported as 0, the
        // interface's end of stream.
        if (code == ERROR_BROKEN_PIPE) return std::size_t{0};
        return fail("read: " + win::message(code));
    }

private:
    Handle h_;
};

// The read end stays in the launcher; the write end is inherited by the child.
bool makePipe(Handle& read, Handle& write) {
    // bInheritHandle TRUE makes both ends inheritable; the read end's flag is then cleared so only
    // the write end can reach a child.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE r = nullptr, w = nullptr;
    if (!CreatePipe(&r, &w, &sa, 0)) return false;
    SetHandleInformation(r, HANDLE_FLAG_INHERIT, 0);
    read.reset(r);
    write.reset(w);
    return true;
}

}  // namespace

Status openWithDesktop(const std::string& path) {
    wchar_t system[MAX_PATH];
    UINT n = GetSystemDirectoryW(system, MAX_PATH);
    // A result of MAX_PATH or more means the buffer was too small, so the text in it is not used.
    if (n == 0 || n >= MAX_PATH) return fail("GetSystemDirectory: " + win::message(GetLastError()));
    std::wstring rundll = std::wstring(system) + L"\\rundll32.exe";
    // The path is quoted with windowsQuote and appended after the handler name as its argument.
    std::wstring line = L"\"" + rundll + L"\" url.dll,FileProtocolHandler " +
                        win::wide(process::windowsQuote(path));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(rundll.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return fail(win::error("exec", win::narrow(rundll), GetLastError()));
    // Both handles are closed at once; the opener runs on without being waited for.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return {};
}

std::expected<StartedProcess, StartError> startProcess(const std::string& executable,
                                                       const std::string& workingDirectory,
                                                       const std::vector<std::string>& arguments) {
    using Stage = StartError::Stage;
    Handle outRead, outWrite, errRead, errWrite;
    if (!makePipe(outRead, outWrite))
        return std::unexpected(StartError{Stage::StdoutPipe, "CreatePipe: " + win::message(GetLastError())});
    if (!makePipe(errRead, errWrite))
        return std::unexpected(StartError{Stage::StderrPipe, "CreatePipe: " + win::message(GetLastError())});
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    // The handle is made inheritable so it can become the child's standard input; CreateFileW
    // signals failure with INVALID_HANDLE_VALUE rather than null.
    Handle nul(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr));
    if (nul.get() == INVALID_HANDLE_VALUE)
        return std::unexpected(StartError{Stage::Start, "open NUL: " + win::message(GetLastError())});

    // Only the three standard handles are inherited, nothing else of the launcher's.
    HANDLE inherit[3] = {nul.get(), outWrite.get(), errWrite.get()};
    SIZE_T size = 0;
    // The first call only reports the buffer size needed for one attribute; the second initializes
    // the list in that buffer.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> attrStorage(size);
    auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attrStorage.data());
    if (!InitializeProcThreadAttributeList(attrs, 1, 0, &size) ||
        !UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherit, sizeof inherit, nullptr,
                                   nullptr))
        return std::unexpected(StartError{Stage::Start, "ProcThreadAttribute: " + win::message(GetLastError())});

    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = nul.get();
    si.StartupInfo.hStdOutput = outWrite.get();
    si.StartupInfo.hStdError = errWrite.get();
    si.lpAttributeList = attrs;

    std::wstring app = win::wide(executable);
    std::wstring line = win::wide(process::windowsCommandLine(executable, arguments));
    std::wstring dir = win::wide(workingDirectory);
    PROCESS_INFORMATION pi{};
    // bInheritHandles must be TRUE for the standard handles to pass, and the handle-list attribute
    // narrows inheritance to exactly the three listed.
    BOOL ok = CreateProcessW(app.c_str(), line.data(), nullptr, nullptr, TRUE, EXTENDED_STARTUPINFO_PRESENT,
                             nullptr, dir.empty() ? nullptr : dir.c_str(), &si.StartupInfo, &pi);
    // The error code is taken before cleanup so that DeleteProcThreadAttributeList cannot
    // overwrite it.
    DWORD code = GetLastError();
    DeleteProcThreadAttributeList(attrs);
    if (!ok) return std::unexpected(StartError{Stage::Start, win::error("fork/exec", executable, code)});

    // Nothing reads the exit status; the handles go at once.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    StartedProcess started;
    started.pid = static_cast<std::int64_t>(pi.dwProcessId);
    // The write ends close when outWrite and errWrite leave scope, so a reader reaches end of
    // stream once the child and its descendants close their copies.
    started.out = std::make_unique<PipeSource>(std::move(outRead));
    started.err = std::make_unique<PipeSource>(std::move(errRead));
    return started;
}

}  // namespace ef::platform
