// Drives the client synchronisation for bench/cases/sync.sh:
//   ef-bench-sync serve <site folder>      serves the folder on 127.0.0.1; prints the port, runs until stdin closes
//   ef-bench-sync manifest <client folder> <updatedAt>   prints a manifest of every file below the folder
//   ef-bench-sync update <site> <home>     one synchronisation of <home>/ef-minecraft against <site>
//   ef-bench-sync plan <entries>           plans a sync of a manifest of that many files; prints the best seconds
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "host/app/app.hpp"
#include "host/app/shell_context.hpp"
#include "launcher/config.hpp"
#include "launcher/manifest_service.hpp"
#include "launcher/persistent_store.hpp"
#include "launcher/site_http.hpp"
#include "launcher/updater_service.hpp"

namespace fs = std::filesystem;

namespace {

// CPU time of this thread: planning is pure computation, and on a busy machine
// wall time would mostly measure the wait for a core.
double cpuNow() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

int serve(const std::string& folder) {
    httplib::Server server;
    server.set_keep_alive_max_count(1000000);
    server.set_keep_alive_timeout(5);
    // Without it every small response waits on delayed acknowledgement.
    server.set_tcp_nodelay(true);
    if (!server.set_mount_point("/", folder)) {
        std::fprintf(stderr, "cannot serve %s\n", folder.c_str());
        return 1;
    }
    const int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) return 1;
    std::thread stopper([&server] {
        std::string line;
        while (std::getline(std::cin, line)) {
        }
        server.stop();
    });
    std::printf("%d\n", port);
    std::fflush(stdout);
    server.listen_after_bind();
    stopper.join();
    return 0;
}

int manifest(const std::string& folder, const std::string& updatedAt) {
    ef::App app;
    const auto files = app.GetFiles(folder);
    if (!files) return std::fprintf(stderr, "%s\n", files.error().c_str()), 1;
    const auto digests = app.GetFilesSha256(*files);
    if (!digests) return std::fprintf(stderr, "%s\n", digests.error().c_str()), 1;
    nlohmann::json out = {{"updatedAt", updatedAt}, {"syncedFolders", {"mods"}}, {"files", nlohmann::json::array()}};
    for (const auto& file : *files) {
        auto rel = fs::path(file).lexically_relative(folder).generic_string();
        if (rel == "manifest.json" || rel.starts_with(".")) continue;
        out["files"].push_back({{"path", rel}, {"hash", digests->at(file)}});
    }
    std::cout << out.dump() << "\n";
    return 0;
}

int update(const std::string& site, const std::string& home) {
    ::setenv("HOME", home.c_str(), 1);
    ef::App app;
    ef::HeadlessShell shell;
    app.startup(&shell);
    ef::CurlSiteHttp http;
    ef::MemoryStore store;
    const auto config = ef::makeLauncherConfig(site);
    ef::ManifestService manifests(http, shell, config);
    ef::UpdaterService updater(app, shell, manifests, store, config);
    const auto result = updater.update();
    if (!result) return std::fprintf(stderr, "%s\n", result.error().c_str()), 1;
    return 0;
}

// A client of `entries` files in a few folders: a tenth missing, a tenth
// changed, and as many strays, the rest in step.
int plan(std::size_t entries) {
    const std::string root = "/home/player/ef-minecraft";
    std::vector<ef::LocalManifestFile> files;
    std::vector<std::string> listing;
    std::map<std::string, std::string> digests;
    const std::vector<std::string> folders = {root + "/mods", root + "/libraries", root + "/assets"};
    for (std::size_t i = 0; i < entries; ++i) {
        const auto path = std::string(i % 3 == 0 ? "mods" : i % 3 == 1 ? "libraries/org/x" : "assets/objects") +
                          "/f" + std::to_string(i) + ".bin";
        const auto hash = std::to_string(i * 2654435761u);
        files.push_back({path, hash, root + "/" + path});
        if (i % 10 == 0) continue;  // missing
        listing.push_back(root + "/" + path);
        digests[root + "/" + path] = i % 10 == 1 ? "changed" : hash;
        if (i % 10 == 2) listing.push_back(root + "/mods/stray" + std::to_string(i) + ".jar");
    }
    std::ranges::sort(listing);
    double best = 1e9;
    std::size_t planned = 0;
    for (int run = 0; run < 5; ++run) {
        const auto start = cpuNow();
        const auto listed = ef::pathSet(listing);
        auto tasks = ef::generateDeleteTasks(folders, listing, files);
        const auto downloads = ef::generateDownloadTasks(files, listed, "https://site/client/linux");
        const auto present = ef::presentFiles(files, listed);
        const auto updates = ef::generateUpdateTasks(files, listed, digests, "https://site/client/linux");
        planned = tasks.size() + downloads.size() + updates.size() + present.size();
        best = std::min(best, cpuNow() - start);
    }
    if (planned == 0) return 1;
    std::printf("%.6f\n", best);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "serve" && argc == 3) return serve(argv[2]);
    if (mode == "manifest" && argc == 4) return manifest(argv[2], argv[3]);
    if (mode == "update" && argc == 4) return update(argv[2], argv[3]);
    if (mode == "plan" && argc == 3) return plan(std::stoul(argv[2]));
    std::fprintf(stderr,
                 "usage: ef-bench-sync serve <folder> | manifest <folder> <updatedAt> | update <site> <home> | "
                 "plan <entries>\n");
    return 2;
}
