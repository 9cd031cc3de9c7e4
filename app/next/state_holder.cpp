// The Next's state holder: the whole machine as the object-graph serializer's
// roots. The machine itself is no record (it holds its devices through
// interfaces and references), so its state is given as the records that hold
// it, always in this order: processor, screen shadow, memory, port decoder,
// the Next's register file, physical memory, configuration mode,
// alternative ROM, interrupts, line interrupt, speed, Multiface, DMA,
// palettes, palette version, sprites, copper, raster, Timex port, the Layer 2
// port's bank offset, the DivMMC with its cards, and the machine's frame
// counters.
#include <memory>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "app/card/divmmc.hpp"
#include "app/card/state_records.hpp"
#include "app/machine/machine.hpp"
#include "app/machine/state_records.hpp"
#include "app/next/devices.hpp"
#include "app/next/state.hpp"
#include "app/next/state_records.hpp"
#include "app/next/video.hpp"
#include "base/assert.hpp"

namespace tarvo {

namespace {

// Calls f with the roots of the Next's state on m, whose Next devices are d.
// A machine without a DivMMC saves and restores the spare one given.
template <class F>
decltype(auto) withRoots(Tarvo& m, NextDevices& d, DivMMC& div, F&& f) {
  NextVideo& v = *d.video;
  return f(&m.cpu, &m.screen, &m.memory, &m.io, &d.nextRegs, &d.memory.nextPhys, &d.memory.nextCfg,
           &d.memory.nextAltROM, &d.nextInt, &d.lineInt, &d.nextSpeed, &d.mf, &d.dma, &v.nextPalette,
           &v.nextPaletteVersion, &v.sprites, &v.copper, &v.raster, &v.timex, &v.layer2AccessOffset, &div,
           &m.cyclesPerFrame, &m.interruptLength, &m.frameOrigin, &m.cycleCount, &m.frameCount);
}

class NextMachineState final : public NextStateStream {
 public:
  explicit NextMachineState(Tarvo& m) : m_(m), policy_(nextStatePolicy()) {}

  // The roots on m: its Next devices, and its DivMMC or the spare one.
  template <class F>
  decltype(auto) roots(Tarvo& m, F&& f) {
    NextDevices* d = NextOf(m);
    TARVO_ASSERT(d && d->video);
    DivMMC* div = DivMMCOf(m);
    if (!div) {
      if (!spareDiv_) spareDiv_ = std::make_unique<DivMMC>(nullptr);
      div = spareDiv_.get();
    }
    return withRoots(m, *d, *div, std::forward<F>(f));
  }

  Result<std::vector<u8>> StateBytes() override {
    std::vector<u8> out;
    auto ok = roots(m_, [&](auto*... r) { return policy_.Encode(out, r...); });
    if (!ok) return Fail(ok.error());
    return out;
  }

  Result<void> Restore(std::span<const u8> stream) override {
    auto ok = roots(m_, [&](auto*... r) { return policy_.Decode(stream, r...); });
    if (!ok && Is(ok.error(), machinestate::ErrLayout)) return ok;
    // Whatever was written, the page table follows the paging it holds, and
    // the compositor prepares afresh.
    m_.memory.RebuildPages();
    if (NextDevices* d = NextOf(m_)) {
      // Older states kept register 0x69's bit 7 apart from port 0x123B's
      // bit 1; it is that bit, the one Layer 2 switch.
      if (u8& r69 = d->nextRegs.regs[0x69]; r69 & 0x80) {
        m_.io.layer2AccessPort |= 0x02;
        r69 &= 0x7F;
      }
      if (d->video) {
        d->video->forgetPrepared();
        d->video->releaseHeldSprites();
      }
    }
    return ok;
  }

  Result<void> Check(std::span<const u8> stream) override {
    auto spare = NewTarvo(kAudioBackendSilent);
    AttachNext(*spare);
    DivMMC spareDiv(nullptr);
    return withRoots(*spare, *NextOf(*spare), spareDiv, [&](auto*... r) { return policy_.Decode(stream, r...); });
  }

  std::string Layout() override {
    const machinestate::Digest d = roots(m_, [&](auto*... r) { return policy_.Fingerprint(r...); });
    std::string hex;
    for (u8 b : d) hex += fmt::format("{:02x}", b);
    return hex;
  }

 private:
  Tarvo& m_;
  machinestate::Policy policy_;
  std::unique_ptr<DivMMC> spareDiv_;
};

}  // namespace

std::unique_ptr<NextStateHolder> newNextStateHolder(Tarvo& m) { return std::make_unique<NextMachineState>(m); }

}  // namespace tarvo
