/*
 * Formats each entry as one timestamped line, then hands it, under a single mutex, either to the
 * test sink or to standard error, so lines from concurrent writers stay whole.
 */
#include "host/app/log.hpp"

#include <cstdio>
#include <ctime>
#include <mutex>

namespace ef::log {
namespace {
std::mutex gMutex;
Sink gSink;

std::string prefix() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S ", &local);
    return buf;
}
}  // namespace

void write(std::string_view message) {
    std::string line = prefix();
    line.append(message);
    line.push_back('\n');
    // The line is fully built before locking, so the lock only guards the output itself.
    std::lock_guard lock(gMutex);
    if (gSink) {
        gSink(line);
        return;
    }
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void setSinkForTesting(Sink sink) {
    std::lock_guard lock(gMutex);
    gSink = std::move(sink);
}

}  // namespace ef::log
