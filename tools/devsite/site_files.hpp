#pragma once
// File helpers shared by the development site and the manifest generator.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "host/app/result.hpp"

namespace ef::devsite {

std::string toHex(const unsigned char* data, std::size_t size);
std::string sha256Hex(std::string_view data);
// SHA-256 of a file's content as 64 lowercase hex digits, read in pieces.
Result<std::string> sha256File(const std::filesystem::path& file);

Result<std::string> readWholeFile(const std::filesystem::path& file);

// Writes through a temporary file in the same folder and renames it over
// `target`, so readers see the old content or the new, never a half.
Status writeFileAtomic(const std::filesystem::path& target, std::string_view content,
                       std::filesystem::perms perms = std::filesystem::perms::owner_read |
                                                      std::filesystem::perms::owner_write |
                                                      std::filesystem::perms::group_read |
                                                      std::filesystem::perms::others_read);

// A relative path in the manifest's form: forward slashes only, no leading
// slash or drive letter, no empty, "." or ".." segment, no trailing slash.
bool isCleanRelativePath(std::string_view path);

// The existing regular file that `rel` names below `root`, after following
// every link; nothing when `rel` is not clean or the file lies outside `root`.
std::optional<std::filesystem::path> resolveInside(const std::filesystem::path& root,
                                                   std::string_view rel);

}  // namespace ef::devsite
