// Screen text and colour matching.
#include "app/scripts/screen_text.hpp"

#include <algorithm>

#include "app/machine/headless.hpp"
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

namespace {

// A character set: the 8 bytes of each code 32-127, code 32 first.
using Charset = std::array<u8, 96 * 8>;

Charset charsetAt(const MemoryReader& mem, u16 first) {
  Charset set{};
  for (std::size_t i = 0; i < set.size(); i++) set[i] = mem(static_cast<u16>(first + i));
  return set;
}

// The code 32-127 whose glyph in one of the sets (the first set that has one
// first) the cell shows, normal or inverse; 32 for an empty cell; 0 when
// nothing matches.
int recognise(const std::array<u8, 8>& cell, std::span<const Charset> sets) {
  if (std::all_of(cell.begin(), cell.end(), [](u8 b) { return b == 0; })) return 32;
  std::array<u8, 8> inverse{};
  for (int i = 0; i < 8; i++) inverse[i] = static_cast<u8>(~cell[i]);
  for (const Charset& set : sets)
    for (int code = 32; code <= 127; code++) {
      const auto g = set.begin() + (code - 32) * 8;
      if (std::equal(cell.begin(), cell.end(), g) || std::equal(inverse.begin(), inverse.end(), g)) return code;
    }
  return 0;
}

std::string readRow(const MemoryReader& mem, int row, std::span<const Charset> sets) {
  if (row < 0 || row >= kScreenRows) return {};
  std::string s(kScreenColumns, ' ');
  for (int c = 0; c < kScreenColumns; c++) {
    const int code = recognise(cellBytes(mem, c, row), sets);
    s[c] = code == 0 ? '?' : static_cast<char>(code);
  }
  return s;
}

// The system variable CHARS: 256 below the character set the ROM prints with.
constexpr u16 kCHARS = 0x5C36;

// The sets the machine's text is drawn in, the likeliest first. The one
// CHARS points to, as the machine prints with it: below 0x4000 in the BASIC
// ROM (whichever ROM is paged in: the 128K's editor runs in a ROM of its own,
// which holds no character set, and prints through the BASIC ROM), above it
// in memory as the processor sees it (a program's own font). A set whose
// space is not blank is not one, as when CHARS is not set yet. Then the
// BASIC ROM's own set at 0x3D00, and what is at 0x3D00 now.
std::vector<Charset> machineCharsets(Tarvo& m) {
  const MemoryReader mem = machineMemory(m);
  const MemoryPage16k& basic = m.memory.rom[static_cast<std::size_t>(BasicROMBank(m))];
  const MemoryReader printed = [&m, &basic](u16 a) { return a < 0x4000 ? basic[a] : m.memory.Read(a); };
  const u16 chars = static_cast<u16>(mem(kCHARS) | mem(kCHARS + 1) << 8);
  std::vector<Charset> sets;
  const auto add = [&sets](const Charset& set) {
    if (std::any_of(set.begin(), set.begin() + 8, [](u8 b) { return b != 0; })) return;
    if (std::find(sets.begin(), sets.end(), set) == sets.end()) sets.push_back(set);
  };
  add(charsetAt(printed, static_cast<u16>(chars + 256)));
  add(charsetAt(printed, kROMFont));
  add(charsetAt(mem, kROMFont));
  return sets;
}

}  // namespace

int recogniseCell(const MemoryReader& mem, int column, int row) {
  const Charset set = charsetAt(mem, kROMFont);
  return recognise(cellBytes(mem, column, row), std::span(&set, 1));
}

std::string ReadScreenRow(const MemoryReader& mem, int row) {
  const Charset set = charsetAt(mem, kROMFont);
  return readRow(mem, row, std::span(&set, 1));
}

MemoryReader machineMemory(Tarvo& m) {
  return [&m](u16 a) { return m.memory.Read(a); };
}

std::string ReadScreenRow(Tarvo& m, int row) {
  const std::vector<Charset> sets = machineCharsets(m);
  return readRow(machineMemory(m), row, sets);
}

std::vector<std::string> ReadScreen(Tarvo& m) {
  const MemoryReader mem = machineMemory(m);
  const std::vector<Charset> sets = machineCharsets(m);
  std::vector<std::string> rows;
  for (int r = 0; r < kScreenRows; r++) rows.push_back(readRow(mem, r, sets));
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
