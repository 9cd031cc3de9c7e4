// The machine's sound holder and the start-up's sound start.
#include "app/sound/audio_wrapper.hpp"

#include <fmt/format.h>

namespace tarvo {

// A null engine is what marks a wrapper as silent: the methods below test the pointer, not
// backend.
AudioWrapper::AudioWrapper(AudioBackend kind)
    : backend(kind), engine(kind == kAudioBackendStream ? NewAudioEngine() : nullptr) {}

std::unique_ptr<AudioWrapper> NewAudioWrapper(AudioBackend kind) { return std::make_unique<AudioWrapper>(kind); }

Result<void> AudioWrapper::Initialize() {
  if (!engine) return {};
  return engine->Initialize();
}

Result<void> AudioWrapper::SetEnabled(bool on) {
  if (!engine) return {};
  return engine->SetEnabled(on);
}

void AudioWrapper::WriteAYRegister(u8 reg, u8 value) {
  if (!engine) return;
  // Exclusive, because GenerateN runs under a shared hold of this lock: a write to register 13,
  // which also restarts the envelope, cannot land in the middle of a batch of samples.
  std::unique_lock lock(engine->ayMutex);
  engine->ay.WriteRegister(reg, value);
}

u8 AudioWrapper::ReadAYRegister(u8 reg) const {
  if (!engine) return 0xFF;
  std::shared_lock lock(engine->ayMutex);
  // The range test guards the index into the 16-entry array.
  return reg > 15 ? 0xFF : engine->ay.Registers()[reg];
}

void AudioWrapper::ResetAY() {
  if (!engine) return;
  std::unique_lock lock(engine->ayMutex);
  engine->ay.Reset();
}

SoundStartReport StartSound(AudioWrapper& sound, bool noAudio) {
  if (noAudio) {
    (void)sound.SetEnabled(false);
    return {"Audio: Disabled", ""};
  }
  // On failure r still holds the error after the switch-off, so console line and notice carry the
  // same text.
  if (auto r = sound.Initialize(); !r) {
    (void)sound.SetEnabled(false);
    return {fmt::format("Warning: Audio initialization failed: {}", r.error()),
            fmt::format("The sound could not be started, so it is off: {}", r.error())};
  }
  return {"Audio: Initialized", ""};
}

}  // namespace tarvo
