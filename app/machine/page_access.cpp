// Memory by page number and by CPU address for the debugger, the memory tools
// and binary loads, and the parsing of load targets.
#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "app/machine/machine.hpp"
#include "app/machine/memory.hpp"
#include "app/machine/raw_loads.hpp"
#include "base/file.hpp"
#include "base/text.hpp"
#include "pkg/debug/address.hpp"

namespace tarvo {

namespace {

// The Next's page numbers cover 224 * 8 KB = 1792 KB. The first 16 pages are the same 128 KB as
// the eight 16 KB banks in ram; the other 208 live in nextExtraRAM.
constexpr int kNextPages = 224;
constexpr int kNextPageSize = 8192;
constexpr int kNextBankPages = 16;

std::string_view unitOf(int kind) { return kind == 2 ? "page" : "bank"; }

}  // namespace

// Turns a page and an offset into a position in one flat run of all pages, so that a read or write
// can carry on into the next page. Bank 7, offset 0x3FFF on a 128K gives position 131071 with 1
// byte remaining. The Next is tested first, so it counts in 8 KB pages whatever the other flags
// say.
Result<SpectrumMemory::PageSpan> SpectrumMemory::pageSpan(int page, int offset) const {
  PageSpan s;
  if (isNext_) {
    s = {2, kNextPageSize, kNextPages, 0, 0};
  } else if (is128K_ || isPlus3_) {
    s = {1, kPageSize16k, 8, 0, 0};
  } else {
    return Failf("this model has no paged memory: its RAM is where the CPU sees it");
  }
  const std::string_view unit = unitOf(s.kind);
  if (page < 0 || page >= s.pageCount)
    return Failf("there is no {} {:X}: they are 0 to {:X}", unit, page, s.pageCount - 1);
  if (offset < 0 || offset >= s.pageSize)
    return Failf("an address in a {} is 0 to 0x{:X}, not 0x{:X}", unit, s.pageSize - 1, offset);
  s.position = static_cast<i64>(page) * s.pageSize + offset;
  s.remaining = static_cast<i64>(s.pageCount) * s.pageSize - s.position;
  return s;
}

// A count that passes the last page is cut to what remains, and a negative one reads nothing; only
// a bad page or offset is an error.
Result<std::vector<u8>> SpectrumMemory::PeekPage(int page, int offset, int count) const {
  auto s = pageSpan(page, offset);
  if (!s) return Fail(s.error());
  const i64 n = std::min<i64>(std::max(count, 0), s->remaining);
  std::vector<u8> out;
  out.reserve(static_cast<size_t>(n));
  for (i64 p = s->position; p < s->position + n; p++) {
    // For the 16 KB models, the start of the displayed bank is read from the screen arrays and not
    // from ram.
    if (s->kind == 1) {
      const int bank = static_cast<int>(p / kPageSize16k), off = static_cast<int>(p % kPageSize16k);
      if (bank == screenBank_ && off < kScreenBitmapSize + kScreenAttributeSize)
        out.push_back(off < kScreenBitmapSize ? screen.bitmap[off] : screen.attributes[off - kScreenBitmapSize]);
      else
        out.push_back(ram[bank][off]);
    } else if (p < i64{kNextBankPages} * kNextPageSize) {
      // Two Next pages share a bank: page 11 starts at position 90112, which is bank 5, offset
      // 8192.
      out.push_back(ram[p / kPageSize16k][p % kPageSize16k]);
    } else {
      const size_t x = static_cast<size_t>(p - i64{kNextBankPages} * kNextPageSize);
      // The extra RAM stays unallocated until its first write, and reads as zeros until then.
      out.push_back(x < nextExtraRAM.size() ? nextExtraRAM[x] : 0);
    }
  }
  return out;
}

// Unlike PeekPage, a write that does not fit is refused whole and never shortened.
Result<void> SpectrumMemory::checkPokePage(int page, int offset, int count) const {
  auto s = pageSpan(page, offset);
  if (!s) return Fail(s.error());
  if (count > s->remaining) {
    const i64 excess = count - s->remaining;
    return Failf("{} bytes from there would pass the last {}, {:X}, by {}", count, unitOf(s->kind), s->pageCount - 1,
                 CountOf(excess, "byte"));
  }
  return {};
}

// The whole range is checked before the first byte is stored, so a refused write changes nothing.
// Pages are written whether or not the CPU has them paged in.
Result<void> SpectrumMemory::PokePage(int page, int offset, std::span<const u8> bytes) {
  if (auto ok = checkPokePage(page, offset, static_cast<int>(bytes.size())); !ok) return ok;
  const PageSpan s = *pageSpan(page, offset);
  for (size_t i = 0; i < bytes.size(); i++) {
    const i64 p = s.position + static_cast<i64>(i);
    const u8 v = bytes[i];
    if (s.kind == 2 && p >= i64{kNextBankPages} * kNextPageSize) {
      if (nextExtraRAM.empty())
        nextExtraRAM.assign(static_cast<size_t>(kNextPages - kNextBankPages) * kNextPageSize, 0);
      nextExtraRAM[static_cast<size_t>(p - i64{kNextBankPages} * kNextPageSize)] = v;
      continue;
    }
    const int bank = static_cast<int>(p / kPageSize16k), off = static_cast<int>(p % kPageSize16k);
    // Bytes of the displayed screen go to both ram and the screen arrays, because PeekPage reads
    // one or the other depending on the model.
    ram[bank][off] = v;
    if (bank == screenBank_ && off < kScreenBitmapSize + kScreenAttributeSize) {
      if (off < kScreenBitmapSize)
        screen.bitmap[off] = v;
      else
        screen.attributes[off - kScreenBitmapSize] = v;
    }
  }
  return {};
}

std::string SpectrumMemory::pageSpanWords(int page, int offset, int count) const {
  const int kind = isNext_ ? 2 : 1;
  const int size = kind == 2 ? kNextPageSize : kPageSize16k;
  // The last byte decides the last page: 2 bytes at bank 5, offset 0x3FFF end at position 98304,
  // so the words are "banks 5 to 6". An empty range counts as one byte and names its own page.
  const i64 last = (static_cast<i64>(page) * size + offset + std::max(count, 1) - 1) / size;
  if (last == page) return fmt::format("{} {:X}", unitOf(kind), page);
  return fmt::format("{}s {:X} to {:X}", unitOf(kind), page, last);
}

// The order of the tests matters: what overlays the low 16 KB is asked before the model's own
// paging.
bool SpectrumMemory::writableAt(u16 address) const {
  if (address < 0x4000 && bootROMEnabled_) return false;
  if (address < 0x4000 && mfPaged_) return address >= 0x2000;
  // A slot value of 224 or more is not a RAM page. The boot slots hold 0xFF in the first two, so
  // 0x0000-0x3FFF is then unwritable.
  if (isNext_) return nextSlots[address / 8192] < kNextPages;
  if (address >= 0x4000) return true;
  return isPlus3_ && specialPaging_;
}

std::optional<u16> SpectrumMemory::firstUnwritable(int start, int count) const {
  const int end = std::min(start + count, 0x10000);
  for (int a = start; a < end;) {
    if (!writableAt(static_cast<u16>(a))) return static_cast<u16>(a);
    // One test per 8 KB slot is enough, as writableAt changes its answer only at multiples of
    // 0x2000. For 0x200 bytes at 0x5F00 it tests 0x5F00 and then 0x6000.
    a = (a / 8192 + 1) * 8192;
  }
  return std::nullopt;
}

// Judges the range by the paging of this moment, so the answer holds only until the paging
// changes.
Result<void> SpectrumMemory::checkPokeMap(int address, int count) const {
  if (address + count > 0x10000)
    return Failf("{} at 0x{:04X} would pass the top of the 64K address space by {}", CountOf(count, "byte"), address,
                 CountOf(address + count - 0x10000, "byte"));
  if (auto bad = firstUnwritable(address, count))
    return Failf(
        "0x{:04X} is ROM, or no RAM is paged in there, with the memory as it is now: nothing can be written to it "
        "(name a RAM page instead)",
        *bad);
  return {};
}

Result<void> SpectrumMemory::PokeMap(int address, std::span<const u8> bytes) {
  if (auto ok = checkPokeMap(address, static_cast<int>(bytes.size())); !ok) return ok;
  Load(static_cast<u16>(address), bytes);
  return {};
}

// Stops at 0xFFFF without wrapping round: 4 bytes asked at 0xFFFE give 2.
std::vector<u8> SpectrumMemory::PeekMap(int address, int count) {
  std::vector<u8> out;
  const int n = std::min(count, 0x10000 - address);
  for (int i = 0; i < n; i++) out.push_back(Read(static_cast<u16>(address + i)));
  return out;
}

// -1 stands for the memory as the CPU sees it, and the load functions below take any negative page
// that way.
Result<int> ParsePage(std::string_view text) {
  const std::string_view t = TrimSpace(text);
  const std::string l = ToLower(t);
  if (l.empty() || l == "-1" || l == "cpu" || l == "current") return -1;
  return debug::ParsePageNumber(t);
}

// Returns the page first, then the address. The page may come from either text, but if both name
// one they must agree: "5:C000" with page 3 is refused.
Result<std::pair<int, int>> ParseLoadTarget(std::string_view address, std::string_view page) {
  auto optPage = ParsePage(page);
  if (!optPage) return Fail(optPage.error());
  int p = *optPage;
  auto split = debug::SplitPage(TrimSpace(address));
  if (!split) return Fail(split.error());
  if (split->Page >= 0) {
    if (p >= 0 && p != split->Page) return Failf("the address names page {:X} and the page is {:X}", split->Page, p);
    p = split->Page;
  }
  auto addr = debug::ParseAddr(split->Rest);
  if (!addr) return Fail(addr.error());
  return std::pair{p, int{*addr}};
}

namespace {

// Where in the page a load at address begins: a page named with an address
// in a slot of the 64K where it can be paged (5:C000, 2:8000, 1F:E000) is
// loaded from that address's place in the page.
int pageOffset(const SpectrumMemory& memory, int page, int address) {
  // Bank 5 with 0xC123 gives 0x123. If the page is invalid or the address is above 0xFFFF, the
  // address goes back unchanged and checkPokePage reports the error.
  if (auto span = memory.pageSpan(page, 0); span && address >= span->pageSize && address <= 0xFFFF)
    return address % span->pageSize;
  return address;
}

}  // namespace

// The empty-file test is made here only; PutBINAt accepts empty data.
Result<std::string> Tarvo::LoadBINAt(const std::string& path, int page, int address, int start) {
  auto read = ReadFile(path, kMaxBINFileBytes);
  if (!read) return Fail(read.error());
  if (read->empty()) return Failf("{} is empty", path);
  return PutBINAt(*read, page, address, start);
}

// Changes nothing, so a caller can ask before loading. A negative start means the program is not
// to be started.
Result<void> Tarvo::CheckBINAt(std::size_t size, int page, int address, int start) const {
  if (start > 0xFFFF) return Failf("start address 0x{:X} is outside the 64K address space", start);
  const int n = static_cast<int>(size);
  if (page < 0) return memory.checkPokeMap(address, n);
  return memory.checkPokePage(page, pageOffset(memory, page, address), n);
}

Result<std::string> Tarvo::PutBINAt(std::span<const u8> data, int page, int address, int start) {
  // Every refusal comes before memory or PC is touched.
  if (auto ok = CheckBINAt(data.size(), page, address, start); !ok) return Fail(ok.error());
  std::string place;
  if (page < 0) {
    memory.Load(static_cast<u16>(address), data);
    place = fmt::format("at 0x{:04X}", address);
  } else {
    const int offset = pageOffset(memory, page, address);
    if (auto ok = memory.PokePage(page, offset, data); !ok) return Fail(ok.error());
    // The message shows the address as the caller gave it, not the offset within the page.
    place =
        fmt::format("in {} at 0x{:04X}", memory.pageSpanWords(page, offset, static_cast<int>(data.size())), address);
  }
  std::string msg = fmt::format("{} loaded {}", CountOf(data.size(), "byte"), place);
  // start is a CPU address under the current paging; loading into a page does not page it in.
  if (start >= 0) {
    cpu.PC = static_cast<u16>(start);
    StartedRunning(StartedBy::Program);
    msg += fmt::format(", and started at 0x{:04X}", start);
  }
  return msg;
}

}  // namespace tarvo
