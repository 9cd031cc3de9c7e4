/*
 * Checks the master switch and its two sub-options against the fixed value lists in the header and
 * turns them into a config, a start-up line and help texts. Validation, error messages and help
 * read the same arrays, so a value added there reaches them together.
 */
#include "app/machine/nonstandard.hpp"

#include <algorithm>

#include <fmt/ranges.h>

#include "base/quote.hpp"

namespace tarvo {
namespace {

// The match is exact: case and surrounding blanks count.
template <size_t N>
bool oneOf(const std::array<std::string_view, N>& values, std::string_view v) {
  return std::find(values.begin(), values.end(), v) != values.end();
}

// A list as a value prints: its elements in square brackets, separated by blanks.
template <size_t N>
std::string listValue(const std::array<std::string_view, N>& values) {
  return fmt::format("[{}]", fmt::join(values, " "));
}

}  // namespace

// A disabled config gives an empty string whatever its other fields hold.
std::string NonStandardConfig::Summary() const {
  if (!Enabled) return "";
  std::string s = "non-standard features: on";
  if (!Graphics.empty()) s += ", graphics=" + Graphics;
  if (!Storage.empty()) s += ", storage=" + Storage;
  if (Graphics.empty() && Storage.empty()) s += " (no sub-features engaged)";
  return s;
}

// The first problem found is the one returned: the master text, then graphics, then storage. Empty
// sub-options mean none was chosen.
Result<NonStandardConfig> ParseNonStandardConfig(std::string_view master, std::string_view graphics,
                                                 std::string_view storage) {
  if (master != "on" && master != "off") {
    return Failf("invalid -non-standard value {}: must be \"on\" or \"off\"", Quote(master));
  }
  if (master == "on") {
    if (!graphics.empty() && !oneOf(kNonStandardGraphics, graphics)) {
      return Failf("invalid -ns-graphics value {}: must be one of {}", Quote(graphics),
                   listValue(kNonStandardGraphics));
    }
    if (!storage.empty() && !oneOf(kNonStandardStorage, storage)) {
      return Failf("invalid -ns-storage value {}: must be one of {}", Quote(storage), listValue(kNonStandardStorage));
    }
  } else if (!graphics.empty()) {
    // With the master off, the value itself is not looked up, so even an unknown mode gets this
    // message and not the list of known ones.
    return Failf("-ns-graphics requires -non-standard on (got -non-standard off, -ns-graphics={})", Quote(graphics));
  } else if (!storage.empty()) {
    return Failf("-ns-storage requires -non-standard on (got -non-standard off, -ns-storage={})", Quote(storage));
  }
  // From here a non-empty Graphics or Storage implies Enabled.
  return NonStandardConfig{master == "on", std::string(graphics), std::string(storage)};
}

std::string NonStandardHelp() { return "Master switch for non-standard features: on or off. Gates all -ns-* flags."; }

std::string NonStandardGraphicsHelp() {
  return fmt::format("Non-standard graphics mode (requires -non-standard on): {}",
                     fmt::join(kNonStandardGraphics, ", "));
}

std::string NonStandardStorageHelp() {
  return fmt::format("Non-standard storage backend (requires -non-standard on): {}",
                     fmt::join(kNonStandardStorage, ", "));
}

}  // namespace tarvo
