// The Next's DMA: the register groups WR0-WR6 of the classic Z80 DMA with
// their parameter bytes, the DMA+ commands of port 0x6B (24-bit physical
// addresses, row transfers with strides, transparent skip, fill, Layer 2
// pixel addressing), unpaced transfers inside the port write and paced ones
// from the processor step, and the read-back.
//
// The read-back differs by mode. A board (core 3.1.5) read through port 0x0B
// after mask 0x2B, 0xA7, 0xBF and a 4-byte copy of length 3 gives 0x1A, 0x03,
// A start + 4, B start + 4: in Zilog mode the status byte never sets bit 0,
// the block's extra byte is not counted, and 0xBF leaves a sequence that 0xA7
// started in force (LOAD and ENABLE leave it too). A read with nothing
// requested gives the status byte there as well. Not checked on the board:
// that a sequence, once started, stays in force however far it was read, and
// that a new mask waits for 0xA7 (as on the Zilog part) rather than starting
// at once. Port 0x6B keeps the Next's own rules: bit 0 set once a byte moved,
// every byte counted, 0xBF makes the status byte the whole sequence, and a
// mask write starts its sequence at once.
#include <algorithm>

#include "app/next/devices.hpp"

namespace tarvo {

namespace {

// Parameter kinds, in the order their bytes follow the register bytes.
enum : u8 {
  kAStartLo = 0,
  kAStartHi,
  kLengthLo,
  kLengthHi,
  kATiming,
  kBTiming,
  kPrescaler,
  kBStartLo,
  kBStartHi,
  kIgnored = 10,
  kReadMask,
  kAExt,
  kBExt,
  kFlags,
  kXLo,
  kXHi,
  kY,
  kRowLenLo,
  kRowLenHi,
  kRowsLo,
  kRowsHi,
  kAStrideLo,
  kAStrideHi,
  kBStrideLo,
  kBStrideHi,
  kTransparent,
  kFill,
};

constexpr u8 kFlag24Bit = 0x01, kFlagRows = 0x02, kFlagTransparent = 0x04, kFlagFill = 0x08, kFlagXY = 0x10,
             kFlagShadow = 0x20;

int stepOf(u8 bits) { return bits == 0 ? -1 : bits == 1 ? 1 : 0; }
int cyclesOf(u8 v) { return (v & 3) == 1 ? 3 : (v & 3) == 2 ? 2 : 4; }
void setLow(u16& w, u8 v) { w = static_cast<u16>((w & 0xFF00) | v); }
void setHigh(u16& w, u8 v) { w = static_cast<u16>((w & 0x00FF) | v << 8); }

// An address moved by delta: modulo 2^24 in 24-bit mode, else within its
// 64 KB, bits 23-16 kept.
u32 moveAddress(u32 address, i64 delta, bool wide) {
  if (wide) return static_cast<u32>((address + delta) & 0xFFFFFF);
  return (address & 0xFF0000) | static_cast<u32>((address + delta) & 0xFFFF);
}

}  // namespace

nextDMA dmaResetTemplate() {
  nextDMA d;
  d.aStep = d.bStep = 1;
  d.aCycles = d.bCycles = 3;
  d.readMask = 0x7F;
  return d;
}

void NextDevices::buildReadSeq() {
  dma.readSeq.clear();
  for (u8 bit = 0; bit < 7; bit++)
    if (dma.readMask & (1 << bit)) dma.readSeq.push_back(bit);
  dma.readPos = 0;
}

u64 NextDevices::dmaBlockSize() const {
  if (dma.flags & kFlagRows) return u64{std::max<u16>(dma.rowLen, 1)} * std::max<u16>(dma.rows, 1);
  return std::max<u64>(1, u64{dma.length} + (dma.z80Mode ? 1 : 0));
}

void NextDevices::dmaPortWrite(u16 port, u8 v) {
  if (dma.busy || dma.hung) return;
  if (dma.aCycles == 0) dma = dmaResetTemplate();
  dma.z80Mode = (port & 0xFF) == 0x0B;
  auto& q = dma.params;

  if (!q.empty()) {
    const u8 kind = q.front();
    q.erase(q.begin());
    switch (kind) {
      case kAStartLo: setLow(dma.aStart, v); break;
      case kAStartHi: setHigh(dma.aStart, v); break;
      case kLengthLo: setLow(dma.length, v); break;
      case kLengthHi: setHigh(dma.length, v); break;
      case kATiming:
        dma.aCycles = cyclesOf(v);
        if (v & 0x20) q.insert(q.begin(), kIgnored);
        break;
      case kBTiming:
        dma.bCycles = cyclesOf(v);
        if (v & 0x20) q.insert(q.begin(), kPrescaler);
        break;
      case kPrescaler: dma.prescaler = v; break;
      case kBStartLo: setLow(dma.bStart, v); break;
      case kBStartHi: setHigh(dma.bStart, v); break;
      case kReadMask:
        dma.readMask = v & 0x7F;
        if (dma.z80Mode) {
          dma.readSeq.clear();  // the new mask waits for 0xA7
          dma.readPos = 0;
        } else {
          buildReadSeq();
        }
        break;
      case kAExt: dma.aExt = v; break;
      case kBExt: dma.bExt = v; break;
      case kFlags:
        dma.flags = v & 0x3F;
        if (dma.flags & kFlagXY) q.insert(q.begin(), {kXLo, kXHi, kY});
        break;
      case kXLo: dma.xy[0] = v; break;
      case kXHi: dma.xy[1] = v; break;
      case kY:
        dma.xy[2] = v;
        dmaLayer2XY();
        break;
      case kRowLenLo: setLow(dma.rowLen, v); break;
      case kRowLenHi: setHigh(dma.rowLen, v); break;
      case kRowsLo: setLow(dma.rows, v); break;
      case kRowsHi: setHigh(dma.rows, v); break;
      case kAStrideLo: setLow(dma.aStride, v); break;
      case kAStrideHi: setHigh(dma.aStride, v); break;
      case kBStrideLo: setLow(dma.bStride, v); break;
      case kBStrideHi: setHigh(dma.bStride, v); break;
      case kTransparent: dma.transparent = v; break;
      case kFill: dma.fill = v; break;
      default: break;  // kIgnored
    }
    return;
  }

  if (!(v & 0x80)) {
    if ((v & 7) == 4) {  // WR1, port A
      dma.aIO = v & 8;
      dma.aStep = stepOf((v >> 4) & 3);
      if (v & 0x40) q.push_back(kATiming);
    } else if ((v & 7) == 0) {  // WR2, port B
      dma.bIO = v & 8;
      dma.bStep = stepOf((v >> 4) & 3);
      if (v & 0x40) q.push_back(kBTiming);
    } else {  // WR0
      dma.aToB = v & 4;
      for (u8 bit = 0; bit < 4; bit++)
        if (v & (8 << bit)) q.push_back(bit);
    }
    return;
  }
  switch (v & 3) {
    case 0:  // WR3
      if (v & 0x08) q.push_back(kIgnored);
      if (v & 0x10) q.push_back(kIgnored);
      if (v & 0x40) dmaEnable();
      return;
    case 1:  // WR4; the transfer mode in bits 6-5 changes nothing
      if (v & 0x04) q.push_back(kBStartLo);
      if (v & 0x08) q.push_back(kBStartHi);
      if (((v >> 2) & 7) == 4) dma.hung = true;
      return;
    case 2:  // WR5
      dma.autoRestart = v & 0x20;
      return;
  }
  // WR6 commands.
  switch (v) {
    case 0x83: dma.enabled = false; return;
    case 0x87: dmaEnable(); return;
    case 0x8B: dma.anyByte = dma.endOfBlock = false; return;
    case 0xA7: buildReadSeq(); return;
    case 0xBB: q.assign(1, kReadMask); return;
    case 0xBF:
      if (dma.z80Mode && !dma.readSeq.empty()) return;  // a started sequence stays
      dma.readSeq.assign(1, 0);
      dma.readPos = 0;
      return;
    case 0xC3:
      dma.enabled = false;
      dma.wait = 0;
      dma.anyByte = dma.endOfBlock = false;
      dma.aCycles = dma.bCycles = 3;
      dma.prescaler = 0;
      dma.autoRestart = false;
      dma.aExt = dma.bExt = dma.flags = 0;
      dma.rowLen = dma.rows = dma.aStride = dma.bStride = 0;
      dma.transparent = dma.fill = 0;
      return;
    case 0xC7: dma.aCycles = 3; return;
    case 0xCB: dma.bCycles = 3; return;
    case 0xCF:
      dma.aAddr = dma.aRow = u32{dma.aExt} << 16 | dma.aStart;
      dma.bAddr = dma.bRow = u32{dma.bExt} << 16 | dma.bStart;
      dma.rowPos = 0;
      dma.count = 0;
      return;
    case 0xD3:
      dma.rowPos = 0;
      dma.count = 0;
      dma.aRow = dma.aAddr;
      dma.bRow = dma.bAddr;
      return;
  }
  if ((port & 0xFF) == 0x6B) dmaPlusCommand(v);
}

void NextDevices::dmaPlusCommand(u8 command) {
  auto& q = dma.params;
  switch (command) {
    case 0xD7: q.push_back(kAExt); break;
    case 0xDB: q.push_back(kBExt); break;
    case 0xDF: q.push_back(kFlags); break;
    case 0xE3: q.insert(q.end(), {kRowLenLo, kRowLenHi}); break;
    case 0xE7: q.insert(q.end(), {kRowsLo, kRowsHi}); break;
    case 0xEB: q.insert(q.end(), {kAStrideLo, kAStrideHi}); break;
    case 0xEF: q.insert(q.end(), {kBStrideLo, kBStrideHi}); break;
    case 0xF3: q.push_back(kTransparent); break;
    case 0xF7: q.push_back(kFill); break;
  }
}

void NextDevices::dmaLayer2XY() {
  const auto& regs = nextRegs.regs;
  const u32 bank = dma.flags & kFlagShadow ? regs[0x13] : regs[0x12];
  const u32 x = u32{dma.xy[0]}, y = u32{dma.xy[2]};
  u32 address = 0x40000 + bank * 0x4000;
  if (regs[0x70] & 0x30) {
    address += ((u32{dma.xy[1]} & 1) << 8 | x) * 256 + y;  // column-ordered modes
  } else {
    address += y * 256 + x;
  }
  dma.bStart = static_cast<u16>(address & 0xFFFF);
  dma.bExt = static_cast<u8>(address >> 16);
  dma.bStride = 256;
}

void NextDevices::dmaEnable() {
  dma.enabled = true;
  if (dma.prescaler) {
    dma.wait = 0;
    return;
  }
  const u64 size = dmaBlockSize();
  const int perByte = dma.flags & kFlagFill ? (dma.aToB ? dma.bCycles : dma.aCycles) : dma.aCycles + dma.bCycles;
  while (dma.enabled && dma.count < size) {
    dmaByte();
    dma.stolen += perByte;
  }
  dma.enabled = false;
}

u8 NextDevices::dmaRead(bool portA, u32 address) {
  if (portA ? dma.aIO : dma.bIO) return m_.io.ReadPort(static_cast<u16>(address));
  if (dma.flags & kFlag24Bit) return memory.nextPhysRead(address);
  return m_.memory.Read(static_cast<u16>(address));
}

void NextDevices::dmaWrite(bool portA, u32 address, u8 value) {
  if (portA ? dma.aIO : dma.bIO) {
    m_.io.WritePort(static_cast<u16>(address), value);
  } else if (dma.flags & kFlag24Bit) {
    memory.nextPhysWrite(address, value);
  } else {
    m_.memory.Write(static_cast<u16>(address), value);
  }
}

void NextDevices::dmaByte() {
  dma.busy = true;
  const bool fromA = dma.aToB;
  const u8 value = dma.flags & kFlagFill ? dma.fill : dmaRead(fromA, fromA ? dma.aAddr : dma.bAddr);
  if (!((dma.flags & kFlagTransparent) && value == dma.transparent))
    dmaWrite(!fromA, fromA ? dma.bAddr : dma.aAddr, value);
  dma.busy = false;

  const bool wide = dma.flags & kFlag24Bit;
  dma.aAddr = moveAddress(dma.aAddr, dma.aStep, wide);
  dma.bAddr = moveAddress(dma.bAddr, dma.bStep, wide);
  dma.count++;
  dma.anyByte = true;
  if (dma.flags & kFlagRows) {
    if (++dma.rowPos >= std::max<u16>(dma.rowLen, 1)) {
      dma.rowPos = 0;
      dma.aRow = moveAddress(dma.aRow, dma.aStride, wide);
      dma.bRow = moveAddress(dma.bRow, dma.bStride, wide);
      dma.aAddr = dma.aRow;
      dma.bAddr = dma.bRow;
    }
  }
  if (dma.count >= dmaBlockSize()) {
    dma.endOfBlock = true;
    if (dma.autoRestart && dma.prescaler) {
      dma.aAddr = dma.aRow = u32{dma.aExt} << 16 | dma.aStart;
      dma.bAddr = dma.bRow = u32{dma.bExt} << 16 | dma.bStart;
      dma.rowPos = 0;
      dma.count = 0;
    } else {
      dma.enabled = false;
    }
  }
}

u8 NextDevices::dmaStatus() const {
  const u8 status = dma.endOfBlock ? 0x1A : 0x3A;
  return dma.anyByte && !dma.z80Mode ? static_cast<u8>(status | 1) : status;
}

void NextDevices::dmaTick(i64 t) {
  dma.wait -= t;
  while (dma.enabled && dma.prescaler && dma.wait <= 0) {
    dmaByte();
    dma.wait += i64{dma.prescaler} * 4;
  }
}

u8 NextDevices::dmaPortRead() {
  const bool zilog = dma.z80Mode;
  if (dma.readSeq.empty() && !zilog) buildReadSeq();
  if (dma.readSeq.empty()) return zilog ? dmaStatus() : 0;
  if (dma.readPos >= dma.readSeq.size()) dma.readPos = 0;
  const u8 entry = dma.readSeq[dma.readPos];
  dma.readPos = (dma.readPos + 1) % dma.readSeq.size();
  // A Zilog block of length N moves N + 1 bytes and its counter stops at N.
  const u64 counter = zilog && !(dma.flags & kFlagRows) ? std::min<u64>(dma.count, dma.length) : dma.count;
  switch (entry) {
    case 0: return dmaStatus();
    case 1: return static_cast<u8>(counter);
    case 2: return static_cast<u8>(counter >> 8);
    case 3: return static_cast<u8>(dma.aAddr);
    case 4: return static_cast<u8>(dma.aAddr >> 8);
    case 5: return static_cast<u8>(dma.bAddr);
    default: return static_cast<u8>(dma.bAddr >> 8);
  }
}

}  // namespace tarvo
