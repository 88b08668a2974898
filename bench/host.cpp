// Drives host operations for the benchmark cases:
//   ef-bench-host hash <folder>          GetFiles, then GetFilesSha256 of all of them
//   ef-bench-host download <url> <path>  DownloadFile
// Prints the elapsed seconds of the operation alone on stdout.
#include <chrono>
#include <cstdio>
#include <string>

#include "host/app/app.hpp"

int main(int argc, char** argv) {
    ef::App app;
    std::string mode = argc > 1 ? argv[1] : "";
    auto start = std::chrono::steady_clock::now();
    if (mode == "hash" && argc == 3) {
        auto files = app.GetFiles(argv[2]);
        if (!files) return std::fprintf(stderr, "%s\n", files.error().c_str()), 1;
        start = std::chrono::steady_clock::now();
        auto digests = app.GetFilesSha256(*files);
        if (!digests) return std::fprintf(stderr, "%s\n", digests.error().c_str()), 1;
    } else if (mode == "download" && argc == 4) {
        auto st = app.DownloadFile(argv[2], argv[3]);
        if (!st) return std::fprintf(stderr, "%s\n", st.error().c_str()), 1;
    } else {
        std::fprintf(stderr, "usage: ef-bench-host hash <folder> | download <url> <path>\n");
        return 2;
    }
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    std::printf("%.3f\n", elapsed.count());
    return 0;
}
