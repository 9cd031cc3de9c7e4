// The process's audio output: the one shared output context and the output
// device that the front machine's sound engine plays through.
//
// The context (44,100 Hz, mono, float32 little-endian, 512-sample buffer) is
// made on the first Open of any device and kept until the process ends; a
// failed creation is kept too and never retried. Each open device has one
// player pulling 2,048-byte chunks from its engine. The context is suspended
// while no player is open and resumed by the next Open.
//
//   auto device = NewStreamDevice();          // one per process, made at start-up
//   engine->SetDevice(device.get());
//   if (auto r = engine->Initialize(); !r) ... // opens the device
//
// Open and Close may be called from any thread; audioContextLock serialises
// them, the context and the player count. This header includes no SDL header.
#pragma once

#include <memory>

#include "app/sound/audio_engine.hpp"
#include "gfx/audio_stream.hpp"

namespace tarvo {

inline constexpr std::size_t kPlayerBufferBytes = 2'048;

// The output device over the platform's audio stream.
class streamDevice final : public AudioDevice {
 public:
  streamDevice() = default;
  // Closes the player if one is still open.
  ~streamDevice() override;
  streamDevice(const streamDevice&) = delete;
  streamDevice& operator=(const streamDevice&) = delete;

  // Makes the shared context if nobody has tried yet, resumes it when
  // suspended and starts one player pulling from source. A second Open while a
  // player is open does nothing. Fails with the context's creation error (the
  // same error on every call once creation failed), or when resuming fails.
  [[nodiscard]] Result<void> Open(SampleSource source) override;
  // Pauses and drops the player; the last player to go suspends the context.
  // Nothing without an open player.
  void Close() override;

 private:
  std::unique_ptr<gfx::AudioPlayer> player_;  // guarded by audioContextLock
};

// A device with no player open.
[[nodiscard]] std::unique_ptr<streamDevice> NewStreamDevice();

// The shared output as seen now: for diagnostics and tests.
struct StreamOutputStatus {
  bool tried = false;           // creation has been attempted
  bool created = false;         // and a context exists
  int openPlayers = 0;          // players opened by devices and not closed
  bool suspended = false;       // suspended because no player is open
  bool contextRunning = false;  // the platform context is actually running
  int contextPlayers = 0;       // players the platform context holds
};
[[nodiscard]] StreamOutputStatus StreamOutputState();

}  // namespace tarvo
