// The host's audio output stream, over SDL2's audio devices.
//
// An AudioContext is one opened output device that plays 32-bit float samples
// (little-endian) at a fixed rate and channel count. Players attached to it pull
// samples from a SampleSource on SDL's audio thread; the context mixes every
// playing player into its output. Suspending the context pauses the device.
//
//   auto ctx = gfx::AudioContext::Create({.sampleRate = 44100, .channels = 1, .bufferSamples = 512});
//   if (!ctx) report(ctx.error());
//   auto player = (*ctx)->NewPlayer(source);   // source: Result<size_t>(std::span<u8>)
//   player->SetBufferSize(2048);
//   player->Play();
//
// The SDL driver is the one SDL picks (SDL_AUDIODRIVER names one: "dummy" opens
// like a device without sound, "disk" writes the raw samples to the file named
// by SDL_DISKAUDIOFILE). This header includes no SDL header.
//
// Threading: create, suspend, resume, make and drop players from any one thread
// at a time (callers serialise them). A SampleSource is called on SDL's audio
// thread and must be safe to call from there while its player plays. Players
// must be destroyed before their context.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "base/callback.hpp"
#include "base/error.hpp"
#include "base/types.hpp"

namespace gfx {

// Fills the given bytes with little-endian float32 samples; returns how many
// bytes it filled (the rest are played as silence) or an error (the whole
// buffer is played as silence).
using SampleSource = tarvo::Callback<tarvo::Result<std::size_t>(std::span<u8>)>;

struct AudioFormat {
  int sampleRate = 44100;
  int channels = 1;
  int bufferSamples = 512;  // the device's output buffer, in sample frames
};

class AudioPlayer;

class AudioContext {
 public:
  // Opens the default output device with float32 little-endian samples in the
  // given format and starts it (SDL's open is synchronous, so the context is
  // ready on return). Fails when SDL's audio cannot start or no device opens;
  // the error carries SDL's reason.
  [[nodiscard]] static tarvo::Result<std::unique_ptr<AudioContext>> Create(const AudioFormat& format);
  ~AudioContext();
  AudioContext(const AudioContext&) = delete;
  AudioContext& operator=(const AudioContext&) = delete;

  // Pauses the device: no source is pulled until Resume. Never fails on SDL2,
  // the Result keeps the platform contract.
  [[nodiscard]] tarvo::Result<void> Suspend();
  // Restarts a suspended device; fails when the device has been lost.
  [[nodiscard]] tarvo::Result<void> Resume();
  // Whether the device is running (not suspended).
  [[nodiscard]] bool Running() const;

  // A new player, paused, pulling from source in chunks of 2,048 bytes until
  // SetBufferSize changes that.
  [[nodiscard]] std::unique_ptr<AudioPlayer> NewPlayer(SampleSource source);
  // How many players exist on this context.
  [[nodiscard]] int PlayerCount() const;

  // The format the device was opened with.
  [[nodiscard]] const AudioFormat& Format() const { return format_; }

 private:
  friend class AudioPlayer;
  AudioContext(u32 device, const AudioFormat& format) : device_(device), format_(format) {}
  static void mixCallback(void* ctx, u8* stream, int len);
  void mix(std::span<u8> out);

  u32 device_;
  AudioFormat format_;
  std::vector<AudioPlayer*> players_;  // guarded by SDL's device lock
};

class AudioPlayer {
 public:
  ~AudioPlayer();
  AudioPlayer(const AudioPlayer&) = delete;
  AudioPlayer& operator=(const AudioPlayer&) = delete;

  // The size in bytes of each pull from the source (rounded down to whole
  // float samples, at least one sample). Drops samples already buffered.
  void SetBufferSize(std::size_t bytes);
  // Starts or pauses pulling. A paused player contributes silence.
  void Play();
  void Pause();
  [[nodiscard]] bool Playing() const;

 private:
  friend class AudioContext;
  AudioPlayer(AudioContext& ctx, SampleSource source);
  // Adds this player's next samples to out (float32 samples); audio thread.
  void mixInto(std::span<float> out);

  AudioContext& ctx_;
  SampleSource source_;
  std::vector<u8> buffer_;  // the chunk last pulled from the source
  std::size_t have_ = 0;    // bytes of buffer_ holding samples not yet played
  std::size_t next_ = 0;    // offset of the next unplayed byte
  bool playing_ = false;    // guarded by SDL's device lock
};

}  // namespace gfx
