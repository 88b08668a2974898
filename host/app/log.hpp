#pragma once
// The one process-wide log: each entry is one whole line on standard error,
// prefixed with the local "YYYY/MM/DD HH:MM:SS ". Entries from different
// threads never mix within a line.
#include <functional>
#include <string>
#include <string_view>

namespace ef::log {

void write(std::string_view message);

// Tests capture entries instead of reading stderr. Pass nullptr to restore.
using Sink = std::function<void(std::string_view line)>;
void setSinkForTesting(Sink sink);

}  // namespace ef::log
