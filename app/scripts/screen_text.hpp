// Reading the screen as a person would: the text of a character row, matched
// cell by cell against the ROM's character set, and the number of cells whose
// colours match a spec of "ink=", "paper=" and "bright" words.
//
//   std::string row = ReadScreenRow(m, 23);           // 32 characters
//   auto spec = parseAttrSpec({"ink=red", "bright"});
//   int n = CountAttrMatches(m, *spec, 0, 23);
//
// The bitmap at 0x4000 is read through the memory as the processor sees it
// at that moment; colours come from the screen shadow. A machine's cells are
// matched against the character sets it prints with: the one CHARS points to
// (in its BASIC ROM, whichever ROM is paged in, or in RAM for a program's own
// font), its BASIC ROM's, and the one at 0x3D00 as paged in; the functions on
// a MemoryReader use the font at 0x3D00 alone. Only text on the character
// grid is recognised; other cells read as "?". Run on the thread that runs
// the machine.
#pragma once

#include <array>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/machine/machine.hpp"
#include "base/error.hpp"
#include "base/types.hpp"

namespace tarvo {

// A byte of the 64K address space as the processor reads it.
using MemoryReader = std::function<u8(u16)>;

inline constexpr int kScreenRows = 24, kScreenColumns = 32;
inline constexpr u16 kROMFont = 0x3D00;

// The cell's 8 bytes, top line first.
[[nodiscard]] std::array<u8, 8> cellBytes(const MemoryReader& mem, int column, int row);
// The font's 8 bytes of code (32-127).
[[nodiscard]] std::array<u8, 8> glyphBytes(const MemoryReader& mem, int code);
// The code 32-127 whose glyph in the font at 0x3D00 the cell shows, normal
// or inverse; 32 for an empty cell; 0 when nothing matches.
[[nodiscard]] int recogniseCell(const MemoryReader& mem, int column, int row);

// 32 characters for row 0-23 ("?" where nothing matched); empty above 23.
[[nodiscard]] std::string ReadScreenRow(const MemoryReader& mem, int row);
[[nodiscard]] std::string ReadScreenRow(Tarvo& m, int row);
// The 24 rows.
[[nodiscard]] std::vector<std::string> ReadScreen(Tarvo& m);

// The memory of m as its processor reads it.
[[nodiscard]] MemoryReader machineMemory(Tarvo& m);

// Colours to match; -1 is any.
struct attrMatch {
  i64 ink = -1, paper = -1, bright = -1;
  friend bool operator==(const attrMatch&, const attrMatch&) = default;
};

// The colour names in lower case, by value.
inline constexpr std::array<std::string_view, 8> attrColourNames = {"black", "blue", "red",    "magenta",
                                                                    "green", "cyan", "yellow", "white"};

// "bright", "ink=C", "paper=C", "bright=0|1"; a colour is a name (any case)
// or 0-7. Later words override earlier ones.
[[nodiscard]] Result<attrMatch> parseAttrSpec(std::span<const std::string> words);

// The cells of rows first to last (clamped to 0-23) whose attribute in attrs
// (768 bytes, row by row) matches.
[[nodiscard]] int CountAttrMatches(std::span<const u8> attrs, const attrMatch& match, int first, int last);
[[nodiscard]] int CountAttrMatches(Tarvo& m, const attrMatch& match, int first, int last);

}  // namespace tarvo
