// The SZX reader.
#include "pkg/szx/szx.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "base/text.hpp"
#include "pkg/inflate/inflate.hpp"

namespace szx {
namespace {

using tarvo::Fail;
using tarvo::Failf;

constexpr size_t kHeaderSize = 8;
// This and the next two are the least sizes the block decoders accept. A longer block passes as
// well, and its extra bytes are not looked at.
constexpr size_t kZ80RSize = 37;
constexpr size_t kSPCRSize = 8;
constexpr size_t kAYSize = 18;
constexpr u16 kRAMPCompressed = 0x0001;

// Neither reader checks bounds, so callers must have tested the length first. The low byte comes
// first: 10 11 gives 0x1110.
u16 word(std::span<const u8> d, size_t at) { return static_cast<u16>(d[at] | (d[at + 1] << 8)); }
u32 dword(std::span<const u8> d, size_t at) {
  return static_cast<u32>(d[at]) | (static_cast<u32>(d[at + 1]) << 8) | (static_cast<u32>(d[at + 2]) << 16) |
         (static_cast<u32>(d[at + 3]) << 24);
}

}  // namespace

// Several IDs share a model (1 and 15, 2 and 16, 5 and 6), so the ID cannot be recovered from the
// state.
Result<snapshot::Model> machineIDToModel(u8 id) {
  switch (id) {
    case 0:
      return Fail(
          tarvo::Error("szx: 16K Spectrum has no snapshot.Model equivalent (RAM banking assumes 48K/128K-family)"));
    case 1:
    case 15: return snapshot::Model48K;
    case 2:
    case 16: return snapshot::Model128K;
    case 3: return snapshot::ModelPlus2;
    case 4: return snapshot::ModelPlus2A;
    case 5:
    case 6: return snapshot::ModelPlus3;
    default:
      return Failf(
          "szx: machine ID {} is not a model this package represents (Pentagon/Scorpion/Timex/SE variants are out of "
          "scope -- see this package's own doc comment)",
          id);
  }
}

Result<void> decodeZ80Regs(std::span<const u8> b, MachineState& st) {
  if (b.size() < kZ80RSize)
    return Failf("szx: ZXSTZ80REGS block is {}, want at least {}", tarvo::CountOf(b.size(), "byte"), kZ80RSize);
  auto& c = st.CPU;
  u16* regs[] = {&c.AF, &c.BC, &c.DE, &c.HL, &c.AF_, &c.BC_, &c.DE_, &c.HL_, &c.IX, &c.IY, &c.SP, &c.PC};
  for (size_t i = 0; i < std::size(regs); ++i) *regs[i] = word(b, i * 2);
  c.I = b[24];
  c.R = b[25];
  c.IFF1 = b[26] != 0;
  c.IFF2 = b[27] != 0;
  c.IM = b[28];
  return {};
}

Result<void> decodeSpecRegs(std::span<const u8> b, MachineState& st) {
  if (b.size() < kSPCRSize)
    return Failf("szx: ZXSTSPECREGS block is {}, want at least {}", tarvo::CountOf(b.size(), "byte"), kSPCRSize);
  st.IO.Border = b[0];
  st.Paging.Port7FFD = b[1];
  st.Paging.Port1FFD = b[2];
  // Bit 5 of port 7FFD is the 128K paging lock: 0x37 has it set, 0x17 does not.
  st.Paging.Locked = (b[1] & 0x20) != 0;
  return {};
}

Result<void> decodeAY(std::span<const u8> b, MachineState& st) {
  // The length is tested before the model, so a short block is an error in a 48K file too.
  if (b.size() < kAYSize)
    return Failf("szx: ZXSTAYBLOCK block is {}, want at least {}", tarvo::CountOf(b.size(), "byte"), kAYSize);
  // A 48K machine's AY (an interface of its own) has no place in the state.
  if (!st.Model.Is128KFamily()) return {};
  // The mask keeps the selected register within 0-15.
  st.IO.AYRegister = b[1] & 0x0F;
  std::copy_n(b.begin() + 2, st.IO.AYRegisters.size(), st.IO.AYRegisters.begin());
  return {};
}

Result<void> decodeRAMPage(std::span<const u8> b, MachineState& st) {
  if (b.size() < 3) return Failf("szx: ZXSTRAMPAGE block is {}, want at least 3", tarvo::CountOf(b.size(), "byte"));
  const u16 flags = word(b, 0);
  const u8 page = b[2];
  // page indexes the RAM array below, so it has to be checked before anything is copied.
  if (page >= 8)
    return Failf(
        "szx: RAM page {} is outside the 0-7 range snapshot.Memory represents (Pentagon 512/1024 and Scorpion 256 "
        "pages are out of scope)",
        page);
  const auto data = b.subspan(3);
  std::vector<u8> bytes;
  if (flags & kRAMPCompressed) {
    // The limit keeps a small block from expanding into a huge one. The output can still come out
    // somewhat longer than a bank, so the size test below has the last word.
    auto inflated = tarvo::inflate::UpTo(data, snapshot::kBankSize);
    if (!inflated) return Fail(tarvo::Wrap(fmt::format("szx: RAM page {}: zlib", page), inflated.error()));
    bytes = std::move(*inflated);
  } else {
    bytes.assign(data.begin(), data.end());
  }
  // Raw and inflated pages both pass through here. The copy that follows takes a full bank from
  // bytes, so a shorter page would be read past its end.
  if (bytes.size() != snapshot::kBankSize)
    return Failf("szx: RAM page {} decompresses to {}, want 16384", page, tarvo::CountOf(bytes.size(), "byte"));
  std::memcpy(st.Memory.RAM[page].data(), bytes.data(), snapshot::kBankSize);
  return {};
}

Result<MachineState> Decode(std::span<const u8> data) {
  if (data.size() < kHeaderSize)
    return Failf("szx: image too short ({}) to contain a header", tarvo::CountOf(data.size(), "byte"));
  if (std::memcmp(data.data(), "ZXST", 4) != 0) return Fail(tarvo::Error("szx: missing \"ZXST\" signature"));
  auto model = machineIDToModel(data[6]);
  if (!model) return Fail(model.error());
  MachineState st;
  // Must be set before the blocks are read, since decodeAY asks for the model.
  st.Model = *model;
  bool haveRegs = false, haveSpec = false;
  size_t at = kHeaderSize;
  // Blocks may come in any order, and one that repeats overwrites what the earlier one set. Fewer
  // than 8 bytes at the end cannot hold a block header and are ignored.
  while (data.size() - at >= 8) {
    const u32 id = dword(data, at);
    const u32 size = dword(data, at + 4);
    // The loop condition guarantees 8 bytes here, so the subtraction cannot wrap. Adding size to
    // the offset instead could overflow where size_t has 32 bits.
    if (size > data.size() - at - 8) return Failf("szx: block at offset {} claims size {}, past end of file", at, size);
    const auto block = data.subspan(at + 8, size);
    // Starts out as success, so a block with an unknown ID is skipped without an error.
    Result<void> r;
    if (id == kZ80R) {
      r = decodeZ80Regs(block, st);
      haveRegs = true;
    } else if (id == kSPCR) {
      r = decodeSpecRegs(block, st);
      haveSpec = true;
    } else if (id == kRAMP) {
      r = decodeRAMPage(block, st);
    } else if (id == kAY) {
      r = decodeAY(block, st);
    }
    if (!r) return Fail(r.error());
    at += 8 + size;
  }
  // Only registers and latches are required. RAM pages that do not appear keep the content of a
  // fresh state.
  if (!haveRegs) return Fail(tarvo::Error("szx: missing required ZXSTZ80REGS block"));
  if (!haveSpec) return Fail(tarvo::Error("szx: missing required ZXSTSPECREGS block"));
  return st;
}

}  // namespace szx
