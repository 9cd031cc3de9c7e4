// Raw loads: a memory image or a screen dump put straight into a machine's
// memory, without a tape or a snapshot (-bin, -binstart and -scr at start).
//
//   auto start = ParseAddrSigned("-1");              // -1: PC unchanged
//   if (auto ok = LoadBIN(m, "code.bin", 0x8000, *start); !ok) ...
//   if (auto ok = LoadSCR(m, "title.scr"); !ok) ...
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "app/machine/machine.hpp"
#include "base/error.hpp"

namespace tarvo {

// The largest binary file read (-bin, raw and page-addressed loads): the 64K
// address space. Screens are bounded by kMaxSCRFileBytes (screen.hpp).
inline constexpr std::size_t kMaxBINFileBytes = 0x10000;

// A start address: "-1" (blanks around it ignored) gives -1, which leaves the
// program counter alone; else "$" or "0x" hexadecimal, "#" decimal, "%" binary
// or a bare hexadecimal token, at most 0xFFFF. Fails with
// "%q is not an address" or "%q is past 0xFFFF".
[[nodiscard]] Result<int> ParseAddrSigned(std::string_view text);

// Writes the whole file at address through the memory map and, for a start of
// 0 to 0xFFFF, sets PC to it. Fails, writing nothing, with ReadFile's error
// (at most kMaxBINFileBytes are read), "%s is empty", "%s is %d bytes at 0x%04X: would exceed 64K address space by
// %d bytes" or "%s: <the first address that is not RAM>"; a start above 0xFFFF
// fails with "start address 0x%X is outside the 64K address space" after the
// bytes were written.
[[nodiscard]] Result<void> LoadBIN(Tarvo& m, const std::string& path, int address, int start);

// LoadBIN in halves, for a binary read now and written later: the file read
// (its errors as LoadBIN's), the refusals of a write of size bytes at address
// with the memory as it is now, and the write of the bytes read from path.
[[nodiscard]] Result<std::vector<u8>> ReadBIN(const std::string& path);
[[nodiscard]] Result<void> CheckBIN(const Tarvo& m, const std::string& path, std::size_t size, int address);
[[nodiscard]] Result<void> PutBIN(Tarvo& m, const std::string& path, std::span<const u8> data, int address, int start);

// LoadBIN with the PC left alone, then, for a start of 0 to 0xFFFF: JR -2 at
// 0xFFF0 (two bytes overwritten), 0xFFF0 pushed as the return address and PC
// set to start, so that a final RET of the code ends looping at 0xFFF0.
// Fails as LoadBIN does, and with "start address 0x%X is outside the 64K
// address space" (the bytes stay written).
[[nodiscard]] Result<void> LoadBINWithSafeReturn(Tarvo& m, const std::string& path, int address, int start);

// Whether a screen file is a Timex one, and which: (hi-res, Timex). A name
// ending in .hicol.scr or .hires.scr must be 12,288 or 12,289 bytes, else
// "a Timex screen is %d bytes; this is %d".
[[nodiscard]] Result<std::pair<bool, bool>> timexScreenKind(std::string_view path, std::span<const u8> data);

// Writes a screen file into the screen memory: a standard screen (its first
// 6,912 bytes) from 0x4000; a Timex screen by loadTimexScreen. Fails with
// ReadFile's error (at most kMaxSCRFileBytes are read), "%s is empty", "%s: <timexScreenKind's error>", "this
// machine has no Timex hi-res mode, which this screen is in" or "this machine
// has no Timex hi-colour mode, which this screen is in".
[[nodiscard]] Result<void> LoadSCR(Tarvo& m, const std::string& path);

// LoadSCR in two halves, for a screen read now and shown later: the file
// read and sorted, then put into a machine.
struct ScreenFile {
  std::vector<u8> data;
  bool timex = false, hires = false;
};
// Fails as LoadSCR does before it writes.
[[nodiscard]] Result<ScreenFile> ReadSCR(const std::string& path);
// Whether m can show the screen: LoadSCR's refusals of a Timex screen.
[[nodiscard]] Result<void> CanShowSCR(const Tarvo& m, const ScreenFile& f);
[[nodiscard]] Result<void> PutSCR(Tarvo& m, const ScreenFile& f);

// A Timex screen of 12,288 bytes (and the hi-res colour byte after them). On
// a Next its halves go into RAM bank 5 at 0x0000 and 0x2000 whatever the
// paging, and the Timex port takes the mode (hi-colour 2; hi-res 6 with the
// colour bits 3-5 of the last byte). Elsewhere it is written as LoadSCR
// says, or refused.
[[nodiscard]] Result<void> loadTimexScreen(Tarvo& m, bool hires, std::span<const u8> data);

}  // namespace tarvo
