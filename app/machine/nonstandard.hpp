// Features no real machine of the family has, gated by -non-standard and chosen
// by the -ns-* options.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace tarvo {

// The graphics modes -ns-graphics accepts, in order.
inline constexpr std::array<std::string_view, 3> kNonStandardGraphics = {"mode-timex-001-hicolour", "mode-tarvo-01",
                                                                         "mode-tarvo-02"};
// The storage back ends -ns-storage accepts.
inline constexpr std::array<std::string_view, 1> kNonStandardStorage = {"storage-tarvo-posix"};

struct NonStandardConfig {
  bool Enabled = false;
  std::string Graphics;  // empty, or one of kNonStandardGraphics
  std::string Storage;   // empty, or one of kNonStandardStorage

  // The start-up line: empty when off, else "non-standard features: on" with
  // the engaged sub-features.
  [[nodiscard]] std::string Summary() const;
};

// Validates the three options; the master text must be exactly "on" or "off",
// and the -ns-* values need "on" and must be known.
[[nodiscard]] Result<NonStandardConfig> ParseNonStandardConfig(std::string_view master, std::string_view graphics,
                                                               std::string_view storage);

// The help texts of the three options.
[[nodiscard]] std::string NonStandardHelp();
[[nodiscard]] std::string NonStandardGraphicsHelp();
[[nodiscard]] std::string NonStandardStorageHelp();

}  // namespace tarvo
