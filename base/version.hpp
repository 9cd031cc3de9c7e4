// The program's version and build number.
#pragma once

#include <string>
#include <string_view>

#include <fmt/format.h>

namespace tarvo {

inline constexpr std::string_view kVersion = "0.51.1";
inline constexpr int kBuild = 22;

// "0.51.1 (build 22)"
inline std::string VersionLine() { return fmt::format("{} (build {})", kVersion, kBuild); }

}  // namespace tarvo
