#pragma once
// Plain text rules of the process runner, kept apart from the OS calls so
// that they are tested on their own.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ef::process {

inline constexpr std::size_t kMaxLineBytes = 65536;  // including the line end
inline constexpr std::string_view kTokenPrefix = "-DauthToken=";
inline constexpr std::string_view kTokenMask = "***";

// The start entry's command line: the executable and each argument after one
// blank, unquoted, with the session token replaced by a fixed mask.
std::string loggedCommandLine(const std::string& executable, const std::vector<std::string>& arguments);

// Windows passes one command line; this quotes each element so that the
// standard parser gives back exactly the original list.
std::string windowsCommandLine(const std::string& executable, const std::vector<std::string>& arguments);
std::string windowsQuote(const std::string& argument);

// Cuts a byte stream into lines: a line ends at LF, a CR right before it is
// dropped, a last line without LF is delivered by finish(). Memory stays
// within one line's limit.
class LineSplitter {
public:
    using LineFn = std::function<void(std::string_view line)>;

    // False once a line has grown past the limit; nothing more is delivered.
    bool feed(std::string_view data, const LineFn& onLine);
    void finish(const LineFn& onLine);
    bool failed() const { return failed_; }

private:
    std::string pending_;
    bool failed_ = false;
};

}  // namespace ef::process
