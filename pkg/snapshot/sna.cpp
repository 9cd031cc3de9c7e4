// The SNA codec in its 48K and 128K forms.
#include <algorithm>
#include <cstring>

#include "pkg/snapshot/machine_state.hpp"

namespace snapshot {
namespace {

using tarvo::Fail;
using tarvo::Failf;

constexpr size_t kHeader = 27;
constexpr size_t kRAM48 = 3 * kBankSize;
// 27 + 49,152 = 49,179: the end of a 48K file, and in a 128K file the place of PC, followed by the
// 0x7FFD byte, one more byte and the remaining banks.
constexpr size_t kPCOffset = kHeader + kRAM48;  // 49,179 in the 128K form
constexpr u8 kIFF2Bit = 0x04;

// Does no bounds check; callers make sure at + 1 lies inside d.
u16 word(std::span<const u8> d, size_t at) { return static_cast<u16>(d[at] | (d[at + 1] << 8)); }
void putWord(std::span<u8> d, size_t at, u16 v) {
  d[at] = static_cast<u8>(v);
  d[at + 1] = static_cast<u8>(v >> 8);
}

void readHeader(std::span<const u8> d, MachineState& st) {
  auto& c = st.CPU;
  c.I = d[0];
  c.HL_ = word(d, 1);
  c.DE_ = word(d, 3);
  c.BC_ = word(d, 5);
  c.AF_ = word(d, 7);
  c.HL = word(d, 9);
  c.DE = word(d, 11);
  c.BC = word(d, 13);
  c.IY = word(d, 15);
  c.IX = word(d, 17);
  // The header has one interrupt bit, so both flip-flops are set from it.
  c.IFF1 = c.IFF2 = (d[19] & kIFF2Bit) != 0;
  c.R = d[20];
  c.AF = word(d, 21);
  c.SP = word(d, 23);
  c.IM = d[25];
  st.IO.Border = d[26];
}

// sp is passed in because the two forms differ: the 48K file stores SP after PC is pushed, the
// 128K file the state's own SP.
void writeHeader(std::span<u8> d, const MachineState& st, u16 sp) {
  const auto& c = st.CPU;
  d[0] = c.I;
  putWord(d, 1, c.HL_);
  putWord(d, 3, c.DE_);
  putWord(d, 5, c.BC_);
  putWord(d, 7, c.AF_);
  putWord(d, 9, c.HL);
  putWord(d, 11, c.DE);
  putWord(d, 13, c.BC);
  putWord(d, 15, c.IY);
  putWord(d, 17, c.IX);
  // Only IFF2 is stored; a state whose IFF1 differs comes back with both equal to IFF2.
  d[19] = c.IFF2 ? kIFF2Bit : 0;
  d[20] = c.R;
  putWord(d, 21, c.AF);
  putWord(d, 23, sp);
  d[25] = c.IM;
  d[26] = st.IO.Border;
}

// Neither copy checks bounds; the decoders test the file's exact size first and the encoders
// allocate it.
void copyBank(Bank& bank, std::span<const u8> d, size_t at) { std::memcpy(bank.data(), d.data() + at, kBankSize); }
void putBank(std::span<u8> d, size_t at, const Bank& bank) { std::memcpy(d.data() + at, bank.data(), kBankSize); }

// The five banks a 128K file keeps after its 0x7FFD byte.
std::vector<int> otherBanks(int paged) {
  std::vector<int> out;
  // Ascending order is the file's order: with bank 0 paged the list is 1, 3, 4, 6, 7. It has five
  // entries only when paged is neither 2 nor 5, which both callers rule out beforehand.
  for (int b = 0; b < 8; ++b)
    if (b != 5 && b != 2 && b != paged) out.push_back(b);
  return out;
}

}  // namespace

Result<u16> readWordAtSpectrumAddr(std::span<const u8> ram, u16 address) {
  // The first test keeps the subtraction from going negative. 0xFFFE is the last valid address,
  // since 0xBFFE + 2 equals the 49,152 bytes of a full image; 0xFFFF would need a byte beyond it.
  if (address < 0x4000 || static_cast<size_t>(address - 0x4000) + 2 > ram.size())
    return Failf("address 0x{:04X} outside 48K RAM", address);
  return word(ram, address - 0x4000);
}

Result<void> writeWordAtSpectrumAddr(std::span<u8> ram, u16 address, u16 v) {
  if (address < 0x4000 || static_cast<size_t>(address - 0x4000) + 2 > ram.size())
    return Failf("address 0x{:04X} outside 48K RAM", address);
  putWord(ram, address - 0x4000, v);
  return {};
}

Result<Model> SNAModelOfSize(size_t size) {
  if (size == kSNA48Size) return Model48K;
  if (size == kSNA128Size) return Model128K;
  if (size < kSNA48Size + 1) return Failf(".sna size {} is not a 48K snapshot (want {})", size, kSNA48Size);
  return Failf(".sna size {} is not a 128K snapshot (want {})", size, kSNA128Size);
}

Result<MachineState> DecodeSNA(std::span<const u8> data) {
  if (data.size() != kSNA48Size) return Failf(".sna size {} is not a 48K snapshot (want {})", data.size(), kSNA48Size);
  MachineState st;
  readHeader(data, st);
  // The file holds RAM in address order from 0x4000, hence banks 5, 2 and 0.
  copyBank(st.Memory.RAM[5], data, kHeader);
  copyBank(st.Memory.RAM[2], data, kHeader + kBankSize);
  copyBank(st.Memory.RAM[0], data, kHeader + 2 * kBankSize);
  // The 48K form has no PC field, so PC is popped off the stack. With SP 0x8000 it is read from
  // the first two bytes of bank 2 and SP becomes 0x8002. An SP in ROM or at 0xFFFF fails the
  // decoding.
  auto pc = readWordAtSpectrumAddr(data.subspan(kHeader, kRAM48), st.CPU.SP);
  if (!pc) return Fail(tarvo::Wrap("reading pushed PC", pc.error()));
  st.CPU.PC = *pc;
  // The cast wraps at 16 bits: 0xFFFE becomes 0.
  st.CPU.SP = static_cast<u16>(st.CPU.SP + 2);
  return st;
}

Result<std::vector<u8>> EncodeSNA(const MachineState& st) {
  if (st.Model != Model48K) return Fail(tarvo::Error("128K .sna encoding not yet supported"));
  std::vector<u8> out(kSNA48Size);
  // Makes room for the pushed PC. An SP of 0 wraps to 0xFFFE, the top of RAM, and is valid.
  const u16 sp = static_cast<u16>(st.CPU.SP - 2);
  writeHeader(out, st, sp);
  putBank(out, kHeader, st.Memory.RAM[5]);
  putBank(out, kHeader + kBankSize, st.Memory.RAM[2]);
  putBank(out, kHeader + 2 * kBankSize, st.Memory.RAM[0]);
  // Must follow the bank copies, which would overwrite it. The two bytes below SP are replaced in
  // the file only; st is unchanged.
  if (auto w = writeWordAtSpectrumAddr(std::span<u8>(out).subspan(kHeader, kRAM48), sp, st.CPU.PC); !w)
    return Fail(tarvo::Wrap("writing pushed PC", w.error()));
  return out;
}

Result<MachineState> DecodeSNA128(std::span<const u8> data) {
  if (data.size() != kSNA128Size)
    return Failf(".sna size {} is not a 128K snapshot (want {})", data.size(), kSNA128Size);
  MachineState st;
  st.Model = Model128K;
  readHeader(data, st);
  st.CPU.PC = word(data, kPCOffset);
  st.Paging.Port7FFD = data[kPCOffset + 2];
  const int paged = st.Paging.Port7FFD & 7;
  // A sixth bank would then be left over, and the loop below would read past the end of the data.
  if (paged == 2 || paged == 5)
    return Failf(".sna pages bank {} at 0xC000 beside its fixed copy, which leaves a bank the file cannot hold", paged);
  copyBank(st.Memory.RAM[5], data, kHeader);
  copyBank(st.Memory.RAM[2], data, kHeader + kBankSize);
  copyBank(st.Memory.RAM[paged], data, kHeader + 2 * kBankSize);
  // Skips PC, the port byte and one byte that is not read. Five banks from 49,183 end exactly at
  // 131,103.
  size_t at = kPCOffset + 4;
  for (int b : otherBanks(paged)) {
    copyBank(st.Memory.RAM[b], data, at);
    at += kBankSize;
  }
  return st;
}

Result<std::vector<u8>> EncodeSNA128(const MachineState& st) {
  // Any paged model is accepted, but the file records neither the model nor port 0x1FFD nor the AY
  // registers, so a +3 state decodes as Model128K without them.
  if (!st.Model.Is128KFamily()) return Fail(tarvo::Error("EncodeSNA128 requires a 128K-family model"));
  const int paged = st.Paging.Port7FFD & 7;
  if (paged == 2 || paged == 5)
    return Failf(
        "EncodeSNA128: Port7FFD selects bank {} for 0xC000, aliasing the always-fixed bank at 0x{:04X} -- the 128K "
        ".sna format has no documented way to represent this losslessly",
        paged, paged == 2 ? 0x8000 : 0x4000);
  std::vector<u8> out(kSNA128Size);
  // SP goes out unchanged, because PC has a field of its own and nothing is pushed.
  writeHeader(out, st, st.CPU.SP);
  putBank(out, kHeader, st.Memory.RAM[5]);
  putBank(out, kHeader + kBankSize, st.Memory.RAM[2]);
  // The third block is whichever bank is paged in at 0xC000, so the loop below leaves that one
  // out.
  putBank(out, kHeader + 2 * kBankSize, st.Memory.RAM[paged]);
  putWord(out, kPCOffset, st.CPU.PC);
  out[kPCOffset + 2] = st.Paging.Port7FFD;
  out[kPCOffset + 3] = 0;
  size_t at = kPCOffset + 4;
  for (int b : otherBanks(paged)) {
    putBank(out, at, st.Memory.RAM[b]);
    at += kBankSize;
  }
  return out;
}

}  // namespace snapshot
