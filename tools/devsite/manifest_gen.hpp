#pragma once
// Builds a client manifest: every regular file of a client folder with its
// SHA-256, plus the launch fields taken from an input file.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/app/result.hpp"

namespace ef::devsite {

struct ManifestBuild {
    nlohmann::ordered_json manifest;
    std::vector<std::string> warnings;  // things an operator should look at
};

// `input` gives updatedAt (optional: made from `now` when absent),
// syncedFolders, javaPath, launchParams, launchLibraries, customLaunchParams.
// `skip` is left out of the listing (the manifest's own file).
Result<ManifestBuild> buildManifest(const std::filesystem::path& clientDir, const nlohmann::json& input,
                                    const std::filesystem::path& skip,
                                    std::chrono::system_clock::time_point now);

// The command line tool: --client DIR --input FILE --out FILE. Returns the exit code.
int manifestMain(int argc, char** argv);

}  // namespace ef::devsite
