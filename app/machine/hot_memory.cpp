// The memory spaces of the memory tools: the CPU's view and each RAM bank or
// Next page by itself, with their sizes, names and current mapping.
#include <algorithm>

#include <fmt/format.h>

#include "app/machine/memory.hpp"

namespace tarvo {

namespace {

constexpr int kCPUSpaceSize = 0x10000;
constexpr int kHotNextPages = 224;
constexpr int kHotNextPageSize = 8192;
constexpr int kBanks = 8;

}  // namespace

std::vector<hotSpace> SpectrumMemory::hotSpaces() const {
  std::vector<hotSpace> out{{-1}};
  // A machine that is neither a Next nor of the 128K or +3 class gets the CPU space alone.
  const int n = isNext_ ? kHotNextPages : (is128K_ || isPlus3_) ? kBanks : 0;
  for (int i = 0; i < n; i++) out.push_back({i});
  return out;
}

int SpectrumMemory::hotSize(int page) const {
  if (page < 0) return kCPUSpaceSize;
  return isNext_ ? kHotNextPageSize : kPageSize16k;
}

std::vector<u16> SpectrumMemory::pageMappedAt(int page) const {
  std::vector<u16> at;
  if (isNext_) {
    for (int slot = 0; slot < 8; slot++) {
      // The range test keeps a slot value of 224 or more from matching, even when page holds the
      // same number.
      if (nextSlots[slot] < kHotNextPages && nextSlots[slot] == page) at.push_back(static_cast<u16>(slot * 0x2000));
    }
    return at;
  }
  if (!is128K_ && !isPlus3_) return at;
  if (isPlus3_ && specialPaging_) {
    // Special paging puts RAM at 0x0000, where otherwise no bank is reported. Mode 2, for example,
    // has bank 4 there; the other three areas come from the tests below in every mode.
    static constexpr int kBankAtZero[4] = {0, 4, 4, 4};
    if (page == kBankAtZero[specialMode_ & 3]) at.push_back(0x0000);
  }
  if (page == ramBankLow_) at.push_back(0x4000);
  if (page == ramBankHigh_) at.push_back(0x8000);
  if (page == ramBankTop_) at.push_back(0xC000);
  return at;
}

std::string SpectrumMemory::hotName(int page) const {
  if (page < 0) return "CPU address space (64K, as paged in now)";
  std::string name = fmt::format("{} {:X} ({}K)", isNext_ ? "Page" : "Bank", page, hotSize(page) / 1024);
  std::vector<std::string> notes;
  if (const auto at = pageMappedAt(page); !at.empty()) {
    std::string words = "at ";
    for (size_t i = 0; i < at.size(); i++) words += fmt::format("{}0x{:04X}", i ? ", " : "", at[i]);
    notes.push_back(std::move(words));
  }
  // screenBank_ counts 16K banks and a Next page is half of one, so pages 0x0A and 0x0B both
  // belong to bank 5.
  if ((isNext_ ? page / 2 : page) == screenBank_) notes.push_back("screen");
  for (size_t i = 0; i < notes.size(); i++) name += (i ? ", " : ": ") + notes[i];
  return name;
}

std::vector<u8> SpectrumMemory::hotRead(int page, int offset, int count) {
  if (offset < 0) return {};
  // The count is cut at the end of the space: 10 bytes from 0x3FFE of a 16K bank become 2. A zero
  // or negative count, or an offset past the end, leaves n at 0 or less.
  const int n = std::min(count, hotSize(page) - offset);
  if (n <= 0) return {};
  if (page < 0) return PeekMap(offset, n);
  auto bytes = PeekPage(page, offset, n);
  // A page that PeekPage refuses reads as empty, so callers see no difference from a bad offset.
  return bytes ? std::move(*bytes) : std::vector<u8>{};
}

Result<void> SpectrumMemory::hotWrite(int page, int offset, u8 value) {
  if (offset < 0 || offset >= hotSize(page)) return Failf("0x{:X} is outside the space", offset);
  const u8 one[1] = {value};
  // Unlike a read, a refused write keeps its error, and the caller gets it unchanged.
  return page < 0 ? PokeMap(offset, one) : PokePage(page, offset, one);
}

}  // namespace tarvo
