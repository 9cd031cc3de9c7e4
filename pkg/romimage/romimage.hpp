// romimage: placing a binary file into a ROM image.
//
//   auto at = romimage::ParseAddress("$3D00");        // 15616
//   auto img = romimage::Build(payload, *at, base);   // copy of base with payload at 0x3D00
//   if (img && img->cut > 0) puts(romimage::CutWarning(payload.size(), *at, base.size(), img->cut));
//
// Nothing here prints or keeps state; every failure is a returned error.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/types.hpp"

namespace romimage {

// An address given as "$1234", "0x1234" (also 0o, 0b, with "_" between digits)
// or decimal, with at most one sign before it, blanks around it ignored. Fails with
// "\"text\" is not an address (0x1234, $1234 or decimal)". The range is not checked.
[[nodiscard]] tarvo::Result<i64> ParseAddress(std::string_view text);

struct Image {
  std::vector<u8> bytes;  // a copy of the base with the payload placed in it
  i64 cut = 0;            // payload bytes that did not fit before the end of the base
};

// A copy of base with payload copied in from offset at, cut at the end of the
// base. Fails when the base is empty or at lies outside it; base is never changed.
[[nodiscard]] tarvo::Result<Image> Build(std::span<const u8> payload, i64 at, std::span<const u8> base);

// The warning for a payload that ran past the end of the ROM.
[[nodiscard]] std::string CutWarning(i64 length, i64 at, i64 romSize, i64 cut);

}  // namespace romimage
