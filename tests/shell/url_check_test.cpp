/*
 * Runs isSafeBrowserUrl over two parameterized lists: addresses it must accept and addresses it
 * must refuse. Accepted ones include http and https with a host, port, query or user part, percent
 * escapes, raw non-ASCII path text, an upper-case scheme, and schemes other than http and https.
 * Refused ones cover missing or malformed schemes, the script, data, file and ftp schemes, web
 * addresses without a host, bad ports or escapes, and spaces and control bytes. They also cover
 * shell and bracket punctuation, invisible and direction-changing characters, a leading byte-order
 * mark, and malformed UTF-8. Each case carries a short name used for both the test name and its
 * printed form.
 */
#include "host/shell/url_check.hpp"

#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace {

using ef::shell::isSafeBrowserUrl;

// The name keeps raw bytes such as controls and invisible characters out of test names and failure
// listings.
struct Case {
    const char* what;
    std::string url;
};

// Test names carry the case's name, not its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

// Separate fixtures let each list assert a single outcome for all of its cases.
class SafeUrl : public testing::TestWithParam<Case> {};
class RefusedUrl : public testing::TestWithParam<Case> {};

TEST_P(SafeUrl, Opens) {
    EXPECT_TRUE(isSafeBrowserUrl(GetParam().url)) << GetParam().url;
}

TEST_P(RefusedUrl, IsRefused) {
    EXPECT_FALSE(isSafeBrowserUrl(GetParam().url)) << GetParam().url;
}

// gtest requires parameter names of only letters, digits and underscores, so every case name is
// written in that form.
std::string name(const testing::TestParamInfo<Case>& info) { return info.param.what; }

INSTANTIATE_TEST_SUITE_P(
    Addresses, SafeUrl,
    testing::Values(Case{"https", "https://emberfold.example/news/42"},
                    Case{"http_port_query", "http://127.0.0.1:8765/register?from=launcher&x=1#top"},
                    Case{"userinfo", "https://user@site.example/"},
                    Case{"percent_escapes", "https://site.example/a%20b?q=%D0%B4"},
                    Case{"cyrillic_path", "https://site.example/новости"},
                    Case{"upper_scheme", "HTTPS://site.example/"},
                    Case{"mailto", "mailto:support@site.example"},
                    Case{"other_scheme", "discord://invite/abc"}),
    name);

// The explicit length keeps the embedded NUL. The first 21 characters plus the NUL make 22, so the
// string ends in the NUL and the trailing "x" is cut off. Without a length, the constructor would
// stop before the NUL.
INSTANTIATE_TEST_SUITE_P(
    Addresses, RefusedUrl,
    testing::Values(
        Case{"empty", ""},
        Case{"null_byte", std::string("https://site.example/\0x", 22)},
        Case{"no_scheme", "site.example/page"},
        Case{"relative", "/news"},
        Case{"empty_scheme", "://site.example"},
        Case{"bad_scheme_char", "ht_tp://site.example"},
        Case{"javascript", "javascript:alert(1)"},
        Case{"javascript_mixed_case", "JaVaScRiPt:void 0"},
        Case{"vbscript", "vbscript:msgbox"},
        Case{"data", "data:text/html,hi"},
        Case{"file", "file:///etc/passwd"},
        Case{"ftp", "ftp://files.example/x"},
        Case{"http_without_host", "http:///path"},
        Case{"https_opaque", "https:site.example"},
        Case{"http_only_userinfo", "http://user@/x"},
        Case{"bad_port", "http://site.example:80a/"},
        Case{"bad_escape", "https://site.example/%zz"},
        Case{"truncated_escape", "https://site.example/%4"},
        Case{"space", "https://site.example/a b"},
        Case{"tab", "https://site.example/\ta"},
        Case{"newline", "https://site.example/\n"},
        Case{"del", "https://site.example/\x7f"},
        Case{"c1_control", "https://site.example/\xc2\x85"},
        Case{"semicolon", "https://site.example/;rm"},
        Case{"pipe", "https://site.example/|x"},
        Case{"backquote", "https://site.example/`x`"},
        Case{"dollar", "https://site.example/$HOME"},
        Case{"backslash", "https://site.example\\evil"},
        Case{"less_than", "https://site.example/<x"},
        Case{"greater_than", "https://site.example/>x"},
        Case{"asterisk", "https://site.example/*"},
        Case{"open_brace", "https://site.example/{"},
        Case{"close_brace", "https://site.example/}"},
        Case{"open_bracket", "https://site.example/["},
        Case{"close_bracket", "https://site.example/]"},
        Case{"open_paren", "https://site.example/("},
        Case{"close_paren", "https://site.example/)"},
        Case{"tilde", "https://site.example/~user"},
        Case{"exclamation", "https://site.example/!"},
        Case{"no_break_space", "https://site.example/\xc2\xa0"},
        Case{"em_space", "https://site.example/\xe2\x80\x83"},
        Case{"ideographic_space", "https://site.example/\xe3\x80\x80"},
        Case{"line_separator", "https://site.example/\xe2\x80\xa8"},
        Case{"zero_width_space", "https://site.example/\xe2\x80\x8b"},
        Case{"zero_width_joiner", "https://site.example/\xe2\x80\x8d"},
        Case{"word_joiner", "https://site.example/\xe2\x81\xa0"},
        Case{"rtl_mark", "https://site.example/\xe2\x80\x8f"},
        Case{"rtl_override", "https://site.example/\xe2\x80\xae"},
        Case{"rtl_isolate", "https://site.example/\xe2\x81\xa7"},
        Case{"arabic_letter_mark", "https://site.example/\xd8\x9c"},
        Case{"bom", "\xef\xbb\xbfhttps://site.example/"},
        Case{"invalid_utf8", "https://site.example/\xff"},
        Case{"overlong_utf8", "https://site.example/\xc0\xaf"},
        Case{"truncated_utf8", "https://site.example/\xe2\x80"}),
    name);

}  // namespace
