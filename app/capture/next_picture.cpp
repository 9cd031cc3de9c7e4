// The Next's picture as a screenshot reads it, served by its devices.
#include "app/capture/next_picture.hpp"

#include "app/next/devices.hpp"
#include "app/next/video.hpp"

namespace tarvo {
namespace {

// Answers a screenshot's reads straight from the machine and its Next devices. It holds references
// and no copies, so each call gives the state of that moment and both objects must outlive it.
// NextPictureOf creates it only for a Next with devices and a video part, which is why the methods
// use video without a check.
class DevicesPicture final : public NextPicture {
 public:
  DevicesPicture(Tarvo& m, NextDevices& d) : m_(m), d_(d) {}

  u8 nextRegister(u8 reg) const override { return d_.nextRegs.regs[reg]; }
  u8 GetNextRegister(u8 reg) const override { return d_.GetNextRegister(reg); }
  u8 nextTimexPort() const override { return d_.video->timex; }
  u8 layer2Access() const override { return m_.io.layer2AccessPort; }
  zxn::Color333 paletteEntry(int palette, int index) const override {
    // The masks wrap numbers out of range instead of reading past the tables: palette 9 reads
    // palette 1, index 256 entry 0.
    const RGB9 c = d_.video->nextPalette.palettes[palette & 7][index & 0xFF];
    return {c.r, c.g, c.b};
  }
  bool displaySecondULA() const override { return d_.video->nextPalette.displaySecondULA; }
  bool displaySecondLayer2() const override { return d_.video->nextPalette.displaySecondLayer2; }
  u8 bank5(int offset) const override { return d_.video->bank5(offset); }
  u8 shownScreenByte(int offset) const override { return d_.video->shownScreenByte(offset); }
  RGBAImage Frame() const override { return d_.video->NextFrame(m_.videoRenderer, &m_.screen, m_.io.borderColor); }

 private:
  Tarvo& m_;
  NextDevices& d_;
};

}  // namespace

std::unique_ptr<NextPicture> NextPictureOf(Tarvo& m) {
  NextDevices* d = NextOf(m);
  if (d == nullptr || !m.memory.isNext() || !d->video) return nullptr;
  return std::make_unique<DevicesPicture>(m, *d);
}

}  // namespace tarvo
