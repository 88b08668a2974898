/*
 * Checks the generated table of embedded files, the MIME type chosen for a path, and how an app
 * address maps to a table path. The table must be sorted by path because lookup relies on that
 * order, and every entry must be findable by its own path. The URL mapping accepts only the app's
 * own scheme and host. It returns no path for anything that could leave or confuse the file tree.
 */
#include "host/shell/embedded_files.hpp"

#include <string>

#include <gtest/gtest.h>

namespace {

using namespace ef::shell;

TEST(EmbeddedFiles, TableIsSortedAndHoldsTheStartPage) {
    auto files = embeddedFiles();
    ASSERT_FALSE(files.empty());
    // A strict less-than across neighbours also rules out duplicate paths.
    for (std::size_t i = 1; i < files.size(); ++i)
        EXPECT_LT(files[i - 1].path, files[i].path) << "table must be sorted for lookup";

    const EmbeddedFile* index = findEmbeddedFile("index.html");
    ASSERT_NE(index, nullptr);
    std::string html(reinterpret_cast<const char*>(index->data), index->size);
    EXPECT_NE(html.find("<html"), std::string::npos);
    // Lookup is exact: "index.htm" finds nothing even though "index.html" exists.
    EXPECT_EQ(findEmbeddedFile("index.htm"), nullptr);
    EXPECT_EQ(findEmbeddedFile("missing/file.js"), nullptr);
    // Every entry can be found by its own path.
    for (const auto& file : files) EXPECT_EQ(findEmbeddedFile(file.path), &file) << file.path;
}

TEST(EmbeddedFiles, MimeTypes) {
    struct Case {
        const char* path;
        const char* type;
    };
    // The type follows the last extension, compared without case, as "app.CSS" shows. A dot inside
    // a folder name ("dir.js/file") does not count, and an unlisted last extension such as ".gz"
    // falls back to octet-stream.
    const Case cases[] = {
        {"index.html", "text/html; charset=utf-8"},
        {"assets/app.js", "text/javascript; charset=utf-8"},
        {"assets/app.CSS", "text/css; charset=utf-8"},
        {"assets/icons/emberfold.svg", "image/svg+xml"},
        {"assets/resources/logo.png", "image/png"},
        {"assets/favicon.ico", "image/x-icon"},
        {"assets/fonts/m.ttf", "font/ttf"},
        {"assets/fonts/m.woff", "font/woff"},
        {"assets/fonts/m.woff2", "font/woff2"},
        {"assets/fonts/m.eot", "application/vnd.ms-fontobject"},
        {"data/x.json", "application/json"},
        {"README", "application/octet-stream"},
        {"dir.js/file", "application/octet-stream"},
        {"archive.tar.gz", "application/octet-stream"},
    };
    for (const auto& c : cases) EXPECT_EQ(mimeTypeFor(c.path), c.type) << c.path;
}

TEST(EmbeddedFiles, PathsFromAddresses) {
    struct Case {
        const char* url;
        std::optional<std::string> path;
    };
    // A trailing slash maps to that folder's index.html, and query and fragment are dropped.
    // Escapes are decoded before the checks, so an encoded dot-dot segment is refused like a plain
    // one. Empty segments, bad escapes, other hosts and other schemes also give no path.
    const Case cases[] = {
        {"app://emberfold/", "index.html"},
        {"app://emberfold/index.html", "index.html"},
        {"app://emberfold/assets/app.js?v=3#x", "assets/app.js"},
        {"app://emberfold/news", "news"},
        {"app://emberfold/assets/", "assets/index.html"},
        {"app://emberfold/a%20b.png", "a b.png"},
        {"app://emberfold/../etc/passwd", std::nullopt},
        {"app://emberfold/assets/%2e%2e/x", std::nullopt},
        {"app://emberfold//x", std::nullopt},
        {"app://emberfold/a%00b", std::nullopt},
        {"app://emberfold/a%5cb", std::nullopt},
        {"app://emberfold/%zz", std::nullopt},
        {"app://other/index.html", std::nullopt},
        {"https://emberfold/index.html", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(embeddedPathForUrl(c.url), c.path) << c.url;
}

}  // namespace
