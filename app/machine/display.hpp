// Display: where a machine's picture goes. The machine in front draws through
// the window's display; every other machine holds a nullDisplay, which keeps
// the frame's border data and draws nothing.
//
// A display borrows what it is given (screen, port decoder, sound holder,
// renderer, border changes); the machine that hands them over outlives its
// use of the display.
#pragma once

#include <span>
#include <vector>

#include "app/machine/ports.hpp"
#include "app/machine/screen.hpp"
#include "app/machine/video.hpp"
#include "base/types.hpp"

namespace tarvo {

class SpectrumMemory;
class AudioWrapper;

class Display {
 public:
  virtual ~Display() = default;
  // Draws one whole window frame of the machine.
  virtual void Render(bool paused, SpectrumMemory& memory, SpectrumScreen& screen, SpectrumIO& io) = 0;
  virtual void SetAudioManager(AudioWrapper* audio) = 0;
  // The border changes of the frame just run, and where the model's beam was
  // when; the list is read until the next call replaces it.
  virtual void SetBorderChanges(std::span<const BorderChange> changes, u64 frameOrigin, i64 cyclesPerFrame,
                                BeamTiming beam) = 0;
  virtual void SetSpectrumIO(SpectrumIO* io) = 0;
  virtual void SetVideoRenderer(VideoRenderer* renderer) = 0;
  // Advances the window-size animation, if any.
  virtual void UpdateWindowSize() = 0;
};

// A display that can also draw a stopped machine's blank frame.
class BlankRenderer {
 public:
  virtual ~BlankRenderer() = default;
  virtual void RenderBlank() = 0;
};

// A display that keeps textures made from a Next's state; they are dropped
// after a Next is restored from a snapshot.
class NextRestoreAware {
 public:
  virtual ~NextRestoreAware() = default;
  virtual void afterNextRestore() = 0;
};

// The display of a machine that is not in front.
class nullDisplay final : public Display {
 public:
  explicit nullDisplay(SpectrumScreen* screen) : screen(screen) {}

  void Render(bool, SpectrumMemory&, SpectrumScreen&, SpectrumIO&) override {}
  void SetAudioManager(AudioWrapper*) override {}
  void SetBorderChanges(std::span<const BorderChange> changes, u64 origin, i64 cycles, BeamTiming b) override {
    borderChanges = changes;
    frameOrigin = origin;
    cyclesPerFrame = cycles;
    beam = b;
    if (!changes.empty()) borderColor = changes.back().Color;
  }
  void SetSpectrumIO(SpectrumIO*) override {}
  void SetVideoRenderer(VideoRenderer*) override {}
  void UpdateWindowSize() override {}

  SpectrumScreen* screen = nullptr;
  u8 borderColor = 0;
  std::span<const BorderChange> borderChanges;
  u64 frameOrigin = 0;
  i64 cyclesPerFrame = 0;
  BeamTiming beam;
};

}  // namespace tarvo
