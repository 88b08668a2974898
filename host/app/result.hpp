#pragma once
// Every operation that can fail answers a value or a plain error text; no
// exception crosses an operation boundary.
#include <expected>
#include <string>
#include <utility>

namespace ef {

template <class T>
using Result = std::expected<T, std::string>;
using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string message) {
    return std::unexpected<std::string>(std::move(message));
}

}  // namespace ef
