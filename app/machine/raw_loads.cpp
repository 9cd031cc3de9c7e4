/*
 * Puts binaries and screen dumps straight into a machine's memory. Each load has a reading half,
 * which needs no machine, and a putting half, which checks the target before it writes; LoadBIN
 * and LoadSCR run the two in turn. Screens are sorted by timexScreenKind into standard, hi-colour
 * and hi-res, and that choice picks the way they are written. The PC is set last, after the bytes
 * are in place.
 */
#include "app/machine/raw_loads.hpp"

#include <algorithm>
#include <cctype>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "base/file.hpp"
#include "base/quote.hpp"
#include "base/text.hpp"

namespace tarvo {

namespace {

Result<std::vector<u8>> readWhole(const std::string& path, std::size_t maxBytes) {
  auto data = ReadFile(path, maxBytes);
  if (!data) return Fail(data.error());
  if (data->empty()) return Failf("{} is empty", path);
  return data;
}

bool endsWith(std::string_view s, std::string_view tail) {
  if (s.size() < tail.size()) return false;
  // The casts are needed because tolower is undefined for a negative char.
  return std::ranges::equal(s.substr(s.size() - tail.size()), tail, [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
}

constexpr std::size_t kTimexHalf = 6144;
constexpr std::size_t kStandardScreen = 6912;

}  // namespace

Result<int> ParseAddrSigned(std::string_view text) {
  const std::string_view t = TrimSpace(text);
  // Tested before the radix is split off, since -1 is the one negative value accepted: "-2" goes
  // on to the digit parser and fails there.
  if (t == "-1") return -1;
  const Radix r = SplitRadix(t);
  auto v = ParseDigits(r.digits, r.base, 0xFFFF);
  if (!v && v.error() == DigitsFault::TooLarge) return Failf("{} is past 0xFFFF", Quote(text));
  if (!v) return Failf("{} is not an address", Quote(text));
  return static_cast<int>(*v);
}

Result<void> LoadBIN(Tarvo& m, const std::string& path, int address, int start) {
  auto data = ReadBIN(path);
  if (!data) return std::unexpected(data.error());
  return PutBIN(m, path, *data, address, start);
}

Result<std::vector<u8>> ReadBIN(const std::string& path) { return readWhole(path, kMaxBINFileBytes); }

Result<void> CheckBIN(const Tarvo& m, const std::string& path, std::size_t size, int address) {
  // Summed in 64 bits, and the end is exclusive: 16 bytes at 0xFFF0 end at 0x10000 and fit, while
  // 17 end at 0x10001 and are refused as 1 byte over.
  const i64 end = i64(address) + i64(size);
  if (end > 0x10000)
    return Failf("{} is {} at 0x{:04X}: would exceed 64K address space by {}", path, CountOf(size, "byte"), address,
                 CountOf(end - 0x10000, "byte"));
  if (auto ok = m.memory.checkPokeMap(address, static_cast<int>(size)); !ok) return Failf("{}: {}", path, ok.error());
  return {};
}

Result<void> PutBIN(Tarvo& m, const std::string& path, std::span<const u8> data, int address, int start) {
  // Checked before the first write, so a refused binary leaves the memory as it was.
  if (auto ok = CheckBIN(m, path, data.size(), address); !ok) return ok;
  m.memory.Load(static_cast<u16>(address), data);
  // A negative start is a plain load: the PC stays, and the machine is not told that a program
  // started.
  if (start < 0) return {};
  if (start > 0xFFFF) return Failf("start address 0x{:X} is outside the 64K address space", start);
  m.cpu.PC = static_cast<u16>(start);
  m.StartedRunning(StartedBy::Program);
  return {};
}

Result<void> LoadBINWithSafeReturn(Tarvo& m, const std::string& path, int address, int start) {
  // Passing -1 keeps LoadBIN from setting the PC or reporting a start; both happen once, below,
  // when the stack is ready.
  if (auto ok = LoadBIN(m, path, address, -1); !ok) return ok;
  if (start < 0) return {};
  if (start > 0xFFFF) return Failf("start address 0x{:X} is outside the 64K address space", start);
  // Written after the load, so these two bytes replace any that the binary put there. The offset
  // counts from the next instruction: 0xFFF2 - 2 is 0xFFF0 again.
  m.memory.Write(0xFFF0, 0x18);  // JR -2: jumps to itself
  m.memory.Write(0xFFF1, 0xFE);
  // Pushes 0xFFF0 the way the Z80 does, low byte at the lower address: from SP 0xFF00, 0xF0 goes
  // to 0xFEFE and 0xFF to 0xFEFF. The casts let SP wrap at 64K.
  m.cpu.SP = static_cast<u16>(m.cpu.SP - 2);
  m.memory.Write(m.cpu.SP, 0xF0);
  m.memory.Write(static_cast<u16>(m.cpu.SP + 1), 0xFF);
  m.cpu.PC = static_cast<u16>(start);
  m.StartedRunning(StartedBy::Program);
  return {};
}

Result<std::pair<bool, bool>> timexScreenKind(std::string_view path, std::span<const u8> data) {
  const bool hicol = endsWith(path, ".hicol.scr"), hires = endsWith(path, ".hires.scr");
  // The name decides before the content does, so a picture that looks like the other kind still
  // loads as its name says.
  if (hicol || hires) {
    if (data.size() != 2 * kTimexHalf && data.size() != 2 * kTimexHalf + 1)
      return Failf("a Timex screen is {} bytes; this is {}", 2 * kTimexHalf, data.size());
    return std::pair{hires, true};
  }
  // One byte past the two halves is the hi-res colour byte, so the size alone settles this case.
  if (data.size() == 2 * kTimexHalf + 1) return std::pair{true, true};
  if (data.size() != 2 * kTimexHalf) return std::pair{false, false};
  // The second half of a hi-colour file is attributes, which repeat a few
  // values; the second bitmap of a hi-res picture holds many more.
  const std::set<u8> values(data.begin() + kTimexHalf, data.end());
  // A second half of one repeated value counts 1 and is hi-colour; one that runs through all 256
  // byte values is hi-res. Exactly 48 is still hi-colour.
  return std::pair{values.size() > 48, true};
}

Result<void> LoadSCR(Tarvo& m, const std::string& path) {
  auto f = ReadSCR(path);
  if (!f) return Fail(f.error());
  return PutSCR(m, *f);
}

Result<ScreenFile> ReadSCR(const std::string& path) {
  auto data = readWhole(path, kMaxSCRFileBytes);
  if (!data) return std::unexpected(data.error());
  auto kind = timexScreenKind(path, *data);
  if (!kind) return Failf("{}: {}", path, kind.error());
  const auto [hires, timex] = *kind;
  // Only cut, not filled up: 7000 bytes become 6912, while a file of 6144 stays that long and
  // leaves the attributes in memory unchanged.
  if (!timex && data->size() > kStandardScreen) data->resize(kStandardScreen);
  return ScreenFile{std::move(*data), timex, hires};
}

namespace {

// The refusals of a Timex screen on m.
Result<void> canShowTimex(const Tarvo& m, bool hires, std::size_t size) {
  // This test also guards loadTimexScreen, whose two halves are cut from the span without a check
  // of their own.
  if (size < 2 * kTimexHalf) return Failf("a Timex screen is {} bytes; this is {}", 2 * kTimexHalf, size);
  // A Next takes both modes. Elsewhere hi-res is refused outright, and hi-colour needs its
  // renderer to be the selected one.
  if (m.memory.isNext() && m.io.next) return {};
  if (hires) return Failf("this machine has no Timex hi-res mode, which this screen is in");
  if (!m.rendererSelected || m.videoRenderer == nullptr || m.videoRenderer->Name() != "mode-timex-001-hicolour")
    return Failf("this machine has no Timex hi-colour mode, which this screen is in");
  return {};
}

}  // namespace

Result<void> CanShowSCR(const Tarvo& m, const ScreenFile& f) {
  if (!f.timex) return {};
  return canShowTimex(m, f.hires, f.data.size());
}

Result<void> PutSCR(Tarvo& m, const ScreenFile& f) {
  if (!f.timex) {
    m.memory.Load(0x4000, f.data);
    return {};
  }
  return loadTimexScreen(m, f.hires, f.data);
}

Result<void> loadTimexScreen(Tarvo& m, bool hires, std::span<const u8> data) {
  // Repeated here because PutSCR can be called without CanShowSCR.
  if (auto ok = canShowTimex(m, hires, data.size()); !ok) return ok;
  const std::span<const u8> first = data.first(kTimexHalf), second = data.subspan(kTimexHalf, kTimexHalf);
  if (m.memory.isNext() && m.io.next) {
    u8 mode = 2;
    // Only bits 3-5 of the colour byte are kept, then mode 6 is added: 0xFF gives 0x38 | 6 = 0x3E.
    // Without that byte the colour bits are 0.
    if (hires) mode = data.size() > 2 * kTimexHalf ? static_cast<u8>((data[2 * kTimexHalf] & 0x38) | 6) : 6;
    // Bank 5 as pages 10 and 11: what 0x4000 and 0x6000 show when it is there.
    if (auto ok = m.memory.PokePage(10, 0, first); !ok) return ok;
    // If this write fails the first half stays in memory, but the mode has not been switched yet.
    if (auto ok = m.memory.PokePage(11, 0, second); !ok) return ok;
    // The Timex port sets the Next's mode and the low bits of register 0x69.
    m.io.WritePort(0x00FF, mode);
    return {};
  }
  // The halves do not adjoin: the first ends at 0x57FF, and 0x5800 to 0x5FFF is left alone.
  m.memory.Load(0x4000, first);
  m.memory.Load(0x6000, second);
  return {};
}

}  // namespace tarvo
