/*
 * Builds a client manifest for the development site from a client folder and an input JSON.
 * buildManifest validates the input's options, walks the folder, skips links, special files and
 * the manifest's own path, hashes the remaining files in sorted order and collects warnings for
 * settings that would stop the game from starting. manifestMain is its command line: it reads the
 * input file, passes the output path so that file is never listed, prints the warnings and writes
 * the manifest atomically.
 */
#include "tools/devsite/manifest_gen.hpp"

#include <algorithm>
#include <ctime>
#include <iostream>

#include "tools/devsite/site_files.hpp"

namespace ef::devsite {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

namespace {

Status checkTextArray(const json& input, const char* name) {
    // Callers check contains() first; at() is only reached for a key that is present.
    const auto& value = input.at(name);
    if (!value.is_array()) return fail(std::string(name) + " must be an array of texts");
    for (const auto& item : value)
        if (!item.is_string()) return fail(std::string(name) + " must be an array of texts");
    return {};
}

std::string utcStamp(std::chrono::system_clock::time_point now) {
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[32];
    // UTC to the second with a trailing "Z", in the same ISO form as a supplied updatedAt.
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

}  // namespace

Result<ManifestBuild> buildManifest(const fs::path& clientDir, const json& input, const fs::path& skip,
                                    std::chrono::system_clock::time_point now) {
    ManifestBuild out;
    if (!input.is_object()) return fail("the input must be a JSON object");
    std::error_code ec;
    if (!fs::is_directory(clientDir, ec)) return fail("not a folder: " + clientDir.string());

    auto& m = out.manifest;
    if (input.contains("updatedAt")) {
        if (!input["updatedAt"].is_string()) return fail("updatedAt must be a text");
        // A supplied updatedAt is copied unchanged; only its type is checked.
        m["updatedAt"] = input["updatedAt"];
    } else {
        m["updatedAt"] = utcStamp(now);
    }

    if (input.contains("syncedFolders")) {
        if (auto ok = checkTextArray(input, "syncedFolders"); !ok) return fail(ok.error());
        // Every synced folder must be a clean relative path, or the whole build fails.
        for (const auto& folder : input["syncedFolders"])
            if (!isCleanRelativePath(folder.get<std::string>()))
                return fail("syncedFolders entry is not a clean relative path: " + folder.get<std::string>());
        m["syncedFolders"] = input["syncedFolders"];
    } else {
        m["syncedFolders"] = json::array();
    }

    // Files, sorted by path so that the same folder always gives the same manifest.
    std::vector<std::pair<std::string, fs::path>> files;
    // Errors are taken through ec instead of exceptions so each becomes a failure naming the
    // folder.
    fs::recursive_directory_iterator it(clientDir, ec), end;
    if (ec) return fail("cannot list " + clientDir.string() + ": " + ec.message());
    for (; it != end; it.increment(ec)) {
        if (ec) return fail("cannot list " + clientDir.string() + ": " + ec.message());
        const auto& entry = *it;
        std::string rel = entry.path().lexically_relative(clientDir).generic_string();
        if (entry.is_symlink(ec)) {
            // The site refuses links that leave its folder; listing them would
            // publish files that cannot be downloaded.
            out.warnings.push_back("skipped a symbolic link: " + rel);
            // A linked folder is not entered, so nothing beneath it is listed.
            if (entry.is_directory(ec)) it.disable_recursion_pending();
            continue;
        }
        if (entry.is_directory(ec)) continue;
        if (!entry.is_regular_file(ec)) {
            out.warnings.push_back("skipped a special file: " + rel);
            continue;
        }
        // Only the manifest.json at the top of the folder is left out; one in a subfolder is
        // listed.
        if (rel == "manifest.json") continue;
        // Leaves out the output file when it lies inside the client folder; equivalent() reports
        // false for a path that does not exist yet.
        if (!skip.empty() && fs::equivalent(entry.path(), skip, ec)) continue;
        if (!isCleanRelativePath(rel))
            return fail("a file name cannot be published (a backslash or a drive-like name): " + rel);
        files.emplace_back(rel, entry.path());
    }
    // Pairs sort by relative path first, in byte order, so the file list does not depend on the
    // order the folder is listed in.
    std::sort(files.begin(), files.end());
    m["files"] = ordered_json::array();
    for (const auto& [rel, path] : files) {
        auto hash = sha256File(path);
        if (!hash) return fail(hash.error());
        m["files"].push_back({{"path", rel}, {"hash", *hash}});
    }

    if (input.contains("javaPath")) {
        if (!input["javaPath"].is_string()) return fail("javaPath must be a text");
        std::string java = input["javaPath"];
        if (!isCleanRelativePath(java)) return fail("javaPath is not a clean relative path: " + java);
        // A javaPath that names no listed file is kept with a warning rather than refused.
        if (std::none_of(files.begin(), files.end(), [&](const auto& f) { return f.first == java; }))
            out.warnings.push_back("javaPath names no file of the client: " + java);
        m["javaPath"] = java;
    } else {
        out.warnings.push_back("no javaPath: the game cannot be started from this manifest");
    }
    for (const char* name : {"launchParams", "launchLibraries", "customLaunchParams"}) {
        if (input.contains(name)) {
            if (auto ok = checkTextArray(input, name); !ok) return fail(ok.error());
            m[name] = input[name];
        } else if (std::string(name) != "customLaunchParams") {
            out.warnings.push_back(std::string("no ") + name + ": the game cannot be started from this manifest");
        }
    }
    return out;
}

int manifestMain(int argc, char** argv) {
    const char* usage =
        "usage: emberfold-manifest --client DIR --input INPUT.json --out MANIFEST.json\n"
        "  Lists every regular file below DIR with its SHA-256 and writes the manifest,\n"
        "  taking updatedAt (else the current UTC time), syncedFolders, javaPath,\n"
        "  launchParams, launchLibraries and customLaunchParams from INPUT.json.\n";
    fs::path client, inputFile, outFile;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << usage;
            return 0;
        }
        // Every option takes a value; a repeated option keeps the last one.
        if (i + 1 >= argc) {
            std::cerr << "emberfold-manifest: " << arg << " needs a value\n" << usage;
            return 2;
        }
        if (arg == "--client") client = argv[++i];
        else if (arg == "--input") inputFile = argv[++i];
        else if (arg == "--out") outFile = argv[++i];
        else {
            std::cerr << "emberfold-manifest: unknown option " << arg << "\n" << usage;
            return 2;
        }
    }
    if (client.empty() || inputFile.empty() || outFile.empty()) {
        std::cerr << usage;
        return 2;
    }
    auto text = readWholeFile(inputFile);
    if (!text) {
        std::cerr << "emberfold-manifest: " << text.error() << "\n";
        return 1;
    }
    json input = json::parse(*text, nullptr, false);
    if (input.is_discarded()) {
        std::cerr << "emberfold-manifest: " << inputFile.string() << " is not valid JSON\n";
        return 1;
    }
    // outFile is passed as the skip path so a manifest written inside the client folder does not
    // list itself.
    auto built = buildManifest(client, input, outFile, std::chrono::system_clock::now());
    if (!built) {
        std::cerr << "emberfold-manifest: " << built.error() << "\n";
        return 1;
    }
    for (const auto& warning : built->warnings) std::cerr << "emberfold-manifest: warning: " << warning << "\n";
    // Warnings never stop the write; only a failed build or write gives exit code 1.
    if (auto written = writeFileAtomic(outFile, built->manifest.dump(2) + "\n"); !written) {
        std::cerr << "emberfold-manifest: " << written.error() << "\n";
        return 1;
    }
    std::cerr << "emberfold-manifest: " << built->manifest["files"].size() << " files, updatedAt "
              << built->manifest["updatedAt"].get<std::string>() << ", written to " << outFile.string() << "\n";
    return 0;
}

}  // namespace ef::devsite
