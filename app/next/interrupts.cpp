// The Next's interrupt controller (registers 0xC0, 0xC4, 0xC5, 0xC8, 0xC9),
// its four CTC timer channels, the raster line interrupt and the video line.
#include "app/next/devices.hpp"

namespace tarvo {

namespace {
// Remainder that lands in 0 to n - 1 for a negative a too, where % alone would stay below zero:
// modulo(-1, 311) is 310.
i64 modulo(i64 a, i64 n) { return ((a % n) + n) % n; }
}  // namespace

// Carries out a write's side effects and returns the byte to keep for the register.
u8 NextDevices::nextIntRegWrite(u8 r, u8 v) {
  auto& regs = nextRegs.regs;
  switch (r) {
    case 0xC0:
      nextInt.hw = v & 1;
      // Leaving hardware mode drops the waiting requests, so they can't surface as vectors when
      // the mode comes back.
      if (!nextInt.hw) nextInt.pending = 0;
      return v;
    case 0xC4:
      // Bit 1 enables the line interrupt; bit 0 enables the ULA's.
      regs[0x22] = static_cast<u8>((regs[0x22] & ~6) | (v & 2) | (v & 1 ? 0 : 4));
      // Register number 0 overrides nothing, so the line is worked out again from the stored
      // registers; 0x22 has to be updated first.
      nextLineIntSet(0, 0);
      // Only bit 7 is kept here, because nextIntRegRead rebuilds bits 0 and 1 from register 0x22.
      return v & 0x80;
    case 0xC8:
    // Ones clear status bits: 0x02 written over 0x03 leaves 0x01. Pending requests are untouched
    // and still read as set.
    case 0xC9: return regs[r] & ~v;
    default: return v;
  }
}

u8 NextDevices::nextIntRegRead(u8 r) {
  const auto& regs = nextRegs.regs;
  switch (r) {
    case 0xC4: return static_cast<u8>((regs[0x22] & 2) | (regs[0xC4] & 0x80) | (regs[0x22] & 4 ? 0 : 1));
    case 0xC8:
      return static_cast<u8>(regs[0xC8] | (nextInt.pending & (1 << kIntLine) ? 2 : 0) |
                             (nextInt.pending & (1 << kIntULA) ? 1 : 0));
    case 0xC9: return static_cast<u8>(regs[0xC9] | ((nextInt.pending >> kIntCTC0) & 0x0F));
    default: return regs[r];
  }
}

// Records the status bit even for a disabled source. True means that hardware mode has charge of
// the interrupt, even if the source is disabled and nothing becomes pending; on false the caller
// raises it by other means, as lineInterrupt does.
bool NextDevices::nextIntRaise(int s) {
  if (!isNext()) return false;
  auto& regs = nextRegs.regs;
  bool enabled;
  if (s == kIntLine) {
    regs[0xC8] |= 2;
    enabled = regs[0x22] & 2;
  } else if (s == kIntULA) {
    regs[0xC8] |= 1;
    enabled = !(regs[0x22] & 4);
  } else {
    const int n = s - kIntCTC0;
    regs[0xC9] |= static_cast<u8>(1 << n);
    enabled = ((regs[0xC5] >> n) & 1) || (nextInt.ctc[n].control & 0x80);
  }
  if (!nextInt.hw) return false;
  if (enabled) nextInt.pending |= static_cast<u16>(1 << s);
  return true;
}

// Takes the lowest-numbered pending source and clears its request, so a fetch consumes it. With
// 0xC0 holding 0xA1, source 3 gives 0xA0 | 6 = 0xA6.
std::optional<u8> NextDevices::interruptVector() {
  if (!nextInt.hw) return std::nullopt;
  const u8 base = nextRegs.regs[0xC0] & 0xE0;
  for (int s = 0; s < 16; s++) {
    if (nextInt.pending & (1 << s)) {
      nextInt.pending &= static_cast<u16>(~(1 << s));
      return static_cast<u8>(base | 2 * s);
    }
  }
  return static_cast<u8>(base | 0x16);
}

// After a control word with bit 2 set, the next byte is the time constant whatever its bits, and 0
// counts as 256. Only that constant starts a channel, so one stopped by bit 1 needs a new constant
// to run again.
void NextDevices::ctcPortWrite(int n, u8 v) {
  ctcChannel& c = nextInt.ctc[n];
  if (c.wantTC) {
    c.tc = v ? v : 256;
    c.count = c.tc;
    c.pre = 0;
    c.running = true;
    c.wantTC = false;
  } else if (v & 1) {
    c.control = v;
    if (v & 2) c.running = false;
    c.wantTC = v & 4;
  }
  // Counter channels don't set the flag: they move only when the channel before them reaches zero.
  nextInt.ctcOn = false;
  for (const ctcChannel& ch : nextInt.ctc)
    if (ch.running && !(ch.control & 0x40)) nextInt.ctcOn = true;
}

void NextDevices::ctcTick(i64 ticks) {
  for (int n = 0; n < 4; n++) {
    ctcChannel& c = nextInt.ctc[n];
    if (!c.running || (c.control & 0x40)) continue;
    c.pre += ticks;
    const i64 prescale = c.control & 0x20 ? 256 : 16;
    while (c.pre >= prescale && c.running) {
      ctcStep(n, 0);
      // The remainder below one prescaler period stays in pre, so the rate doesn't depend on how
      // the ticks are split between calls.
      c.pre -= prescale;
    }
  }
}

// A channel's zero count reloads it, raises its interrupt and clocks the next
// channel when that one counts (control bit 6) and runs; channel 3 feeds 0.
void NextDevices::ctcStep(int n, int depth) {
  ctcChannel& c = nextInt.ctc[n];
  if (--c.count > 0) return;
  c.count = c.tc;
  nextIntRaise(kIntCTC0 + n);
  const int next = (n + 1) & 3;
  const ctcChannel& d = nextInt.ctc[next];
  // Channel 3 leads back to 0, so the depth limit bounds the recursion however the four are set
  // up.
  if (depth < 4 && d.running && (d.control & 0x40)) ctcStep(next, depth + 1);
}

// Works out where the line interrupt falls, with v standing in for the stored value of register r.
void NextDevices::nextLineIntSet(u8 r, u8 v) {
  const auto& regs = nextRegs.regs;
  const u8 r22 = r == 0x22 ? v : regs[0x22];
  const u8 r23 = r == 0x23 ? v : regs[0x23];
  const u8 r64 = r == 0x64 ? v : regs[0x64];
  if (!isNext() || !m_.io.rasterTiming) {
    lineInt.on = lineOn = false;
    return;
  }
  const nextRasterTiming rt = m_.io.rasterTiming();
  const i64 line = ((r22 & 1) << 8) | r23;
  if (!(r22 & 2) || line >= rt.lines) {
    lineInt.on = lineOn = false;
    return;
  }
  // It fires 128 T-states into the raster line before the one asked for.
  const i64 raster = modulo(rt.firstPixelLine + line - r64, rt.lines);
  lineInt.at = rt.tPerLine * modulo(raster - 1, rt.lines) + 128;
  lineInt.on = lineOn = true;
  // A point the beam has already passed counts as raised, so it waits for the next frame.
  lineInt.raised = rt.t >= lineInt.at;
}

void NextDevices::nextLineIntFrameStart() {
  if (lineInt.on || isNext()) nextLineIntSet(0, 0);
  // This must follow nextLineIntSet, which may have just set the flag from the current time.
  lineInt.raised = false;
  lineInt.until = 0;
}

u8 NextDevices::nextLineIntRegRead() {
  const i64 t = m_.io.rasterTiming ? m_.io.rasterTiming().t : 0;
  return static_cast<u8>((nextRegs.regs[0x22] & 7) | (t < 32 ? 0x80 : 0));
}

void NextDevices::lineInterrupt(i64 t) {
  if (lineInt.raised) {
    if (lineInt.until != 0 && t >= lineInt.until) {
      lineInt.until = 0;
      const SpectrumIO& io = m_.io;
      // The AMX mouse shares the INT line, so it stays up while the mouse still has an interrupt
      // to deliver.
      const bool amxHolds = io.mouseMode == MouseMode::AMX && (io.amxVectorPending || !io.amxIntQueue.empty());
      if (!amxHolds) m_.cpu.INT = false;
    }
    return;
  }
  if (t < lineInt.at) return;
  lineInt.raised = true;
  // When the controller takes it, INT is left alone and until stays 0, so there is no pulse to end
  // later.
  if (nextIntRaise(kIntLine)) return;
  m_.cpu.INT = true;
  lineInt.until = t + m_.interruptLength;
}

i64 NextDevices::nextVideoLine() {
  if (!m_.io.rasterTiming) return 0;
  const nextRasterTiming rt = m_.io.rasterTiming();
  return modulo((rt.t / rt.tPerLine) % rt.lines + nextRegs.regs[0x64] - rt.firstPixelLine, rt.lines);
}

}  // namespace tarvo
