// Icons written as text: 16 rows of "IIII/MMMM", four hexadecimal digits of
// ink bits, a slash and four of mask bits. Bit 15 is the leftmost pixel. A
// pixel is painted when its mask bit is set (ink bits always paint), and is
// ink or paper by its ink bit; unpainted pixels are transparent.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/types.hpp"

namespace tarvo {

// One row of a 16x16 two-tone icon.
struct iconRow {
  u16 ink = 0;   // the ink bits as written
  u16 mask = 0;  // the painted pixels: the written mask OR the ink
  friend bool operator==(const iconRow&, const iconRow&) = default;
};

// An icon: 16 rows, row 0 at the top.
using icon = std::array<iconRow, 16>;
// The text form of an icon: one nine-byte text per row, top row first.
using IconText = std::array<std::string_view, 16>;

// One horizontal run of like pixels.
struct iconRun {
  i64 x = 0;  // first column, 0-15
  i64 y = 0;  // row, 0-15
  i64 n = 0;  // length, at least 1
  bool ink = false;
  friend bool operator==(const iconRun&, const iconRun&) = default;
};

// The bounding box of the painted pixels; x1 and y1 are exclusive.
struct IconBox {
  i64 x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  friend bool operator==(const IconBox&, const IconBox&) = default;
};

// The result of parseIcon: the rows parsed (all 16 on success, those before
// the bad row on failure) and the error, if any.
struct ParsedIcon {
  icon rows{};
  std::optional<Error> err;
};

// Parses the text form. The first bad row ends the parse with
// "row %d %q: want four hexadecimal digits, a slash and four more" (no slash,
// or not four bytes either side of the first one) or "row %d %q: not
// hexadecimal". Pure.
[[nodiscard]] ParsedIcon parseIcon(const IconText& rows);

// The bounding box of the painted pixels; (0, 0, 0, 0) when nothing is painted.
[[nodiscard]] IconBox iconBounds(const icon& ic);

// The runs of like painted pixels, rows top to bottom, each left to right.
[[nodiscard]] std::vector<iconRun> iconRuns(const icon& ic);

// One filled square-celled rectangle of a drawn icon, in window pixels.
struct IconFill {
  i64 x = 0, y = 0, w = 0, h = 0;
  bool ink = false;  // an ink run; false for a paper run
  friend bool operator==(const IconFill&, const IconFill&) = default;
};

// The rectangles that draw an icon with cells of p pixels and its bounding
// box's corner at (left, top): one per run, in run order. One-colour users
// fill only the ink ones.
[[nodiscard]] std::vector<IconFill> iconFills(const icon& ic, i64 left, i64 top, i64 p);

// Parses every icon of a table, leaving out those that fail.
[[nodiscard]] std::map<std::string, icon> parseIconTable(const std::map<std::string, IconText>& table);

}  // namespace tarvo
