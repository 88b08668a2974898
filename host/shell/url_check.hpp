#pragma once
// Whether an address from the page may be handed to the system browser.
// The page's text ends up on a command line of the desktop's opener, so
// anything that could change what that opener does is refused.
#include <string_view>

namespace ef::shell {

bool isSafeBrowserUrl(std::string_view url);

}  // namespace ef::shell
