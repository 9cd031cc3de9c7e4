// The Z80 codec: versions 1 to 3 read, version 3 written.
#include <algorithm>
#include <cstring>

#include "base/text.hpp"
#include "pkg/snapshot/machine_state.hpp"

namespace snapshot {
namespace {

using tarvo::Fail;
using tarvo::Failf;

// The length word of the extended header follows at bytes 30 and 31, so that header's own bytes
// start at 32.
constexpr size_t kMainHeader = 30;
constexpr size_t kZ80RAM48 = 3 * kBankSize;
// A block length of 0xFFFF marks 16384 uncompressed bytes. It cannot clash with a packed length
// written here, which is always below 16384.
constexpr u16 kRawPage = 0xFFFF;
constexpr u8 kED = 0xED;
// The AY's selected register and its sixteen registers in the extended
// header (versions 2 and 3).
constexpr size_t kAYRegisterAt = 38, kAYRegistersAt = 39;

// The hardware modes of a version 3 file this codec writes and tells apart.
constexpr u8 kMode48K = 0, kMode128K = 4, kModePlus3 = 7, kModePlus3Alt = 8, kModePlus2 = 12, kModePlus2A = 13;

// The length of the extended header after its length word: 23 in version 2,
// 54 in version 3, and 55 in a version 3 file that keeps port 0x1FFD of a
// +2A or +3 in its last byte (86). Byte 36 is the SamRam/Timex byte there:
// other readers take nothing of 0x1FFD from it.
constexpr u16 kExtV2 = 23, kExtV3 = 54, kExtV3Plus3 = 55;
// 32 + 55 is 87, so this index exists only behind a 55-byte extended header; check the length
// before using it.
constexpr size_t kPort1FFDAt = 86;
// This program's files of the +2A/+3 held 0x1FFD in byte 36 of a 54-byte
// extended header before; they are read as they were written.
constexpr size_t kOldPort1FFDAt = 36;

// Must agree with modelOfMode: these three modes are the ones it turns into a model that
// isPlus3Model accepts.
bool isPlus3Mode(u8 mode) { return mode == kModePlus3 || mode == kModePlus3Alt || mode == kModePlus2A; }
bool isPlus3Model(Model m) { return m == ModelPlus3 || m == ModelPlus2A; }

// Low byte first and without a bounds check, so the caller must know that at + 1 is inside the
// data.
u16 wordAt(std::span<const u8> d, size_t at) { return static_cast<u16>(d[at] | (d[at + 1] << 8)); }
void putWordAt(std::vector<u8>& d, size_t at, u16 v) {
  d[at] = static_cast<u8>(v);
  d[at + 1] = static_cast<u8>(v >> 8);
}
// For AF and AF_, which are stored high byte first, unlike the words that wordAt reads.
u16 pair(u8 hi, u8 lo) { return static_cast<u16>((hi << 8) | lo); }

// The registers of the main header; PC is left to the caller.
MachineState mainHeader(std::span<const u8> d) {
  // Needs at least 30 bytes, which both callers check first.
  MachineState st;
  auto& c = st.CPU;
  c.AF = pair(d[0], d[1]);
  c.BC = wordAt(d, 2);
  c.HL = wordAt(d, 4);
  c.SP = wordAt(d, 8);
  c.I = d[10];
  // Bit 7 of R is kept in bit 0 of byte 12: 0x05 with that bit set gives 0x85.
  c.R = static_cast<u8>((d[11] & 0x7F) | ((d[12] & 1) << 7));
  st.IO.Border = (d[12] >> 1) & 7;
  c.DE = wordAt(d, 13);
  c.BC_ = wordAt(d, 15);
  c.DE_ = wordAt(d, 17);
  c.HL_ = wordAt(d, 19);
  c.AF_ = pair(d[21], d[22]);
  c.IY = wordAt(d, 23);
  c.IX = wordAt(d, 25);
  c.IFF1 = d[27] != 0;
  c.IFF2 = d[28] != 0;
  c.IM = d[29] & 3;
  return st;
}

// The bank a page goes to, or -1 when it is dropped.
int bankOfPage(int page, bool family128) {
  // Page numbers mean different banks in the two families: page 5 is bank 2 here but bank 0 in a
  // 48K file, so the flag must match the file's mode.
  if (family128) return page >= 3 && page <= 10 ? page - 3 : -1;
  switch (page) {
    case 4: return 2;
    case 5: return 0;
    case 8: return 5;
    default: return -1;
  }
}

// The model a 128K-family hardware mode names.
Model modelOfMode(u8 mode) {
  switch (mode) {
    case kModePlus3:
    case kModePlus3Alt: return ModelPlus3;
    case kModePlus2: return ModelPlus2;
    case kModePlus2A: return ModelPlus2A;
    default: return Model128K;
  }
}

u8 modeOfModel(Model m) {
  // Each 128K-family mode returned here must come back from modelOfMode as the same model, or a
  // round trip changes the machine.
  if (m == Model48K) return kMode48K;
  if (m == ModelPlus3) return kModePlus3;
  if (m == ModelPlus2A) return kModePlus2A;
  if (m == ModelPlus2) return kModePlus2;
  return kMode128K;
}

void appendPage(std::vector<u8>& out, int page, const Bank& bank) {
  auto packed = compressZ80(bank);
  // A bank that does not shrink is stored raw. A bank of zeros packs to 260 bytes, so its block
  // opens with 0x04, 0x01 and the page number.
  if (packed.size() < kBankSize) {
    out.push_back(static_cast<u8>(packed.size()));
    out.push_back(static_cast<u8>(packed.size() >> 8));
    out.push_back(static_cast<u8>(page));
    out.insert(out.end(), packed.begin(), packed.end());
  } else {
    out.push_back(0xFF);
    out.push_back(0xFF);
    out.push_back(static_cast<u8>(page));
    out.insert(out.end(), bank.begin(), bank.end());
  }
}

void appendRun(std::vector<u8>& out, u8 b, size_t n) {
  // The count is one byte, so 257 becomes blocks of 255 and 2. A count of 0 is never written,
  // which keeps the output from looking like the end marker 00 ED ED 00.
  while (n > 0) {
    const size_t k = std::min<size_t>(n, 255);
    out.insert(out.end(), {kED, kED, static_cast<u8>(k), b});
    n -= k;
  }
}

}  // namespace

std::vector<u8> decompressZ80(std::span<const u8> d, size_t limit) {
  std::vector<u8> out;
  size_t i = 0;
  // The limit is tested between blocks, so the output may pass it by up to 254 bytes; callers must
  // copy only what they need.
  while (i < d.size() && out.size() < limit) {
    const size_t left = d.size() - i;
    // Must come before the literal case, which would otherwise emit the leading 0x00 of the marker
    // as data.
    if (left >= 4 && d[i] == 0x00 && d[i + 1] == kED && d[i + 2] == kED && d[i + 3] == 0x00) break;
    if (left >= 2 && d[i] == kED && d[i + 1] == kED) {
      // A cut block ends the output without an error; the decoders notice it through the size of
      // the result.
      if (left < 4) break;
      out.insert(out.end(), d[i + 2], d[i + 3]);
      i += 4;
      continue;
    }
    out.push_back(d[i++]);
  }
  return out;
}

std::vector<u8> compressZ80(std::span<const u8> d) {
  std::vector<u8> out;
  size_t i = 0;
  while (i < d.size()) {
    const u8 b = d[i];
    size_t run = 1;
    while (i + run < d.size() && d[i + run] == b) ++run;
    if (b == kED) {
      // Two raw 0xED bytes would be read as the start of a block, so even a run of two is encoded.
      if (run >= 2) {
        appendRun(out, kED, run);
        i += run;
      } else {
        // A single 0xED keeps the byte after it out of any block.
        out.push_back(kED);
        // In ED and six zeros, one zero is copied and the other five become a block. Otherwise ED
        // ED ED 06 00 would be read as a count of 0xED and a value of 0x06.
        ++i;
        if (i < d.size()) out.push_back(d[i++]);
      }
    } else if (run >= 5) {
      appendRun(out, b, run);
      i += run;
    } else {
      // A block takes four bytes, so runs of up to four gain nothing from it.
      out.insert(out.end(), run, b);
      i += run;
    }
  }
  return out;
}

Result<MachineState> DecodeZ80(std::span<const u8> data) {
  if (data.size() < kMainHeader) return Failf(".z80 too short ({})", tarvo::CountOf(data.size(), "byte"));
  // A zero PC in the main header announces an extended header, where the real PC is at byte 32.
  if (wordAt(data, 6) == 0) return decodeZ80Extended(data);
  MachineState st = mainHeader(data);
  st.CPU.PC = wordAt(data, 6);
  const auto rest = data.subspan(kMainHeader);
  std::vector<u8> ram;
  // Bit 5 of byte 12 says the RAM is compressed.
  if (data[12] & 0x20)
    ram = decompressZ80(rest, kZ80RAM48);
  else
    ram.assign(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(std::min(rest.size(), kZ80RAM48)));
  if (ram.size() < kZ80RAM48)
    return Failf("decompressed RAM is {}, want {}", tarvo::CountOf(ram.size(), "byte"), kZ80RAM48);
  // The image is in address order from 0x4000, which is banks 5, 2 and 0. Bytes past 49152 are
  // ignored.
  std::memcpy(st.Memory.RAM[5].data(), ram.data(), kBankSize);
  std::memcpy(st.Memory.RAM[2].data(), ram.data() + kBankSize, kBankSize);
  std::memcpy(st.Memory.RAM[0].data(), ram.data() + 2 * kBankSize, kBankSize);
  return st;
}

Result<MachineState> decodeZ80Extended(std::span<const u8> data) {
  if (data.size() < kMainHeader + 2) return Fail(tarvo::Error(".z80 extended header truncated"));
  const u16 len = wordAt(data, 30);
  if (len != kExtV2 && len != kExtV3 && len != kExtV3Plus3)
    return Failf("unsupported .z80 extended header length {}", len);
  // Covers the fixed header reads below: the AY registers end at byte 54, the last byte of the
  // shortest extended header.
  if (data.size() < kMainHeader + 2 + len)
    return Failf(".z80 extended header claims {}, file too short", tarvo::CountOf(len, "byte"));
  MachineState st = mainHeader(data);
  st.CPU.PC = wordAt(data, 32);
  const u8 mode = data[34];
  // Mode 3 is a 128K in version 2 but a 48K in version 3, and mode 2 is the other way round, so
  // the header length must be known first.
  const bool family128 = len == kExtV2 ? mode >= 3 : !(mode == 0 || mode == 1 || mode == 3);
  if (family128) {
    st.Model = modelOfMode(mode);
    st.Paging.Port7FFD = data[35];
    if (len == kExtV3Plus3)
      st.Paging.Port1FFD = data[kPort1FFDAt];
    else if (len == kExtV3 && isPlus3Mode(mode))
      st.Paging.Port1FFD = data[kOldPort1FFDAt];
    st.IO.AYRegister = data[kAYRegisterAt] & 0x0F;
    std::copy_n(data.begin() + kAYRegistersAt, st.IO.AYRegisters.size(), st.IO.AYRegisters.begin());
  }
  size_t at = kMainHeader + 2 + len;
  // One or two bytes left cannot hold a block header and end the loop. The length checks below
  // keep at within the data, so the unsigned subtraction cannot wrap.
  while (data.size() - at >= 3) {
    const u16 blockLen = wordAt(data, at);
    const int page = data[at + 2];
    at += 3;
    std::vector<u8> bytes;
    if (blockLen == kRawPage) {
      if (data.size() - at < kBankSize) return Failf("uncompressed page {} runs past end", page);
      bytes.assign(data.begin() + static_cast<std::ptrdiff_t>(at),
                   data.begin() + static_cast<std::ptrdiff_t>(at + kBankSize));
      at += kBankSize;
    } else {
      if (data.size() - at < blockLen)
        return Failf("page {} block ({}) runs past end", page, tarvo::CountOf(blockLen, "byte"));
      bytes = decompressZ80(data.subspan(at, blockLen));
      at += blockLen;
    }
    // Applies to dropped pages too: a page with no bank still has to decode to a full 16384 bytes.
    if (bytes.size() != kBankSize)
      return Failf("page {} decompressed to {}, want 16384", page, tarvo::CountOf(bytes.size(), "byte"));
    // A page that occurs twice leaves its last copy, and a bank without a page keeps its initial
    // contents.
    if (const int bank = bankOfPage(page, family128); bank >= 0)
      std::memcpy(st.Memory.RAM[static_cast<size_t>(bank)].data(), bytes.data(), kBankSize);
  }
  return st;
}

std::vector<u8> EncodeZ80v3(const MachineState& st) {
  const u16 ext = isPlus3Model(st.Model) ? kExtV3Plus3 : kExtV3;
  // Bytes 6 and 7 stay zero on purpose, since DecodeZ80 takes a zero there as the sign of an
  // extended header.
  std::vector<u8> out(kMainHeader + 2 + ext, 0);
  const auto& c = st.CPU;
  out[0] = static_cast<u8>(c.AF >> 8);
  out[1] = static_cast<u8>(c.AF);
  putWordAt(out, 2, c.BC);
  putWordAt(out, 4, c.HL);
  putWordAt(out, 8, c.SP);
  out[10] = c.I;
  out[11] = c.R & 0x7F;
  // Border 6 with R 0x85 gives 12 | 1 = 13. Bit 5 stays clear, as compression is marked by each
  // page's length instead.
  out[12] = static_cast<u8>(((st.IO.Border * 2) & 0x0F) | (c.R >> 7));
  putWordAt(out, 13, c.DE);
  putWordAt(out, 15, c.BC_);
  putWordAt(out, 17, c.DE_);
  putWordAt(out, 19, c.HL_);
  out[21] = static_cast<u8>(c.AF_ >> 8);
  out[22] = static_cast<u8>(c.AF_);
  putWordAt(out, 23, c.IY);
  putWordAt(out, 25, c.IX);
  out[27] = c.IFF1 ? 1 : 0;
  out[28] = c.IFF2 ? 1 : 0;
  out[29] = c.IM & 3;
  putWordAt(out, 30, ext);
  putWordAt(out, 32, c.PC);
  out[34] = modeOfModel(st.Model);
  if (st.Model.Is128KFamily()) {
    out[35] = st.Paging.Port7FFD;
    // Without the 55-byte header, index 86 would be one past the end of the vector.
    if (ext == kExtV3Plus3) out[kPort1FFDAt] = st.Paging.Port1FFD;
    out[kAYRegisterAt] = st.IO.AYRegister & 0x0F;
    std::copy(st.IO.AYRegisters.begin(), st.IO.AYRegisters.end(), out.begin() + kAYRegistersAt);
    for (int b = 0; b < 8; ++b) appendPage(out, b + 3, st.Memory.RAM[static_cast<size_t>(b)]);
  } else {
    // Address order again: 0x4000, 0x8000, then 0xC000.
    appendPage(out, 8, st.Memory.RAM[5]);
    appendPage(out, 4, st.Memory.RAM[2]);
    appendPage(out, 5, st.Memory.RAM[0]);
  }
  return out;
}

}  // namespace snapshot
