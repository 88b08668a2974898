/*
 * Decides whether an address sent by the page may go to the system browser. isSafeBrowserUrl
 * checks the text in stages: every UTF-8 sequence is decoded and screened by isForbiddenCodePoint,
 * every percent escape must carry two hex digits, the scheme must be well formed and not on the
 * refused list, and for http and https hostOf must find a non-empty host. A failure at any stage
 * refuses the whole address.
 */
#include "host/shell/url_check.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <string>

namespace ef::shell {
namespace {

// Decodes one UTF-8 sequence at `pos`; none for a malformed or overlong one.
std::optional<char32_t> decodeUtf8(std::string_view s, std::size_t& pos) {
    // The lead byte's high bits give the number of continuation bytes, and its low bits start the
    // code point; continuation bytes (0x80-0xBF) and 0xF8 and above are refused as leads.
    auto lead = static_cast<unsigned char>(s[pos]);
    int extra = 0;
    char32_t cp = 0;
    if (lead < 0x80) {
        ++pos;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        cp = lead & 0x07;
    } else {
        return std::nullopt;
    }
    // The last continuation byte sits at pos + extra, so that index must be below the size.
    if (pos + static_cast<std::size_t>(extra) >= s.size()) return std::nullopt;
    for (int i = 1; i <= extra; ++i) {
        auto c = static_cast<unsigned char>(s[pos + static_cast<std::size_t>(i)]);
        if ((c & 0xC0) != 0x80) return std::nullopt;
        cp = (cp << 6) | (c & 0x3F);
    }
    // Each length has a smallest code point it may carry: C3 A9 gives 0xE9, at least 0x80, but C0
    // 81 gives 0x01, which is overlong and refused; surrogates and values past 0x10FFFF are
    // refused too.
    static constexpr std::array<char32_t, 4> kMin{0, 0x80, 0x800, 0x10000};
    if (cp < kMin[static_cast<std::size_t>(extra)] || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return std::nullopt;
    pos += static_cast<std::size_t>(extra) + 1;
    return cp;
}

bool isForbiddenCodePoint(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;  // C0, DEL, C1
    switch (c) {
        case U' ': case U';': case U'|': case U'`': case U'$': case U'\\':
        case U'<': case U'>': case U'*': case U'{': case U'}': case U'[':
        case U']': case U'(': case U')': case U'~': case U'!':
            return true;
        // Unicode spaces
        case 0x00A0: case 0x1680: case 0x2028: case 0x2029: case 0x202F:
        case 0x205F: case 0x3000:
        // zero-width and invisible joiners
        case 0x180E: case 0x200B: case 0x200C: case 0x200D: case 0x2060:
        // bidirectional controls
        case 0x061C: case 0x200E: case 0x200F:
        // byte-order mark
        case 0xFEFF:
            return true;
        default:
            break;
    }
    if (c >= 0x2000 && c <= 0x200A) return true;  // en quad .. hair space
    if (c >= 0x202A && c <= 0x202E) return true;  // embeddings, overrides
    if (c >= 0x2066 && c <= 0x2069) return true;  // isolates
    return false;
}

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// The host of "//authority..." after the scheme; none when there is no authority.
std::optional<std::string_view> hostOf(std::string_view rest) {
    // Without "//", as in "https:example.com", there is no authority and so no host.
    if (!rest.starts_with("//")) return std::nullopt;
    rest.remove_prefix(2);
    auto authority = rest.substr(0, rest.find_first_of("/?#"));
    if (auto at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    if (auto colon = authority.rfind(':'); colon != std::string_view::npos) {
        auto port = authority.substr(colon + 1);
        // An empty port, as in "example.com:", passes, because all_of is true on an empty range.
        if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::string_view{};  // an unparsable port counts as no usable host
        authority = authority.substr(0, colon);
    }
    return authority;
}

}  // namespace

bool isSafeBrowserUrl(std::string_view url) {
    if (url.empty() || url.find('\0') != std::string_view::npos) return false;

    // Every character must be valid UTF-8 and none may be one that could
    // hide or change the address (spaces, controls, invisible characters,
    // shell metacharacters).
    for (std::size_t pos = 0; pos < url.size();) {
        auto cp = decodeUtf8(url, pos);
        if (!cp || isForbiddenCodePoint(*cp)) return false;
    }
    for (std::size_t i = 0; i < url.size(); ++i) {
        // This runs on the raw bytes: "%4" at the end or "%zz" is refused, and the escapes are
        // never decoded.
        if (url[i] == '%' && (i + 2 >= url.size() || !isHex(url[i + 1]) || !isHex(url[i + 2])))
            return false;
    }

    // The first colon ends the scheme; an address with no colon, or one starting with a colon, has
    // no scheme.
    auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    auto schemeText = url.substr(0, colon);
    if (!std::isalpha(static_cast<unsigned char>(schemeText[0]))) return false;
    for (char c : schemeText) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return false;
    }
    // The scheme is lowered before the comparison, so "JavaScript:" is refused as well.
    auto scheme = lower(schemeText);
    static constexpr std::array<std::string_view, 5> kRefused{"javascript", "vbscript", "data",
                                                              "file", "ftp"};
    if (std::find(kRefused.begin(), kRefused.end(), scheme) != kRefused.end()) return false;

    // Only these two schemes need a host; others such as mailto pass once their scheme is
    // accepted.
    if (scheme == "http" || scheme == "https") {
        auto host = hostOf(url.substr(colon + 1));
        if (!host || host->empty()) return false;
    }
    return true;
}

}  // namespace ef::shell
