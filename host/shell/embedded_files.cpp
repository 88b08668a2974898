#include "host/shell/embedded_files.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "host/shell/bridge_message.hpp"

namespace ef::shell {

// lower_bound is only correct if the table is sorted by the same string_view ordering used in this
// comparison.
const EmbeddedFile* findEmbeddedFile(std::string_view path) {
    auto files = embeddedFiles();
    // The generator writes the table sorted by path.
    auto it = std::lower_bound(files.begin(), files.end(), path,
                               [](const EmbeddedFile& f, std::string_view p) { return f.path < p; });
    // lower_bound only finds the first path not less than the one asked for, so an exact match is
    // checked here.
    if (it == files.end() || it->path != path) return nullptr;
    return &*it;
}

std::string_view mimeTypeFor(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 13> kTypes{{
        {".html", "text/html; charset=utf-8"},
        {".htm", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".ico", "image/x-icon"},
        {".ttf", "font/ttf"},
        {".woff", "font/woff"},
        {".woff2", "font/woff2"},
        {".eot", "application/vnd.ms-fontobject"},
    }};
    // The extension comes from the last segment only: "a.b/c" has none and is served as
    // application/octet-stream.
    auto slash = path.rfind('/');
    auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = name.rfind('.');
    if (dot != std::string_view::npos) {
        // Lower-casing lets ".PNG" match ".png".
        std::string ext(name.substr(dot));
        std::transform(ext.begin(), ext.end(), ext.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        for (const auto& [suffix, type] : kTypes)
            if (ext == suffix) return type;
    }
    return "application/octet-stream";
}

namespace {
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

std::optional<std::string> embeddedPathForUrl(std::string_view url) {
    if (!url.starts_with(kAppRoot)) return std::nullopt;
    url.remove_prefix(kAppRoot.size());
    // The query and fragment are dropped: "app.js?v=2#x" becomes "app.js".
    url = url.substr(0, url.find_first_of("?#"));

    std::string path;
    for (std::size_t i = 0; i < url.size(); ++i) {
        if (url[i] == '%') {
            // A percent sign needs two characters after it, so "%4" at the end is refused.
            if (i + 2 >= url.size()) return std::nullopt;
            int hi = hexValue(url[i + 1]), lo = hexValue(url[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            // "%41" decodes to 'A'. A decoded "%2F" becomes '/' and is then checked as a
            // separator.
            path += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            path += url[i];
        }
    }
    // The root address serves index.html.
    if (path.empty()) return "index.html";
    // Every segment must be a plain name: the table has no "." or ".." and
    // a decoded NUL or backslash has no business in a file name.
    std::size_t start = 0;
    while (true) {
        auto end = path.find('/', start);
        // When end is npos, the substring runs to the end of the path.
        auto segment = std::string_view(path).substr(start, end - start);
        // Empty segments inside the path or at its start, as in "a//b" or "/a", are refused. A
        // trailing empty segment, as in "docs/", is allowed.
        if (segment.empty() && end != std::string::npos) return std::nullopt;
        if (segment == "." || segment == "..") return std::nullopt;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    // This runs on the decoded text, so "%00" and "%5C" are refused as well.
    if (path.find('\0') != std::string::npos || path.find('\\') != std::string::npos)
        return std::nullopt;
    // A folder address is served from that folder's index.html: "docs/" becomes "docs/index.html".
    if (path.ends_with('/')) path += "index.html";
    return path;
}

}  // namespace ef::shell
