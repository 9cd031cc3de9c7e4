// Screen text and colour matching.
#include "app/scripts/screen_text.hpp"

#include <algorithm>

#include "app/machine/memory.hpp"
#include "app/machine/screen.hpp"
#include "base/quote.hpp"
#include "base/text.hpp"

namespace tarvo {

std::array<u8, 8> cellBytes(const MemoryReader& mem, int column, int row) {
  std::array<u8, 8> b{};
  for (int line = 0; line < 8; line++) {
    const int y = row * 8 + line;
    const int addr = 0x4000 + (y / 64) * 2048 + (y % 8) * 256 + ((y / 8) % 8) * 32 + column;
    b[line] = mem(static_cast<u16>(addr));
  }
  return b;
}

std::array<u8, 8> glyphBytes(const MemoryReader& mem, int code) {
  std::array<u8, 8> b{};
  for (int i = 0; i < 8; i++) b[i] = mem(static_cast<u16>(kROMFont + (code - 32) * 8 + i));
  return b;
}

int recogniseCell(const MemoryReader& mem, int column, int row) {
  const auto cell = cellBytes(mem, column, row);
  if (std::all_of(cell.begin(), cell.end(), [](u8 b) { return b == 0; })) return 32;
  std::array<u8, 8> inverse{};
  for (int i = 0; i < 8; i++) inverse[i] = static_cast<u8>(~cell[i]);
  for (int code = 32; code <= 127; code++) {
    const auto g = glyphBytes(mem, code);
    if (g == cell || g == inverse) return code;
  }
  return 0;
}

std::string ReadScreenRow(const MemoryReader& mem, int row) {
  if (row < 0 || row >= kScreenRows) return {};
  std::string s(kScreenColumns, ' ');
  for (int c = 0; c < kScreenColumns; c++) {
    const int code = recogniseCell(mem, c, row);
    s[c] = code == 0 ? '?' : static_cast<char>(code);
  }
  return s;
}

MemoryReader machineMemory(Tarvo& m) {
  return [&m](u16 a) { return m.memory.Read(a); };
}

std::string ReadScreenRow(Tarvo& m, int row) { return ReadScreenRow(machineMemory(m), row); }

std::vector<std::string> ReadScreen(Tarvo& m) {
  const MemoryReader mem = machineMemory(m);
  std::vector<std::string> rows;
  for (int r = 0; r < kScreenRows; r++) rows.push_back(ReadScreenRow(mem, r));
  return rows;
}

namespace {

bool textStartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// A colour name (any case) or a decimal 0-7.
std::optional<i64> colour(std::string_view text) {
  const std::string lower = ToLower(text);
  for (std::size_t i = 0; i < attrColourNames.size(); i++)
    if (attrColourNames[i] == lower) return static_cast<i64>(i);
  // A decimal number, sign and leading zeros allowed.
  std::string_view d = text;
  bool negative = false;
  if (!d.empty() && (d[0] == '+' || d[0] == '-')) negative = d[0] == '-', d.remove_prefix(1);
  if (d.empty() || d.size() > 18 || d.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  i64 v = 0;
  for (char c : d) v = v * 10 + (c - '0');
  if (negative) v = -v;
  if (v < 0 || v > 7) return std::nullopt;
  return v;
}

}  // namespace

Result<attrMatch> parseAttrSpec(std::span<const std::string> words) {
  attrMatch m;
  for (const std::string& w : words) {
    if (w == "bright") {
      m.bright = 1;
    } else if (textStartsWith(w, "ink=")) {
      auto c = colour(std::string_view(w).substr(4));
      if (!c) return Failf("bad ink {}", Quote(w));
      m.ink = *c;
    } else if (textStartsWith(w, "paper=")) {
      auto c = colour(std::string_view(w).substr(6));
      if (!c) return Failf("bad paper {}", Quote(w));
      m.paper = *c;
    } else if (textStartsWith(w, "bright=")) {
      std::string_view v = std::string_view(w).substr(7);
      if (v != "0" && v != "1") return Failf("bad bright {}", Quote(w));
      m.bright = v[0] - '0';
    } else {
      return Failf("unknown attribute token {}", Quote(w));
    }
  }
  if (m.ink < 0 && m.paper < 0 && m.bright < 0) return Failf("empty attribute spec");
  return m;
}

int CountAttrMatches(std::span<const u8> attrs, const attrMatch& match, int first, int last) {
  first = std::max(first, 0);
  last = std::min(last, kScreenRows - 1);
  int n = 0;
  for (int r = first; r <= last; r++) {
    for (int c = 0; c < kScreenColumns; c++) {
      const std::size_t i = static_cast<std::size_t>(r) * kScreenColumns + c;
      if (i >= attrs.size()) return n;
      const u8 a = attrs[i];
      if ((match.ink < 0 || match.ink == (a & 7)) && (match.paper < 0 || match.paper == ((a >> 3) & 7)) &&
          (match.bright < 0 || match.bright == ((a >> 6) & 1)))
        n++;
    }
  }
  return n;
}

int CountAttrMatches(Tarvo& m, const attrMatch& match, int first, int last) {
  return CountAttrMatches(m.screen.attributes, match, first, last);
}

}  // namespace tarvo
