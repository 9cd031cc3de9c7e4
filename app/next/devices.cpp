// The register file's write and read dispatch, the configuration registers
// and the port hooks of the Next's core devices.
#include "app/next/devices.hpp"

#include "app/next/state.hpp"
#include "app/next/video.hpp"
#include "base/log_writers.hpp"

namespace tarvo {

namespace {

// The Multiface's enable and disable ports (low byte) by register 0x0A bits 7-6.
struct MultifacePorts {
  u8 enable, disable;
};
// Types 0 and 1 have the two ports swapped. Types 2 and 3 share theirs, but in mfPortRead type 3
// gives no value on the enable port.
constexpr MultifacePorts kMultifacePorts[4] = {{0x3F, 0xBF}, {0xBF, 0x3F}, {0x9F, 0x1F}, {0x9F, 0x1F}};

bool isDMAPort(u16 port) { return (port & 0xFF) == 0x6B || (port & 0xFF) == 0x0B; }
// The high byte selects the channel, 0x18 to 0x1B for 0 to 3; the range test keeps the index taken
// from it within those four.
bool isCTCPort(u16 port) { return (port & 0xFF) == 0x3B && port >= 0x1800 && port <= 0x1BFF; }

}  // namespace

NextDevices::NextDevices(Tarvo& m) : memory(m.memory), dma(dmaResetTemplate()), m_(m) {}

NextDevices::~NextDevices() {
  // The memory must not call into a picture that is gone.
  m_.memory.layer2AccessReadFn = {};
  m_.memory.layer2AccessWriteFn = {};
}

void NextDevices::rasterBeforePortWrite(u16 port, u8 value) { video->rasterBeforePortWrite(port, value); }
void NextDevices::rasterFrameStart() { video->rasterFrameStart(); }
void NextDevices::rasterFrameEnd() { video->rasterFrameEnd(); }
void NextDevices::rasterSkip() { video->raster.skip = true; }

bool NextDevices::NextFrame(RGBAImage& out, const VideoRenderer* renderer, const SpectrumScreen* screen, u8 border) {
  if (!isNext()) return false;
  out = video->NextFrame(renderer, screen, border);
  return true;
}

NextDevices& AttachNext(Tarvo& m) {
  // The object lives on the heap, so d and the pointers to it handed out below stay valid when
  // ownership moves to m.nextCore.
  auto owned = std::make_unique<NextDevices>(m);
  NextDevices& d = *owned;
  d.video = std::make_unique<NextVideo>(m, d);
  d.effects = d.video.get();
  m.memory.SetNextHooks(&d.memory);
  m.memory.nextSlots = d.nextRegs.mmuSlots;
  if (m.memory.bootROMEnabled()) d.memory.nextCfg.active = true;
  m.io.next = &d;
  m.io.nextVideoLineFn = Callback<i64()>::Member<&NextDevices::nextVideoLine>(&d);
  if (m.memory.isNext()) m.cpu.NextregWrite = z80::NextregWriteFn::Member<&NextDevices::nextRegWriteDirect>(&d);
  m.nextCore = std::move(owned);
  m.nextState = newNextStateHolder(m);
  installNextResetService(m, d);
  d.wireNextConfigDivMMC();
  return d;
}

// Null when no core is attached or the core is of another class, so callers have to test the
// result, as nextROMRegion does before it falls back to zeros.
NextDevices* NextOf(Tarvo& m) { return dynamic_cast<NextDevices*>(m.nextCore.get()); }
const NextDevices* NextOf(const Tarvo& m) { return dynamic_cast<const NextDevices*>(m.nextCore.get()); }

std::vector<u8> nextROMRegion(const Tarvo& m, u32 address, size_t length) {
  std::vector<u8> out(length);
  const NextDevices* d = NextOf(m);
  for (size_t i = 0; i < length; i++) out[i] = d ? d->memory.nextPhysRead(static_cast<u32>(address + i)) : 0;
  return out;
}

void NextDevices::clipWrite(int window, u8 value) {
  ClipWindow& c = nextRegs.clip[window];
  c.bytes[c.index] = value;
  c.index = (c.index + 1) & 3;
  // The register mirrors the byte that the next write will replace, not the one just written.
  // After four writes the index is back at 0 and the mirror shows the first byte again.
  nextRegs.regs[0x18 + window] = c.bytes[c.index];
}

u8 NextDevices::layer2SwitchFrom69(u8 v) {
  // Bit 7 moves to bit 1 of the port value (0x80 >> 6 is 0x02) and is kept there alone: 0xC1 sets
  // the port's bit and returns 0x41 for storing. GetNextRegister puts bit 7 back from the port, so
  // the two cannot disagree.
  m_.io.layer2AccessPort = static_cast<u8>((m_.io.layer2AccessPort & ~0x02) | (v & 0x80) >> 6);
  return v & 0x7F;
}

void NextDevices::storeRegister(u8 r, u8 v) {
  u8& stored = nextRegs.regs[r];
  switch (r) {
    case 0x02:
      // Bits 1-0 tell the last reset's kind; only the reset sets them.
      stored = static_cast<u8>((stored & 0x03) | (v & 0x80));
      break;
    case 0x03:
      // The display timing changes only with bit 7; bit 3 toggles its lock.
      // The machine type is the configuration's.
      stored = static_cast<u8>((v & 0x80 ? v & 0x70 : stored & 0x70) | ((stored ^ v) & 0x08));
      // With 0x30 stored, writing 0xC8 gives 0x48: new timing, lock bit flipped. Writing 0x08 then
      // gives 0x40: the timing stays and the lock bit flips back.
      break;
    default: stored = v & nextRegKeepMask(r);
  }
}

void NextDevices::nextRegWriteDirect(u8 r, u8 v) {
  const bool next = isNext();
  // This comes before any change, while the registers still hold their old values. The steps below
  // may each rewrite v, so their order decides what is finally stored.
  if (effects) effects->catchUp(r, true);
  if (r >= 0x60 && r <= 0x63 && effects) v = effects->beforeStore(r, v);
  if (r == 0x07 && next && (v & 3) != nextSpeed.shift) {
    nextSpeed.shift = v & 3;
    // The remainder is counted in units of the old speed: up to 7 at shift 3, but at most 1 at
    // shift 1. It means nothing after a change and is dropped.
    nextSpeed.frac = 0;
  }
  if (r == 0x22 || r == 0x23 || r == 0x64) nextLineIntSet(r, v);
  if (next && (r == 0xC0 || r == 0xC4 || r == 0xC5 || r == 0xC8 || r == 0xC9)) v = nextIntRegWrite(r, v);
  if (regLog.on && regLog.watch[r]) Fprintf(logErr(), "[nextreg] {:02X} <- {:02X}\n", r, v);
  if (next && r >= 0x02 && r <= 0x04) nextConfigRegWrite(r, v);
  if (next && r == 0x8E) memory.reg8EWrite(v);
  // Register 0x08 bit 7 lifts port 0x7FFD's lock; it reads back whether
  // the port is unlocked, not what was written.
  if (next && r == 0x08) {
    if (v & 0x80) m_.memory.SetPagingLocked(false);
    v &= 0x7F;
  }
  if (r == 0x69) {
    if (effects) v = effects->beforeStore(r, v);
    v = layer2SwitchFrom69(v);
  }
  if (r == 0x8C) memory.setAltROM(v);
  if ((r == 0x09 || (r >= 0xB8 && r <= 0xBB)) && effects) v = effects->beforeStore(r, v);
  // The check stands this late on purpose of order: a register marked ReadOnly still reaches the
  // handlers above, and just the storing and what follows are skipped.
  if (nextRegs.access[r] == nextRegAccess::ReadOnly) return;

  if (r >= 0x18 && r <= 0x1B) {
    clipWrite(r - 0x18, v);
    return;
  }
  if (r == 0x1C) {
    // Bits 0 to 3 rewind one window each, so 0x05 rewinds windows 0 and 2. The clip bytes
    // themselves are kept.
    for (int w = 0; w < 4; w++)
      if (v & (1 << w)) nextRegs.clip[w].index = 0;
  }
  storeRegister(r, v);
  switch (r) {
    case 0x03:
      m_.memory.SetBootROMEnabled(false);
      if (divMMCDebug) Fprintf(logOut(), "[nextreg] 0x03 <- 0x{:02X} (boot ROM overlay now disabled)\n", v);
      break;
    case 0x0A:
    case 0x70:
    case 0x34:
    case 0x35:
    case 0x36:
    case 0x37:
    case 0x38:
    case 0x39:
    case 0x75:
    case 0x76:
    case 0x77:
    case 0x78:
    case 0x79:
    case 0x40:
    case 0x41:
    case 0x43:
    case 0x44:
      if (effects) effects->stored(r, v, false);
      break;
    default:
      if (r >= 0x50 && r <= 0x57) {
        // The slot is held twice, in the register file and in the memory's own table. Both must be
        // written together, because on a Next nextRegReadSelected answers from the memory's table.
        nextRegs.mmuSlots[r - 0x50] = v;
        m_.memory.nextSlots[r - 0x50] = v;
      }
  }
}

u8 NextDevices::nextRegReadSelected() {
  const u8 r = nextRegs.selected;
  const bool next = isNext();
  // A read also has to catch up first, since effects that are run lazily may change the value
  // about to be read.
  if (effects) effects->catchUp(r, false);
  if (nextRegs.access[r] == nextRegAccess::WriteOnly) return 0xFF;
  if (r >= 0x18 && r <= 0x1B) {
    const ClipWindow& c = nextRegs.clip[r - 0x18];
    return c.bytes[c.index];
  }
  if (r == 0x1C) {
    const auto& c = nextRegs.clip;
    // Two bits for each window's index, window 0 lowest: indexes 1, 2, 0, 3 for windows 0 to 3
    // read as 0xC9.
    return static_cast<u8>(c[3].index << 6 | c[2].index << 4 | c[1].index << 2 | c[0].index);
  }
  if (next && r >= 0x50 && r <= 0x57) return m_.memory.nextSlots[r - 0x50];
  if (r == 0x1E) return static_cast<u8>((nextVideoLine() >> 8) & 1);
  if (r == 0x1F) return static_cast<u8>(nextVideoLine() & 0xFF);
  if (r == 0x8E) return memory.reg8ERead();
  return GetNextRegister(r);
}

u8 NextDevices::GetNextRegister(u8 r) {
  const bool next = isNext();
  switch (r) {
    case 0x18: {
      const ClipWindow& c = nextRegs.clip[0];
      return c.bytes[c.index];
    }
    case 0x41:
    case 0x44:
    case 0x61:
    case 0x62:
      if (effects) {
        if (auto b = effects->read(r)) return *b;
      }
      break;
    case 0x69: {
      // Bit 7 is port 0x123B's bit 1: both switch Layer 2.
      u8 b = nextRegs.regs[0x69];
      if (effects) b = effects->read(r).value_or(b);
      return static_cast<u8>((b & 0x7F) | (m_.io.layer2AccessPort & 0x02) << 6);
    }
    case 0x03:
      // Bit 7: a 0x44 pair waits for its second byte; bits 2-0 the machine
      // type, 0 in configuration mode.
      if (next) {
        const bool pair = video && video->nextPalette.awaitingSecondByte;
        const nextConfigState& cfg = memory.nextCfg;
        return static_cast<u8>((pair ? 0x80 : 0) | (nextRegs.regs[0x03] & 0x78) |
                               (cfg.active ? 0 : cfg.machineType & 7));
      }
      break;
    case 0x07:
      // The speed appears twice, in bits 5-4 and in bits 1-0: speed 2 reads as 0x22.
      if (next) return static_cast<u8>(nextSpeed.shift | nextSpeed.shift << 4);
      break;
    case 0x28:
      // The first byte of the last 0x44 pair.
      if (video) return video->nextPalette.pendingFirstByte;
      break;
    case 0x08:
      if (next) return static_cast<u8>((nextRegs.regs[0x08] & 0x7F) | (m_.memory.pagingLocked() ? 0 : 0x80));
      break;
    case 0x22:
      if (next) return nextLineIntRegRead();
      break;
    case 0xC4:
    case 0xC8:
    case 0xC9:
      if (next) return nextIntRegRead(r);
      break;
  }
  return nextRegs.regs[r];
}

// Sets a register without the side effects of nextRegWriteDirect: no catch-up, no access check, no
// reset or NMI request, no change of speed. The effects are told through the last argument of
// stored, which is true here and false there.
void NextDevices::SetNextRegister(u8 r, u8 v) {
  if (r == 0x69) v = layer2SwitchFrom69(v);
  storeRegister(r, v);
  switch (r) {
    case 0x03: m_.memory.SetBootROMEnabled(false); break;
    case 0x0A:
    case 0x70:
    case 0x34:
    case 0x35:
    case 0x36:
    case 0x37:
    case 0x38:
    case 0x39:
    case 0x40:
    case 0x41:
    case 0x43:
    case 0x44:
      if (effects) effects->stored(r, v, true);
      break;
    default:
      if (r >= 0x50 && r <= 0x57) {
        nextRegs.mmuSlots[r - 0x50] = v;
        m_.memory.nextSlots[r - 0x50] = v;
      }
  }
}

void NextDevices::nextConfigRegWrite(u8 r, u8 v) {
  if (!isNext()) return;
  nextConfigState& cfg = memory.nextCfg;
  switch (r) {
    case 0x02:
      // Bit 1 is tested before bit 0 and bit 0 before bit 3, so one write makes at most one
      // request: 0x03 asks for reset 2, and 0x09 for reset 1 without an NMI.
      if (v & 2) {
        m_.io.nextResetRequest = 2;
      } else if (v & 1) {
        m_.io.nextResetRequest = 1;
      } else if ((v & 8) && !cfg.active && !m_.memory.bootROMEnabled() && !cfg.scratch.empty() && !mf.active) {
        // StepCPU takes the request before its next instruction. The test of mf.active keeps a
        // second NMI from starting inside the first, which would overwrite the return address kept
        // in 0xC2 and 0xC3.
        mf.request = true;
      }
      if (divMMCDebug && m_.io.nextResetRequest != 0)
        Fprintf(logOut(), "[nextreg] 0x02 <- 0x{:02X} (reset requested: {})\n", v, m_.io.nextResetRequest);
      break;
    case 0x03: {
      // Type 7 enters configuration mode at any time. Types 1 to 4 count just while that mode is
      // active and end it, so a second choice needs a 7 first; 0, 5 and 6 change neither mode nor
      // type.
      const int type = v & 7;
      if (type == 7) {
        cfg.active = true;
      } else if (type >= 1 && type <= 4 && cfg.active) {
        cfg.machineType = type;
        cfg.active = false;
        m_.io.nextConfigLeft = true;
        if (type != 3)
          Fprintf(logOut(),
                  "Next: the firmware chose machine type {}; only type 3 (+3, the Next's own) is modelled, "
                  "continuing as +3\n",
                  type);
      }
      if (divMMCDebug)
        Fprintf(logOut(), "[nextreg] 0x03 <- 0x{:02X} (config mode {}, machine type {})\n", v, cfg.active,
                cfg.machineType);
      break;
    }
    case 0x04: cfg.bank = v & 0x7F; break;
  }
}

std::optional<u8> NextDevices::readPortEarly(u16 port) {
  if (isDMAPort(port)) return dmaPortRead();
  // Port 0x193B reads channel 1. The count is cut to its low 8 bits, so 256 reads as 0.
  if (isCTCPort(port)) return static_cast<u8>(nextInt.ctc[(port >> 8) - 0x18].count & 0xFF);
  // Register 0x08 bit 2: port 0xFF reads the Timex mode back instead of the
  // floating bus.
  if ((port & 0xFF) == 0xFF && (nextRegs.regs[0x08] & 0x04)) return video->timex;
  if (mf.active) return mfPortRead(port);
  return std::nullopt;
}

bool NextDevices::writePortEarly(u16 port, u8 value) {
  // Noted even while the Multiface is inactive, because a type 0 Multiface entered later reads it
  // back through port 0xEF3F.
  if (port == 0xEFF7) mf.lastEFF7 = value;
  if (mf.active) {
    const MultifacePorts p = kMultifacePorts[nextRegs.regs[0x0A] >> 6];
    // Hiding does not page the memory out. It stays until the disable port is read, and from then
    // on the enable port no longer brings it back. The write is not consumed here and goes on to
    // the checks below.
    if ((port & 0xFF) == p.enable || (port & 0xFF) == p.disable) mf.visible = false;
  }
  if (isDMAPort(port)) {
    dmaPortWrite(port, value);
    return true;
  }
  if (isCTCPort(port)) {
    ctcPortWrite((port >> 8) - 0x18, value);
    return true;
  }
  return video->portWrite(port, value);
}

std::optional<u8> NextDevices::mfPortRead(u16 port) {
  const int type = nextRegs.regs[0x0A] >> 6;
  const MultifacePorts p = kMultifacePorts[type];
  const u8 low = port & 0xFF;
  if (low == p.disable) {
    m_.memory.SetMultifacePaged(false);
    // Paging is a side effect of the read; the empty result leaves the value to the caller.
    return std::nullopt;
  }
  if (low != p.enable || !mf.visible) return std::nullopt;
  m_.memory.SetMultifacePaged(true);
  switch (type) {
    case 0:
      switch (port >> 8) {
        case 0x1F: return m_.memory.port1FFD();
        case 0x7F: return m_.memory.nextLegacyBank7FFD;
        case 0xDF: return m_.memory.nextLegacyPortDFFD;
        case 0xEF: return mf.lastEFF7;
        case 0xFE: return static_cast<u8>(m_.io.borderColor & 7);
      }
      return std::nullopt;
    case 1:
    // Bit 3 of the last 0x7FFD value comes back as bit 7, with the other bits set: 0x08 reads as
    // 0xFF and 0x00 as 0x7F.
    case 2: return m_.memory.nextLegacyBank7FFD & 0x08 ? 0xFF : 0x7F;
    default: return std::nullopt;
  }
}

}  // namespace tarvo
