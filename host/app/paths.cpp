/*
 * Handles paths purely by their text and never touches the file system. volumeLength finds a
 * Windows drive or share prefix. clean normalizes what follows that prefix element by element, and
 * parent trims the last element before cleaning. In Posix style only "/" counts as a separator,
 * and no volume is recognized.
 */
#include "host/app/paths.hpp"

#include <vector>

namespace ef::paths {

bool isSeparator(char c, Style style) { return c == '/' || (style == Style::Windows && c == '\\'); }

char separator(Style style) { return style == Style::Windows ? '\\' : '/'; }

namespace {

// Length of a Windows volume prefix: "C:" or "\\host\share".
std::size_t volumeLength(std::string_view p, Style style) {
    if (style != Style::Windows) return 0;
    if (p.size() >= 2 && p[1] == ':' &&
        ((p[0] >= 'a' && p[0] <= 'z') || (p[0] >= 'A' && p[0] <= 'Z')))
        return 2;
    // A share needs two separators, a host name that does not start with ".", then a separator and
    // a share name. For "\\host\share\x" this returns 12, which covers "\\host\share".
    if (p.size() >= 5 && isSeparator(p[0], style) && isSeparator(p[1], style) &&
        !isSeparator(p[2], style) && p[2] != '.') {
        std::size_t i = 3;
        while (i < p.size() && !isSeparator(p[i], style)) ++i;
        if (i + 1 < p.size()) {
            std::size_t j = i + 1;
            // A second separator directly after the host, as in "\\host\\x", means there is no
            // share name, so no volume is recognized.
            if (isSeparator(p[j], style)) return 0;
            while (j < p.size() && !isSeparator(p[j], style)) ++j;
            return j;
        }
    }
    return 0;
}

}  // namespace

std::string clean(std::string_view path, Style style) {
    const char sep = separator(style);
    std::size_t volLen = volumeLength(path, style);
    std::string volume(path.substr(0, volLen));
    if (style == Style::Windows)
        for (char& c : volume)
            if (c == '/') c = '\\';
    std::string_view rest = path.substr(volLen);
    bool rooted = !rest.empty() && isSeparator(rest[0], style);

    std::vector<std::string_view> parts;
    std::size_t dotdots = 0;  // leading ".." kept in a relative path
    std::size_t i = 0;
    while (i < rest.size()) {
        while (i < rest.size() && isSeparator(rest[i], style)) ++i;
        std::size_t start = i;
        while (i < rest.size() && !isSeparator(rest[i], style)) ++i;
        std::string_view part = rest.substr(start, i - start);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // A ".." removes a real element. It is kept only when the stack holds nothing but
            // earlier kept "..", and it is dropped in a rooted path. For example, "a/../../b"
            // gives "../b", while "/../b" gives "/b".
            if (parts.size() > dotdots) {
                parts.pop_back();
            } else if (!rooted) {
                parts.push_back(part);
                ++dotdots;
            }
            continue;
        }
        parts.push_back(part);
    }

    std::string out = volume;
    if (rooted) out.push_back(sep);
    for (std::size_t k = 0; k < parts.size(); ++k) {
        if (k > 0) out.push_back(sep);
        out.append(parts[k]);
    }
    // With no elements and no root the result becomes ".", so "" gives "." and "C:" gives "C:.".
    if (out.size() == volume.size() && !rooted) out.push_back('.');
    return out;
}

std::string parent(std::string_view path, Style style) {
    std::size_t volLen = volumeLength(path, style);
    std::size_t i = path.size();
    while (i > volLen && !isSeparator(path[i - 1], style)) --i;
    std::string dir(path.substr(0, i));
    // The volume is cut off before cleaning and reattached afterwards, so clean sees only the
    // remainder. For "C:x" this gives "C:.".
    std::string cleaned = clean(dir.substr(volLen), style);
    std::string volume(path.substr(0, volLen));
    if (style == Style::Windows)
        for (char& c : volume)
            if (c == '/') c = '\\';
    // A bare drive keeps its "." ("C:." is the drive's current folder).
    return volume + cleaned;
}

// "a/." is true, while "a." and "a/.." are false, because the character before the final dot must
// be a separator.
bool endsInDot(std::string_view path, Style style) {
    if (path == ".") return true;
    return path.size() >= 2 && path.back() == '.' && isSeparator(path[path.size() - 2], style);
}

}  // namespace ef::paths
