// Test helpers for the Next's picture: a Next with its devices, the beam put
// where a test wants it, and palette and memory set-up through the
// registers and ports a program would use.
#pragma once

#include <vector>

#include "app/next/devices_testing.hpp"
#include "app/next/video.hpp"

namespace tarvo {

struct PictureRig : NextRig {
  NextVideo& v = *nx.video;

  // A new frame with the beam at its origin.
  void startFrame() {
    m->io.StartFrame();
    m->frameOrigin = m->cpu.Cycles;
  }
  // The beam t T-states into the frame.
  void at(i64 t) { m->cpu.Cycles = m->frameOrigin + static_cast<u64>(t); }
  // The T-state of h T-states into raster line of video line y.
  static i64 lineT(int y, int h = 0) { return (63 + y) * 228 + h; }
  void endFrame() { nx.rasterFrameEnd(); }
  RGBAImage frame() { return v.NextFrame(nullptr, &m->screen, m->io.borderColor); }

  // Entry index of palette (0-7) set to the RRRGGGBB colour, through 0x43,
  // 0x40 and 0x41; the palette control is left at 0.
  void paletteEntry(int palette, int index, u8 colour) {
    reg(0x43, static_cast<u8>(palette << 4));
    reg(0x40, static_cast<u8>(index));
    reg(0x41, colour);
    reg(0x43, 0);
  }
  // The four bytes of clip window w (0 Layer 2, 1 sprites, 2 ULA, 3 tilemap).
  void clipWindow(int w, u8 x1, u8 x2, u8 y1, u8 y2) {
    reg(0x1C, static_cast<u8>(1 << w));
    for (u8 b : {x1, x2, y1, y2}) reg(static_cast<u8>(0x18 + w), b);
  }
  // A byte of 16 KB bank 5 (offset 0-0x3FFF) through the processor, so the
  // screen shadow follows.
  void bank5(int offset, u8 value) { m->memory.Write(static_cast<u16>(0x4000 + offset), value); }
  // Copper words loaded from address 0 through register 0x63.
  void copperProgram(const std::vector<u16>& words) {
    reg(0x61, 0);
    reg(0x62, 0);
    for (u16 w : words) {
      reg(0x63, static_cast<u8>(w >> 8));
      reg(0x63, static_cast<u8>(w));
    }
  }
  static u16 wait(int line, int h = 0) { return static_cast<u16>(0x8000 | h << 9 | line); }
  static u16 move(u8 r, u8 value) { return static_cast<u16>(r << 8 | value); }
};

}  // namespace tarvo
