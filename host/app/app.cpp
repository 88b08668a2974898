// The file-system operations, the dialogs, the home folder, memory and Exit.
#include "host/app/app.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "host/app/paths.hpp"
#include "host/app/platform.hpp"
#include "host/app/system_error.hpp"

namespace ef {
namespace fs = std::filesystem;

namespace {

constexpr const char* kNoWindow = "диалог недоступен: у лаунчера нет окна";
constexpr const char* kFolderDialogTitle = "Выберите папку с установленной Java";

// Puts exactly one native separator between parent and name unless parent already ends in one.
// With '/' as separator, "/tmp" and "x" give "/tmp/x", and so does "/tmp/". An empty parent gives
// the separator followed by the name.
std::string join(const std::string& parent, const std::string& name) {
    std::string out = parent;
    if (out.empty() || !paths::isSeparator(out.back(), paths::kNative)) out.push_back(paths::separator(paths::kNative));
    out += name;
    return out;
}

// Looked up without following a symbolic link.
bool isRealDirectory(const std::string& path) {
    std::error_code ec;
    // A link to a folder counts as false, and so does any lookup error.
    return fs::symlink_status(path, ec).type() == fs::file_type::directory && !ec;
}

std::string absolute(const std::string& path) {
    std::error_code ec;
    fs::path abs = fs::absolute(path, ec);
    // When the absolute form cannot be made, the path comes back as given, uncleaned.
    if (ec) return path;
    return paths::clean(abs.string());
}

// Lists depth-first every entry below folder that is not a real folder, so links, even links to
// folders, are listed and never followed. Results are spelled from shown rather than from join, so
// they keep the caller's spelling of the root. Any open, lstat or read error aborts the whole
// listing.
Status walk(const std::string& folder, const std::string& shown, std::vector<std::string>& out) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return fail(systemError("open", folder, ec));
    // Collected and sorted before any recursion, so the output order is the same whatever order
    // the directory yields.
    std::vector<std::pair<std::string, bool>> entries;  // name, is a real folder
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::error_code typeEc;
        auto type = it->symlink_status(typeEc).type();
        if (typeEc) return fail(systemError("lstat", it->path().string(), typeEc));
        entries.emplace_back(it->path().filename().string(), type == fs::file_type::directory);
    }
    if (ec) return fail(systemError("readdirent", folder, ec));
    std::sort(entries.begin(), entries.end());
    for (const auto& [name, isFolder] : entries) {
        // Always adds a separator, even after one; only the listed leaf passes through
        // paths::clean.
        std::string shownChild = shown + paths::separator(paths::kNative) + name;
        if (isFolder) {
            if (auto st = walk(join(folder, name), shownChild, out); !st) return st;
        } else {
            out.push_back(paths::clean(shownChild));
        }
    }
    return {};
}

// Removes what it can and remembers the first failure.
void removeTree(const std::string& path, std::string& firstError) {
    auto note = [&firstError](std::string text) {
        // Only the first failure text is kept; later ones are dropped.
        if (firstError.empty()) firstError = std::move(text);
    };
    std::error_code ec;
    auto type = fs::symlink_status(path, ec).type();
    // Checked before ec, so a path that is already gone counts as success.
    if (type == fs::file_type::not_found) return;
    if (ec) return note(systemError("lstat", path, ec));
    // Only a real folder is emptied first; a link to a folder loses just the link.
    if (type == fs::file_type::directory) {
        std::vector<std::string> names;
        fs::directory_iterator it(path, ec);
        if (ec) {
            note(systemError("open", path, ec));
        } else {
            for (; it != fs::directory_iterator(); it.increment(ec)) {
                if (ec) break;
                names.push_back(it->path().filename().string());
            }
            if (ec) note(systemError("readdirent", path, ec));
        }
        // Children read before a listing error are still removed, and then the folder itself is
        // tried.
        for (const auto& name : names) removeTree(join(path, name), firstError);
    }
    if (auto st = platform::removeEntry(path); !st) {
        // Something else removed it meanwhile: that is what was wanted.
        if (fs::symlink_status(path, ec).type() != fs::file_type::not_found) note(st.error());
    }
}

}  // namespace

Status App::CreateDirectoryIfNotExists(const std::string& path) {
    if (IsDirectoryExists(path)) return {};
    // Reached only for the empty path, since IsDirectoryExists is false for it.
    if (path.empty()) return fail(systemError("mkdir", path, ENOENT));
    // Each missing ancestor in turn, so the failure names the element at fault.
    std::size_t pos = 0;
    const auto style = paths::kNative;
    // Creates one prefix per path element in turn: "/a/b" tries "/a", then "/a/b". A trailing
    // separator adds a last prefix that ends in a separator, and that prefix is skipped.
    while (pos < path.size()) {
        std::size_t next = pos;
        while (next < path.size() && paths::isSeparator(path[next], style)) ++next;
        while (next < path.size() && !paths::isSeparator(path[next], style)) ++next;
        std::string prefix = path.substr(0, next);
        pos = next;
        if (prefix.empty() || paths::isSeparator(prefix.back(), style)) continue;
        // A bare drive such as "C:" cannot be created, so it is skipped.
        if (style == paths::Style::Windows && prefix.size() == 2 && prefix[1] == ':') continue;
        std::error_code ec;
        fs::create_directory(prefix, ec);
        if (!ec) continue;
        // A folder that appeared meanwhile, or that was there, is fine.
        std::error_code statEc;
        // The folder may already exist or may have appeared meanwhile; either way this element is
        // done.
        if (fs::is_directory(prefix, statEc)) continue;
        // A file where a folder should be is reported as ENOTDIR, naming that element.
        if (fs::exists(prefix, statEc)) return fail(systemError("mkdir", prefix, ENOTDIR));
        return fail(systemError("mkdir", prefix, ec));
    }
    if (!IsDirectoryExists(path)) return fail(systemError("mkdir", path, ENOTDIR));
    return {};
}

Result<std::vector<std::string>> App::GetFiles(const std::string& folder) {
    std::vector<std::string> files;
    std::error_code ec;
    // Checked without following links, so a link to a folder is returned as a single entry, as a
    // file is.
    auto type = fs::symlink_status(folder, ec).type();
    if (ec || type == fs::file_type::not_found)
        return fail(systemError("lstat", folder, ec ? ec : std::make_error_code(std::errc::no_such_file_or_directory)));
    if (type != fs::file_type::directory) {
        files.push_back(folder);
        return files;
    }
    // The walk's results start with folder exactly as it was passed.
    if (auto st = walk(folder, folder, files); !st) return fail(st.error());
    return files;
}

Result<std::string> App::GetHomePath() { return platform::homePath(); }

Result<std::uint64_t> App::GetMaxMemory() { return platform::totalMemory(); }

bool App::IsDirectoryExists(const std::string& path) {
    if (path.empty()) return false;
    std::error_code ec;
    // Unlike isRealDirectory, this follows links, so a link to a folder counts.
    return fs::is_directory(path, ec) && !ec;
}

Status App::OpenFolder(const std::string& path) {
    (void)CreateDirectoryIfNotExists(path);
    return platform::openWithDesktop(path);
}

Status App::Remove(const std::string& path) { return platform::removeEntry(path); }

Status App::RemoveDir(const std::string& path) {
    // An empty path is a success that removes nothing.
    if (path.empty()) return {};
    if (paths::endsInDot(path)) return fail(systemError("remove", path, EINVAL));
    // "link/" would resolve the link; the link itself is what goes.
    std::string target = path;
    while (target.size() > 1 && paths::isSeparator(target.back(), paths::kNative)) target.pop_back();
    std::string firstError;
    removeTree(target, firstError);
    // Every entry is tried before the first failure is returned.
    if (!firstError.empty()) return fail(firstError);
    return {};
}

void App::Exit() {
    if (ShellContext* shell = ctx()) {
        shell->Quit();
        return;
    }
    // With no shell attached, the process ends directly with status 0.
    std::exit(0);
}

Result<std::string> App::SelectFileDialog(const std::string& currentPath) {
    std::string folder = paths::parent(currentPath);
    // The parent of currentPath must be a real folder, not a link. This is checked before the
    // window, so a bad path fails even when there is no window.
    if (!isRealDirectory(folder)) return fail("default directory '" + folder + "' does not exist");
    ShellContext* shell = ctx();
    if (!shell) return fail(kNoWindow);
    return shell->ShowOpenFileDialog(absolute(folder));
}

Result<std::string> App::SelectFolderDialog(const std::string& defaultDirectory) {
    if (!defaultDirectory.empty() && !isRealDirectory(defaultDirectory))
        return fail("default directory '" + defaultDirectory + "' does not exist");
    ShellContext* shell = ctx();
    if (!shell) return fail(kNoWindow);
    return shell->ShowChooseFolderDialog(kFolderDialogTitle,
                                         defaultDirectory.empty() ? std::string() : absolute(defaultDirectory));
}

}  // namespace ef
