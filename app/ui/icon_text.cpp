/*
 * Turns icons written as text into bit rows, and those into the rectangles that draw them.
 * parseIcon() folds the ink into the mask, and the later steps rely on that: iconBounds() and
 * iconRuns() look only at the mask to tell whether a pixel is painted. iconFills() joins the two,
 * moving the runs so that the box's corner lands on the given point.
 */
#include "app/ui/icon_text.hpp"

#include <algorithm>
#include <bit>

#include "base/quote.hpp"

namespace tarvo {
namespace {

// Four hexadecimal digits, nothing else.
std::optional<u16> hex4(std::string_view s) {
  u16 v = 0;
  for (char c : s) {
    unsigned d;
    if (c >= '0' && c <= '9')
      d = unsigned(c - '0');
    else if (c >= 'a' && c <= 'f')
      d = unsigned(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      d = unsigned(c - 'A' + 10);
    else
      return std::nullopt;
    // Each digit pushes the earlier ones up four bits, so four digits fill the u16 exactly; the
    // caller checks the length.
    v = u16(v << 4 | d);
  }
  return v;
}

}  // namespace

ParsedIcon parseIcon(const IconText& rows) {
  ParsedIcon out;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    std::string_view row = rows[i];
    auto slash = row.find('/');
    // Only the first slash is looked at. "1234/5/67" passes here and fails in hex4() on its second
    // slash.
    if (slash == std::string_view::npos || slash != 4 || row.size() - slash - 1 != 4) {
      out.err = Errorf("row {} {}: want four hexadecimal digits, a slash and four more", i, Quote(row));
      return out;
    }
    auto ink = hex4(row.substr(0, 4));
    auto mask = hex4(row.substr(5));
    if (!ink || !mask) {
      out.err = Errorf("row {} {}: not hexadecimal", i, Quote(row));
      return out;
    }
    out.rows[i] = iconRow{*ink, u16(*mask | *ink)};
  }
  return out;
}

IconBox iconBounds(const icon& ic) {
  IconBox b;
  bool any = false;
  for (i64 y = 0; y < 16; ++y) {
    u16 m = ic[std::size_t(y)].mask;
    if (m == 0) continue;
    // Bit 15 is column 0, so the highest set bit gives the left edge and the lowest the right. For
    // 0x0100 that is 16 - 9 = 7 and 16 - 8 = 8, the right edge being exclusive.
    i64 left = 16 - std::bit_width(m);
    i64 right = 16 - std::countr_zero(m);
    if (!any) {
      b = {left, y, right, y + 1};
      any = true;
      continue;
    }
    b.x0 = std::min(b.x0, left);
    b.x1 = std::max(b.x1, right);
    // Rows come in rising order, so the last painted one sets the bottom, and blank rows in
    // between stay inside the box.
    b.y1 = y + 1;
  }
  return b;
}

std::vector<iconRun> iconRuns(const icon& ic) {
  std::vector<iconRun> runs;
  auto painted = [](const iconRow& r, i64 x) { return (r.mask >> (15 - x) & 1) != 0; };
  auto inked = [](const iconRow& r, i64 x) { return (r.ink >> (15 - x) & 1) != 0; };
  for (i64 y = 0; y < 16; ++y) {
    const iconRow& r = ic[std::size_t(y)];
    i64 x = 0;
    while (x < 16) {
      if (!painted(r, x)) {
        ++x;
        continue;
      }
      bool ink = inked(r, x);
      // A run ends at an unpainted pixel, a change between ink and paper, or the row's end.
      i64 end = x + 1;
      while (end < 16 && painted(r, end) && inked(r, end) == ink) ++end;
      runs.push_back({x, y, end - x, ink});
      x = end;
    }
  }
  return runs;
}

std::vector<IconFill> iconFills(const icon& ic, i64 left, i64 top, i64 p) {
  const IconBox b = iconBounds(ic);
  std::vector<IconFill> out;
  // With left 100, p 3 and a box starting at column 7, a run of 2 at column 9 goes to x 106 and is
  // 6 wide.
  for (const iconRun& r : iconRuns(ic))
    out.push_back({left + (r.x - b.x0) * p, top + (r.y - b.y0) * p, r.n * p, p, r.ink});
  return out;
}

std::map<std::string, icon> parseIconTable(const std::map<std::string, IconText>& table) {
  std::map<std::string, icon> out;
  for (const auto& [name, text] : table) {
    auto p = parseIcon(text);
    // A failed icon is dropped without a report, so a lookup by its name finds nothing.
    if (!p.err) out.emplace(name, p.rows);
  }
  return out;
}

}  // namespace tarvo
