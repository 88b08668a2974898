/*
 * Pure text rules for the process runner. It builds a log-safe command line, builds a Windows
 * command line whose standard parsing returns the exact argument list, and splits a child's byte
 * stream into lines with a per-line size limit. LineSplitter keeps an unfinished line in pending_
 * between feed() calls. finish() flushes that line at end of stream, and after an overlong line
 * the failed_ flag stops all further output.
 */
#include "host/app/process_output.hpp"

namespace ef::process {

std::string loggedCommandLine(const std::string& executable, const std::vector<std::string>& arguments) {
    std::string line = executable;
    for (const auto& arg : arguments) {
        line.push_back(' ');
        // Only the value is masked: "-DauthToken=abc" becomes "-DauthToken=***".
        if (std::string_view(arg).starts_with(kTokenPrefix)) {
            line.append(kTokenPrefix);
            line.append(kTokenMask);
        } else {
            line.append(arg);
        }
    }
    return line;
}

std::string windowsQuote(const std::string& arg) {
    // An empty argument must appear as "" or the parser would drop it.
    if (arg.empty()) return "\"\"";
    bool hasSpace = arg.find_first_of(" \t") != std::string::npos;
    bool hasSpecial = arg.find_first_of("\"\\") != std::string::npos;
    if (!hasSpace && !hasSpecial) return arg;
    std::string out;
    // Only spaces and tabs need surrounding quotes. A bare a"b is escaped to a\"b without being
    // wrapped.
    if (hasSpace) out.push_back('"');
    std::size_t slashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++slashes;
        } else {
            // Backslashes count only before a quote: double them, then escape the quote.
            if (c == '"') out.append(slashes + 1, '\\');
            slashes = 0;
        }
        out.push_back(c);
    }
    if (hasSpace) {
        out.append(slashes, '\\');
        out.push_back('"');
    }
    return out;
}

std::string windowsCommandLine(const std::string& executable, const std::vector<std::string>& arguments) {
    std::string line = windowsQuote(executable);
    for (const auto& arg : arguments) {
        line.push_back(' ');
        line.append(windowsQuote(arg));
    }
    return line;
}

namespace {
void deliver(std::string_view line, const LineSplitter::LineFn& onLine) {
    // This also strips a lone trailing CR from the final unterminated line passed by finish().
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    onLine(line);
}
}  // namespace

bool LineSplitter::feed(std::string_view data, const LineFn& onLine) {
    if (failed_) return false;
    while (!data.empty()) {
        auto nl = data.find('\n');
        if (nl == std::string_view::npos) {
            // A partial line that has already reached the limit fails now, because its LF would
            // push it past the limit.
            if (pending_.size() + data.size() >= kMaxLineBytes) {
                failed_ = true;
                pending_.clear();
                // The buffer's memory is released, not just emptied.
                pending_.shrink_to_fit();
                return false;
            }
            pending_.append(data);
            return true;
        }
        // The limit includes the LF: with 65530 bytes pending, nl = 5 passes (65536) and nl = 6
        // fails.
        if (pending_.size() + nl + 1 > kMaxLineBytes) {
            failed_ = true;
            pending_.clear();
            pending_.shrink_to_fit();
            return false;
        }
        if (pending_.empty()) {
            // With nothing pending, the line is passed straight from the input without being
            // copied.
            deliver(data.substr(0, nl), onLine);
        } else {
            pending_.append(data.substr(0, nl));
            deliver(pending_, onLine);
            pending_.clear();
        }
        data.remove_prefix(nl + 1);
    }
    return true;
}

void LineSplitter::finish(const LineFn& onLine) {
    // After a failure the pending buffer is already empty, so nothing is delivered.
    if (failed_ || pending_.empty()) return;
    deliver(pending_, onLine);
    pending_.clear();
}

}  // namespace ef::process
