/*
 * Inline UTF-8/UTF-16 conversion for Windows API calls, and error text in the form "<op> <path>:
 * <system message>". message() depends on narrow(), and error() depends on message().
 */
#pragma once
// UTF-8 <-> UTF-16 and the system's message for an error code.
#include <windows.h>

#include <string>

namespace ef::platform::win {

inline std::wstring wide(const std::string& text) {
    // A zero-length input would make the conversion call fail, so an empty string returns at once.
    if (text.empty()) return {};
    // With a null buffer the call returns only the length needed. Because the size is given
    // explicitly, no terminator is counted.
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

inline std::string narrow(const std::wstring& text) {
    if (text.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

inline std::string message(DWORD code) {
    wchar_t* buffer = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // If the system has no text for the code, the message is "error <code>", for example "error
    // 1234".
    std::wstring text = n && buffer ? std::wstring(buffer, n) : L"error " + std::to_wstring(code);
    if (buffer) LocalFree(buffer);
    // Trailing CR, LF and periods are stripped so the text fits after a colon: "Access is
    // denied.\r\n" becomes "Access is denied".
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L'.'))
        text.pop_back();
    return narrow(text);
}

inline std::string error(const std::string& op, const std::string& path, DWORD code) {
    return op + " " + path + ": " + message(code);
}

}  // namespace ef::platform::win
