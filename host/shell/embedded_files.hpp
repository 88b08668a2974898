#pragma once
// The front-end files built into the executable, served on app://emberfold/.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ef::shell {

struct EmbeddedFile {
    std::string_view path;  // relative to the web root, forward slashes, no leading "/"
    const unsigned char* data;
    std::size_t size;
};

// The table generated at build time from the front end's output folder.
std::span<const EmbeddedFile> embeddedFiles();

const EmbeddedFile* findEmbeddedFile(std::string_view path);

// "text/html; charset=utf-8" and the like; "application/octet-stream" for
// anything unknown.
std::string_view mimeTypeFor(std::string_view path);

// The file path that an app://emberfold/... address asks for: query and
// fragment dropped, percent escapes decoded, "" meaning index.html. None
// for another origin or a path that tries to leave the web root.
std::optional<std::string> embeddedPathForUrl(std::string_view url);

}  // namespace ef::shell
