// NextPicture: what a screenshot reads of a ZX Spectrum Next's picture. The
// Next's devices implement it; the screenshot functions take one for a Next
// and null for every other model.
//
// The values are read as they stand, on the thread that runs the machine,
// under the machine's lock.
#pragma once

#include <memory>

#include "app/machine/machine.hpp"
#include "app/machine/video.hpp"
#include "base/types.hpp"
#include "pkg/zxn/zxn.hpp"

namespace tarvo {

class NextPicture {
 public:
  virtual ~NextPicture() = default;
  // The stored value of a Next register: 0x15 (bit 7 LoRes on), 0x68 (bit 7
  // ULA output off), 0x6A (LoRes control).
  [[nodiscard]] virtual u8 nextRegister(u8 reg) const = 0;
  // A register's effective value without a raster or copper sync: 0x12
  // (Layer 2 RAM bank) and 0x70 (Layer 2 resolution and palette offset).
  [[nodiscard]] virtual u8 GetNextRegister(u8 reg) const = 0;
  // The Timex screen-mode port 0xFF: bits 2-0 the mode, bits 5-3 the hi-res
  // colours.
  [[nodiscard]] virtual u8 nextTimexPort() const = 0;
  // The Layer 2 access port 0x123B (bit 1: Layer 2 visible, also switched
  // by register 0x69 bit 7).
  [[nodiscard]] virtual u8 layer2Access() const = 0;
  // Entry index (0-255) of palette 0-7: 0 ULA, 1 Layer 2, 2 sprites, 3
  // tilemap, 4-7 the second palette of each.
  [[nodiscard]] virtual zxn::Color333 paletteEntry(int palette, int index) const = 0;
  // Whether the second ULA or Layer 2 palette is the one shown.
  [[nodiscard]] virtual bool displaySecondULA() const = 0;
  [[nodiscard]] virtual bool displaySecondLayer2() const = 0;
  // The byte at offset counted from 8 KB page 10 (16 KB bank 5, the ULA
  // screen) through the Next's page numbering; LoRes is drawn from it.
  [[nodiscard]] virtual u8 bank5(int offset) const = 0;
  // The byte at offset in the 16 KB bank the ULA shows, as its screen modes
  // read it: bank 7 while the shadow screen is shown (port 0x7FFD bit 3 or
  // register 0x69 bit 6), else bank 5.
  [[nodiscard]] virtual u8 shownScreenByte(int offset) const = 0;
  // The finished Next frame with its border area.
  [[nodiscard]] virtual RGBAImage Frame() const = 0;
};

// The picture of the machine's Next devices; null when the machine is not a
// Next or has no devices attached. It reads the machine as it stands and must
// not outlive the machine or its devices.
[[nodiscard]] std::unique_ptr<NextPicture> NextPictureOf(Tarvo& m);

}  // namespace tarvo
