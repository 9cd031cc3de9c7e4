// The fixed texts of the Help and Tools menu: the help document, the about
// text (with "__VERSION__" where the version line goes) and the web page.
#pragma once

#include <string_view>

namespace tarvo {

inline constexpr std::string_view kWebsite = "https://tarvo.dev";

[[nodiscard]] std::string_view helpText();
[[nodiscard]] std::string_view aboutText();

}  // namespace tarvo
