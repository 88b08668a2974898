// The Windows Credential Manager store. Built only for Windows; the Linux
// build uses credential_store_libsecret.cpp.
#ifdef _WIN32
#include <windows.h>
#include <wincred.h>

#include <string>
#include <vector>

#include "launcher/credential_store.hpp"

namespace ef {
namespace {

// Asks for the wide length first, then converts into a buffer of that size. Empty text returns at
// once, as a zero-length conversion reports failure.
std::wstring widen(const std::string& text) {
    if (text.empty()) return {};
    int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

// Must run right after the failing call, before anything else can replace the thread's last error.
std::string lastErrorText(const char* what) {
    return std::string(what) + " (error " + std::to_string(GetLastError()) + ")";
}

std::wstring targetFor(const std::string& name) { return widen("Emberfold Launcher/" + name); }

}  // namespace

// Each name is stored under a fixed prefix, so the launcher's entries stay apart from other
// generic credentials.
Result<std::optional<std::string>> WindowsCredentialStore::get(const std::string& name) {
    PCREDENTIALW credential = nullptr;
    std::wstring target = targetFor(name);
    if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &credential)) {
        // A missing entry is not an error: it answers an empty optional.
        if (GetLastError() == ERROR_NOT_FOUND) return std::optional<std::string>{};
        return fail(lastErrorText("credential read failed"));
    }
    std::string secret(reinterpret_cast<const char*>(credential->CredentialBlob),
                       credential->CredentialBlobSize);
    // The blob is copied out, then wiped before the buffer is given back with CredFree.
    SecureZeroMemory(credential->CredentialBlob, credential->CredentialBlobSize);
    CredFree(credential);
    return std::optional<std::string>{std::move(secret)};
}

Status WindowsCredentialStore::set(const std::string& name, const std::string& secret) {
    std::wstring target = targetFor(name);
    // A byte copy of the secret for the blob; it is wiped after the write whether the write
    // succeeded or not.
    std::vector<BYTE> blob(secret.begin(), secret.end());
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = const_cast<LPWSTR>(target.c_str());
    credential.CredentialBlobSize = static_cast<DWORD>(blob.size());
    credential.CredentialBlob = blob.data();
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;  // this user, this machine; never roams
    BOOL ok = CredWriteW(&credential, 0);
    SecureZeroMemory(blob.data(), blob.size());
    if (!ok) return fail(lastErrorText("credential write failed"));
    return {};
}

Status WindowsCredentialStore::remove(const std::string& name) {
    std::wstring target = targetFor(name);
    // Deleting a missing entry counts as success, so removing twice is harmless.
    if (!CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0) && GetLastError() != ERROR_NOT_FOUND)
        return fail(lastErrorText("credential delete failed"));
    return {};
}

// The Credential Manager is always there for a signed-in Windows user.
std::unique_ptr<CredentialStore> makeCredentialStore() {
    return std::make_unique<WindowsCredentialStore>();
}

}  // namespace ef
#endif
