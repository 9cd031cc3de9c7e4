// The output stream over SDL2: one opened audio device per context, its
// callback mixing the playing players.
#include "gfx/audio_stream.hpp"

#include <algorithm>
#include <cstring>

#include <SDL.h>

namespace gfx {

namespace {

constexpr std::size_t kDefaultPlayerBuffer = 2048;

tarvo::Error sdlError(const char* what) { return tarvo::Wrap(what, tarvo::Error(SDL_GetError())); }

// Holds SDL's device lock for a scope: the callback runs under the same lock,
// so player lists and flags changed here are never seen half-changed.
class DeviceLock {
 public:
  explicit DeviceLock(u32 dev) : dev_(dev) { SDL_LockAudioDevice(dev_); }
  ~DeviceLock() { SDL_UnlockAudioDevice(dev_); }
  DeviceLock(const DeviceLock&) = delete;
  DeviceLock& operator=(const DeviceLock&) = delete;

 private:
  u32 dev_;
};

}  // namespace

tarvo::Result<std::unique_ptr<AudioContext>> AudioContext::Create(const AudioFormat& format) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return tarvo::Fail(sdlError("starting the audio system"));

  // The context is made first so that the callback has its address; the
  // device is opened paused and started once the context holds it.
  std::unique_ptr<AudioContext> ctx(new AudioContext(0, format));
  SDL_AudioSpec want{};
  want.freq = format.sampleRate;
  want.format = AUDIO_F32LSB;
  want.channels = static_cast<Uint8>(format.channels);
  want.samples = static_cast<Uint16>(format.bufferSamples);
  want.callback = &AudioContext::mixCallback;
  want.userdata = ctx.get();
  SDL_AudioSpec have{};
  const SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (dev == 0) {
    tarvo::Error err = sdlError("opening the audio device");
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return tarvo::Fail(std::move(err));
  }
  ctx->device_ = dev;
  SDL_PauseAudioDevice(dev, 0);
  return ctx;
}

AudioContext::~AudioContext() {
  if (device_ == 0) return;
  SDL_CloseAudioDevice(device_);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

tarvo::Result<void> AudioContext::Suspend() {
  SDL_PauseAudioDevice(device_, 1);
  return {};
}

tarvo::Result<void> AudioContext::Resume() {
  if (SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED) {
    return tarvo::Failf("resuming the audio device: the device is lost");
  }
  SDL_PauseAudioDevice(device_, 0);
  return {};
}

bool AudioContext::Running() const { return SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_PLAYING; }

std::unique_ptr<AudioPlayer> AudioContext::NewPlayer(SampleSource source) {
  std::unique_ptr<AudioPlayer> p(new AudioPlayer(*this, source));
  DeviceLock lock(device_);
  players_.push_back(p.get());
  return p;
}

int AudioContext::PlayerCount() const {
  DeviceLock lock(device_);
  return static_cast<int>(players_.size());
}

void AudioContext::mixCallback(void* ctx, u8* stream, int len) {
  static_cast<AudioContext*>(ctx)->mix(std::span<u8>(stream, static_cast<std::size_t>(len)));
}

// Runs on SDL's audio thread with the device lock held.
void AudioContext::mix(std::span<u8> out) {
  std::vector<float> acc(out.size() / sizeof(float), 0.0f);
  for (AudioPlayer* p : players_) {
    if (p->playing_) p->mixInto(acc);
  }
  std::memset(out.data(), 0, out.size());
  // The device format is float32 little-endian, the host's own order on
  // every platform SDL2 builds this for; copy the floats as they are.
  std::memcpy(out.data(), acc.data(), acc.size() * sizeof(float));
}

AudioPlayer::AudioPlayer(AudioContext& ctx, SampleSource source)
    : ctx_(ctx), source_(source), buffer_(kDefaultPlayerBuffer) {}

AudioPlayer::~AudioPlayer() {
  DeviceLock lock(ctx_.device_);
  auto& ps = ctx_.players_;
  ps.erase(std::remove(ps.begin(), ps.end(), this), ps.end());
}

void AudioPlayer::SetBufferSize(std::size_t bytes) {
  bytes = std::max(bytes - bytes % sizeof(float), sizeof(float));
  DeviceLock lock(ctx_.device_);
  buffer_.assign(bytes, 0);
  have_ = next_ = 0;
}

void AudioPlayer::Play() {
  DeviceLock lock(ctx_.device_);
  playing_ = true;
}

void AudioPlayer::Pause() {
  DeviceLock lock(ctx_.device_);
  playing_ = false;
}

bool AudioPlayer::Playing() const {
  DeviceLock lock(ctx_.device_);
  return playing_;
}

void AudioPlayer::mixInto(std::span<float> out) {
  std::size_t i = 0;
  while (i < out.size()) {
    if (next_ >= have_) {
      // Pull the next chunk; a short or failed read leaves silence.
      auto got = source_(std::span<u8>(buffer_));
      have_ = got ? std::min(*got, buffer_.size()) : 0;
      have_ -= have_ % sizeof(float);
      if (have_ < buffer_.size()) std::memset(buffer_.data() + have_, 0, buffer_.size() - have_);
      have_ = buffer_.size();
      next_ = 0;
    }
    float v;
    std::memcpy(&v, buffer_.data() + next_, sizeof v);
    out[i++] += v;
    next_ += sizeof(float);
  }
}

}  // namespace gfx
