// The copper: a program of WAIT and MOVE words in 2 KB of its own memory,
// run lazily up to a point in time in 28 MHz ticks from the frame start.
#include "app/next/video.hpp"

namespace tarvo {

namespace {
// In C++ the remainder takes the dividend's sign, so a line that the offset pushes below zero is
// folded back: mod(-3, 311) gives 308.
i64 mod(i64 a, i64 n) { return ((a % n) + n) % n; }
}  // namespace

void NextVideo::copperRegWrite(u8 r, u8 v) {
  nextCopper& c = copper;
  switch (r) {
    case 0x60:
      c.mem[c.addr] = v;
      c.addr = (c.addr + 1) & 0x7FF;
      break;
    case 0x61: c.addr = static_cast<u16>((c.addr & 0x700) | v); break;
    case 0x62: {
      c.addr = static_cast<u16>((c.addr & 0xFF) | (v & 7) << 8);
      const int mode = v >> 6;
      if (mode == c.mode) break;
      c.mode = mode;
      if (v & 0x40) c.pc = 0;
      // A MOVE that changes the mode runs inside copperAdvance with busy set, and the clock must
      // then stay at the program's own time, not the beam's.
      if (!c.busy && raster.on) c.clock = beamTicks();
      break;
    }
    case 0x63:
      if (c.addr & 1) {
        c.mem[c.addr - 1] = c.latch;
        c.mem[c.addr] = v;
      } else {
        c.latch = v;
      }
      c.addr = (c.addr + 1) & 0x7FF;
      break;
  }
}

void NextVideo::copperAdvance(i64 target) {
  nextCopper& c = copper;
  if (c.busy || c.clock >= target) return;
  if (c.mode == 0) {
    c.clock = target;
    return;
  }
  if (!m_.io.rasterTiming) return;
  const nextRasterTiming rt = m_.io.rasterTiming();
  const i64 lines = rt.lines, tPerLine = rt.tPerLine, first = rt.firstPixelLine;
  const i64 off = reg(0x64);
  const i64 line0 = mod(first - off, lines);
  c.busy = true;
  while (c.clock < target && c.mode != 0) {
    i64 g = target;
    if (c.mode == 3 && !c.reset) {
      const i64 restart = line0 * tPerLine * 8;
      if (c.clock < restart) {
        // Before the restart the program goes on from where it was, with a WAIT sleeping no
        // further than the restart, so that pc can be set to 0 there.
        g = std::min(restart, target);
      } else {
        c.pc = 0;
        c.reset = true;
      }
    }
    const u16 w = static_cast<u16>(c.mem[2 * c.pc] << 8 | c.mem[2 * c.pc + 1]);
    if (w & 0x8000) {
      const i64 h = (w >> 9) & 0x3F, v = w & 0x1FF;
      // h counts steps of 4 T-states (32 ticks). On a line of 228, h = 56 is 224 and can complete;
      // 57 is 228 and cannot.
      if (v >= lines || h * 8 >= tPerLine * 2) {
        c.clock = g;  // never in this frame
        continue;
      }
      const i64 e = mod(first + v - off, lines);
      const i64 s = h * 32 + tPerLine * e * 8;
      if (c.clock >= tPerLine * (e + 1) * 8 || s >= g) {
        // The line has passed or the position is not due yet. pc stays on the WAIT, so a later
        // pass tries it again.
        c.clock = g;
        continue;
      }
      c.clock = std::max(c.clock, s) + 1;
    } else {
      const u8 r = (w >> 8) & 0x7F;
      if (r == 0) {
        c.clock += 1;
      } else {
        c.clock += 2;
        d_.nextRegWriteDirect(r, static_cast<u8>(w));
      }
    }
    c.pc = (c.pc + 1) & 0x3FF;
  }
  c.busy = false;
}

}  // namespace tarvo
