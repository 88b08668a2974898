// Plain text rules: path cleaning in both separator styles, Windows quoting,
// the logged command line and the output line splitter.
#include <gtest/gtest.h>

#include "host/app/paths.hpp"
#include "host/app/process_output.hpp"

namespace {

using ef::paths::Style;

TEST(PathClean, BothStyles) {
    struct Case {
        Style style;
        std::string in, out;
    };
    // Cases to note: a .. above a relative start is kept (a/../../b gives ../b), a .. at the root
    // is dropped, Windows output uses only backslashes, a bare drive gets . after it, and a
    // \\host\share prefix stays intact.
    const Case cases[] = {
        {Style::Posix, "/home/u/ef-minecraft//mods/./a.jar", "/home/u/ef-minecraft/mods/a.jar"},
        {Style::Posix, "/home/u/x/../y/", "/home/u/y"},
        {Style::Posix, "a/../../b", "../b"},
        {Style::Posix, "/../a", "/a"},
        {Style::Posix, "", "."},
        {Style::Posix, "./", "."},
        {Style::Posix, "a\\b/c", "a\\b/c"},  // a backslash is a name character here
        {Style::Windows, "C:\\Users\\u/ef-minecraft/mods/a.jar", "C:\\Users\\u\\ef-minecraft\\mods\\a.jar"},
        {Style::Windows, "C:/Users//u/./x/../y/", "C:\\Users\\u\\y"},
        {Style::Windows, "c:", "c:."},
        {Style::Windows, "\\\\host\\share/dir//f", "\\\\host\\share\\dir\\f"},
        {Style::Windows, "dir/sub\\..\\f", "dir\\f"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(ef::paths::clean(c.in, c.style), c.out);
    }
}

// parent cleans the path and then cuts off the last name: a bare name gives ., a file at the root
// gives the root itself, and .. is resolved first, so a//b/../c/java gives a/c.
TEST(PathParent, FolderOfAPath) {
    struct Case {
        Style style;
        std::string in, out;
    };
    const Case cases[] = {
        {Style::Posix, "/usr/bin/java", "/usr/bin"},
        {Style::Posix, "java", "."},
        {Style::Posix, "", "."},
        {Style::Posix, "/java", "/"},
        {Style::Posix, "a//b/../c/java", "a/c"},
        {Style::Windows, "C:/Program Files/Java/bin/java.exe", "C:\\Program Files\\Java\\bin"},
        {Style::Windows, "C:\\java.exe", "C:\\"},
        {Style::Windows, "java.exe", "."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(ef::paths::parent(c.in, c.style), c.out);
    }
}

TEST(PathEndsInDot, BothStyles) {
    // True only when the last element is exactly a single dot; in Posix style a backslash belongs
    // to the name, so /a/b\. ends in the name b\. rather than a dot element.
    EXPECT_TRUE(ef::paths::endsInDot(".", Style::Posix));
    EXPECT_TRUE(ef::paths::endsInDot("/a/b/.", Style::Posix));
    EXPECT_FALSE(ef::paths::endsInDot("/a/b\\.", Style::Posix));
    EXPECT_TRUE(ef::paths::endsInDot("C:\\a\\.", Style::Windows));
    EXPECT_FALSE(ef::paths::endsInDot("/a/b.", Style::Posix));
    EXPECT_FALSE(ef::paths::endsInDot("/a/..", Style::Posix));
}

TEST(WindowsCommandLine, QuotesSoThatTheParserGivesTheListBack) {
    struct Case {
        std::string arg, quoted;
    };
    // Quotes are added only for an empty argument or one holding a space or tab; backslashes are
    // doubled only before a quote or the closing quote, so a run of n backslashes before a quote
    // becomes 2n plus one escaping the quote.
    const Case cases[] = {
        {"plain", "plain"},
        {"", "\"\""},
        {"two words", "\"two words\""},
        {"C:\\Program Files\\", "\"C:\\Program Files\\\\\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"a\\\\\"b", "a\\\\\\\\\\\"b"},
        {"C:\\dir\\file", "C:\\dir\\file"},
        {"tab\there", "\"tab\there\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arg);
        EXPECT_EQ(ef::process::windowsQuote(c.arg), c.quoted);
    }
    // The program is quoted by the same rule as the arguments, and all parts are joined with
    // single spaces.
    EXPECT_EQ(ef::process::windowsCommandLine("C:\\Java dir\\java.exe", {"-Xmx1G", "", "a b"}),
              "\"C:\\Java dir\\java.exe\" -Xmx1G \"\" \"a b\"");
}

TEST(LoggedCommandLine, MasksTheTokenCompletely) {
    auto line = ef::process::loggedCommandLine(
        "/opt/java/bin/java", {"-Xmx2048M", "-DauthToken=s3cr3t-token-value", "a b", "-DauthTokenX"});
    // Only an argument beginning with exactly -DauthToken= is masked, and its whole value becomes
    // *** even when empty; -DauthTokenX passes through unchanged.
    EXPECT_EQ(line, "/opt/java/bin/java -Xmx2048M -DauthToken=*** a b -DauthTokenX");
    EXPECT_EQ(ef::process::loggedCommandLine("/x", {"-DauthToken="}), "/x -DauthToken=***");
    EXPECT_EQ(ef::process::loggedCommandLine("/x", {}), "/x");
}

// Feeds every piece in order, continuing after a failed feed so the test sees anything emitted
// later, then flushes the unfinished tail with finish; ok reports whether every feed succeeded.
std::vector<std::string> split(const std::vector<std::string>& pieces, bool* ok = nullptr) {
    ef::process::LineSplitter splitter;
    std::vector<std::string> lines;
    auto onLine = [&](std::string_view l) { lines.emplace_back(l); };
    bool good = true;
    for (const auto& p : pieces) good = splitter.feed(p, onLine) && good;
    splitter.finish(onLine);
    if (ok) *ok = good;
    return lines;
}

TEST(LineSplitter, LineEnds) {
    using V = std::vector<std::string>;
    struct Case {
        V pieces, lines;
    };
    // Pieces are fed separately, so a CR ending one piece and the LF starting the next still form
    // one CRLF; a lone CR inside a line and non-UTF-8 bytes are passed through unchanged.
    const Case cases[] = {
        {{"one\ntwo\n"}, {"one", "two"}},
        {{"no final line feed"}, {"no final line feed"}},
        {{"crlf\r\nends\r\n"}, {"crlf", "ends"}},
        {{"\n\nx\n"}, {"", "", "x"}},
        {{"sp", "lit\r", "\nacross", " pieces"}, {"split", "across pieces"}},
        {{"keeps\rinner cr\n"}, {"keeps\rinner cr"}},
        {{"bytes \xff\xfe as they are\n"}, {"bytes \xff\xfe as they are"}},
        {{""}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.pieces));
        EXPECT_EQ(split(c.pieces), c.lines);
    }
}

// kMaxLineBytes counts the LF: max-1 bytes plus the LF just fit, while max bytes before the LF
// fail.
TEST(LineSplitter, LimitIncludesTheLineEnd) {
    const std::size_t max = ef::process::kMaxLineBytes;
    bool ok = false;
    auto fits = split({std::string(max - 1, 'a') + "\n", "next\n"}, &ok);
    EXPECT_TRUE(ok);
    ASSERT_EQ(fits.size(), 2u);
    EXPECT_EQ(fits[0].size(), max - 1);

    // Once a line is too long, the splitter emits nothing more, not even for later complete lines.
    auto tooLong = split({"first\n", std::string(max, 'b'), "\nafter\n"}, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(tooLong, std::vector<std::string>{"first"});  // nothing from or after the long line

    // The limit holds across pieces: two halves that together reach max bytes with no LF fail.
    auto inPieces = split({std::string(max / 2, 'c'), std::string(max / 2, 'c'), "\n"}, &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(inPieces.empty());
}

}  // namespace
