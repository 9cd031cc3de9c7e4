// AudioWrapper: a machine's sound holder. It owns the machine's sound engine
// (with its AY chip) and gives the port decoder and the reset code their
// access to the AY registers, each under the engine's AY lock.
//
//   auto sound = NewAudioWrapper(kAudioBackendStream);
//   sound->WriteAYRegister(7, 0x3E);            // port 0xBFFD with register 7 selected
//   u8 v = sound->ReadAYRegister(7);            // port 0xFFFD
//   if (AudioEngine* e = sound->Engine()) e->UpdateSpeaker(1, cycles);
//
// The AY operations are called on the emulation thread; Initialize and
// SetEnabled on the window thread.
#pragma once

#include <memory>
#include <string>

#include "app/sound/audio_engine.hpp"

namespace tarvo {

// The kind of a machine's sound: 0 the audio-stream output (the only kind
// the program makes), 1 silent.
using AudioBackend = int;
inline constexpr AudioBackend kAudioBackendStream = 0;
inline constexpr AudioBackend kAudioBackendSilent = 1;

class AudioWrapper {
 public:
  // Makes the engine for the audio-stream kind; any other kind is silent.
  explicit AudioWrapper(AudioBackend kind);

  [[nodiscard]] AudioBackend Backend() const { return backend; }
  // The engine, or null for a silent wrapper. Lives as long as the wrapper.
  [[nodiscard]] AudioEngine* Engine() const { return engine.get(); }

  // The engine's Initialize; no error without an engine.
  [[nodiscard]] Result<void> Initialize();
  // The engine's SetEnabled (its Initialize error when switching on); nothing
  // without an engine.
  [[nodiscard]] Result<void> SetEnabled(bool on);

  // Writes an AY register (0-15; others ignored); nothing without an engine.
  void WriteAYRegister(u8 reg, u8 value);
  // The stored value of AY register reg; 0xFF for reg above 15 or without an
  // engine.
  [[nodiscard]] u8 ReadAYRegister(u8 reg) const;
  // Resets the AY chip; nothing without an engine.
  void ResetAY();

 private:
  AudioBackend backend;
  std::unique_ptr<AudioEngine> engine;
};

[[nodiscard]] std::unique_ptr<AudioWrapper> NewAudioWrapper(AudioBackend kind);

// What starting the first machine's sound tells the user: a line for the
// console and, when the sound could not be started, a notice for the window
// (empty otherwise).
struct SoundStartReport {
  std::string line;
  std::string notice;
};

// Starts the first machine's sound at start-up: with noAudio switches it off
// ("Audio: Disabled"); otherwise initializes it ("Audio: Initialized"), and on
// an error switches it off and reports "Warning: Audio initialization failed:
// <error>" with the notice "The sound could not be started, so it is off:
// <error>". The program goes on silently in every case.
[[nodiscard]] SoundStartReport StartSound(AudioWrapper& sound, bool noAudio);

}  // namespace tarvo
