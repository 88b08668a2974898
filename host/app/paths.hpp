#pragma once
// Lexical path handling that differs only in its separator rules. Both styles
// are compiled everywhere so each can be tested on any machine.
#include <string>
#include <string_view>

namespace ef::paths {

enum class Style { Posix, Windows };

#ifdef _WIN32
inline constexpr Style kNative = Style::Windows;
#else
inline constexpr Style kNative = Style::Posix;
#endif

bool isSeparator(char c, Style style);
char separator(Style style);

// Collapses repeated separators, drops "." elements, resolves ".." against the
// element before it and drops a trailing separator. In Windows style every "/"
// becomes "\" and a drive ("C:") or share ("\\host\share") prefix is kept.
// An empty result is ".".
std::string clean(std::string_view path, Style style = kNative);

// Everything before the last element, cleaned; "." for a bare name or "".
std::string parent(std::string_view path, Style style = kNative);

// True for "." and for a path ending in a separator followed by ".".
bool endsInDot(std::string_view path, Style style = kNative);

}  // namespace ef::paths
