// The shared output context and the stream device.
#include "app/sound/output/audio_output.hpp"

#include <mutex>
#include <optional>

#include "base/log.hpp"

namespace tarvo {

namespace {

// Process-wide output state; everything here is guarded by audioContextLock.
struct StreamOutput {
  std::mutex audioContextLock;
  std::unique_ptr<gfx::AudioContext> context;
  std::optional<Error> createErr;
  bool tried = false;
  int openPlayers = 0;
  bool suspended = false;
};

StreamOutput& output() {
  static StreamOutput s;
  return s;
}

// The shared context, made on the first call; the first outcome, context or
// error, is the outcome of every call. The caller holds audioContextLock.
Result<gfx::AudioContext*> streamContext(StreamOutput& o) {
  if (!o.tried) {
    o.tried = true;
    auto ctx = gfx::AudioContext::Create(
        {.sampleRate = kAudioSampleRate, .channels = 1, .bufferSamples = kAudioBufferSamples});
    if (ctx) {
      o.context = std::move(*ctx);
    } else {
      o.createErr = ctx.error();
    }
  }
  if (o.createErr) return Fail(*o.createErr);
  return o.context.get();
}

}  // namespace

std::unique_ptr<streamDevice> NewStreamDevice() { return std::make_unique<streamDevice>(); }

streamDevice::~streamDevice() { Close(); }

Result<void> streamDevice::Open(SampleSource source) {
  StreamOutput& o = output();
  std::lock_guard lock(o.audioContextLock);
  if (player_) return {};
  auto ctx = streamContext(o);
  if (!ctx) {
    Logf("Audio: the output could not be created: {}", ctx.error());
    return Fail(ctx.error());
  }
  if (*ctx == nullptr) return Failf("no audio context");
  if (o.suspended) {
    if (auto r = (*ctx)->Resume(); !r) return r;
    o.suspended = false;
  }
  player_ = (*ctx)->NewPlayer(source);
  player_->SetBufferSize(kPlayerBufferBytes);
  player_->Play();
  ++o.openPlayers;
  return {};
}

void streamDevice::Close() {
  StreamOutput& o = output();
  std::lock_guard lock(o.audioContextLock);
  if (!player_) return;
  player_->Pause();
  player_.reset();
  --o.openPlayers;
  if (o.openPlayers == 0 && o.context) {
    // Suspending cannot fail on this platform; a failure would only leave the
    // context playing silence.
    if (o.context->Suspend()) o.suspended = true;
  }
}

StreamOutputStatus StreamOutputState() {
  StreamOutput& o = output();
  std::lock_guard lock(o.audioContextLock);
  StreamOutputStatus s;
  s.tried = o.tried;
  s.created = o.context != nullptr;
  s.openPlayers = o.openPlayers;
  s.suspended = o.suspended;
  if (o.context) {
    s.contextRunning = o.context->Running();
    s.contextPlayers = o.context->PlayerCount();
  }
  return s;
}

}  // namespace tarvo
