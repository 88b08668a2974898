#pragma once
// One style for every system failure the host reports:
// "<operation> <path>: <reason>", the reason in lower case as the OS words it.
#include <string>
#include <string_view>
#include <system_error>

namespace ef {

inline std::string reasonText(const std::error_code& ec) {
    std::string reason = ec.message();
    if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z' &&
        !(reason.size() > 1 && reason[1] >= 'A' && reason[1] <= 'Z'))
        reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
    return reason;
}

inline std::string systemError(std::string_view op, std::string_view path, const std::error_code& ec) {
    std::string out(op);
    out += ' ';
    out += path;
    out += ": ";
    out += reasonText(ec);
    return out;
}

inline std::string systemError(std::string_view op, std::string_view path, int errnum) {
    return systemError(op, path, std::error_code(errnum, std::generic_category()));
}

// For failures that concern no path.
inline std::string systemError(std::string_view op, int errnum) {
    return std::string(op) + ": " + reasonText(std::error_code(errnum, std::generic_category()));
}

}  // namespace ef
