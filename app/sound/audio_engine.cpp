// The sound engine's life cycle (open, tasks, close), the emulation's reports
// and the output's Read. The sample making is in audio_fill.cpp.
#include "app/sound/audio_engine.hpp"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "base/log.hpp"

namespace tarvo {

namespace {

constexpr auto kGenerationTick = std::chrono::nanoseconds(500'000);
constexpr auto kCleanupTick = std::chrono::milliseconds(100);

// Shifting the bits out byte by byte gives the same order on every host: 1.0f, whose bits are
// 0x3F800000, becomes 00 00 80 3F.
void putFloatLE(u8* p, float v) {
  const u32 bits = std::bit_cast<u32>(v);
  p[0] = static_cast<u8>(bits);
  p[1] = static_cast<u8>(bits >> 8);
  p[2] = static_cast<u8>(bits >> 16);
  p[3] = static_cast<u8>(bits >> 24);
}

}  // namespace

bool AudioTraceOn() {
  static const bool on = [] {
    const char* v = std::getenv("TARVO_AUDIO_DEBUG");
    return v != nullptr && *v != '\0';
  }();
  return on;
}

std::unique_ptr<AudioEngine> NewAudioEngine() { return std::make_unique<AudioEngine>(); }

AudioEngine::AudioEngine() : outputLP(NewLowpassBiquad(kAudioSampleRate, 14'000, 0.707)), trace_(AudioTraceOn()) {
  speakerHistory.reserve(kHistoryLimit);
}

AudioEngine::~AudioEngine() {
  // Only a running engine holds the device open; one that was closed (or never
  // opened) leaves the device alone, which may be another engine's by now.
  const bool wasRunning = running.load();
  // stopTasks clears running, which is why its value was copied first. The tasks are joined here,
  // before the members they use are destroyed.
  stopTasks();
  if (AudioDevice* d = device.load(); d != nullptr && wasRunning) d->Close();
}

Result<void> AudioEngine::Initialize() {
  AudioDevice* d = device.load();
  if (!enabled.load() || d == nullptr) return {};
  // Opening again while running would start a second pair of tasks.
  if (running.load()) return {};
  // The device may pull as soon as it is open; Read answers with silence until running is set
  // below.
  if (auto r = d->Open(SampleSource::Member<&AudioEngine::Read>(this)); !r) {
    enabled.store(false);
    return r;
  }
  {
    // A task that ended on its running check leaves its stop message behind;
    // the new tasks must not take it for theirs.
    std::lock_guard lock(stopMu_);
    stopChan = 0;
  }
  // Set before the threads start: each loop tests running first and would end at once on false.
  running.store(true);
  generation_ = std::thread(&AudioEngine::audioGenerationLoop, this);
  cleanup_ = std::thread(&AudioEngine::historyCleanupLoop, this);
  Logf("Audio: started (rate {}, buffer {}, 1 channel, master volume {:.2f})", kAudioSampleRate, kAudioBufferSamples,
       masterVolume.load());
  return {};
}

void AudioEngine::stopTasks() {
  // The exchange lets just one call post the messages, so a second stop, or one before any start,
  // goes straight to the joins.
  if (running.exchange(false)) {
    {
      std::lock_guard lock(stopMu_);
      // One message for each task, posted under the lock so that a task between its test and its
      // sleep cannot miss the wake-up.
      stopChan = 2;
    }
    stopCv_.notify_all();
  }
  // Joining takes the place of waiting a while for the tasks to notice.
  if (generation_.joinable()) generation_.join();
  if (cleanup_.joinable()) cleanup_.join();
}

void AudioEngine::Close() {
  if (!enabled.load()) return;
  stopTasks();
  if (AudioDevice* d = device.load()) d->Close();
}

Result<void> AudioEngine::SetEnabled(bool on) {
  if (on == enabled.load()) return {};
  if (on) {
    // Initialize returns at once on an engine that is off, so the flag goes first; a failed open
    // clears it again.
    enabled.store(true);
    return Initialize();
  }
  // Stopping needs the other order: Close does nothing once enabled is false, and the tasks would
  // run on.
  Close();
  enabled.store(false);
  return {};
}

void AudioEngine::UpdateSpeaker(u8 state, u64 cycle) {
  if (!enabled.load() || device.load() == nullptr) return;
  bool truncated = false;
  {
    std::unique_lock lock(historyMutex);
    if (state == speakerState) return;
    speakerState = state;
    speakerHistory.push_back({cycle, state});
    if (speakerHistory.size() > kHistoryLimit) {
      // The 10,001st entry drops the oldest 5,000 and leaves 5,001. Cutting half at a time keeps
      // this costly shift rare.
      speakerHistory.erase(speakerHistory.begin(), speakerHistory.begin() + kHistoryLimit / 2);
      truncated = true;
    }
  }
  if (truncated && trace_) Logf("WARNING: Truncating speaker history at cycle {}", cycle);
}

void AudioEngine::UpdateCPUCycle(u64 cycle) {
  if (!enabled.load() || device.load() == nullptr) return;
  u64 old;
  {
    std::unique_lock lock(cycleMutex);
    old = currentCPUCycle;
    currentCPUCycle = cycle;
  }
  if (cycle == 0) {
    std::lock_guard lock(ringMutex);
    lastProcessCycle = 0;
    needLead_ = true;
  }
  if (trace_ && old != 0) {
    // Tested before the subtraction, which is unsigned: from 1000 to 900 it would wrap to a huge
    // jump.
    if (cycle < old) {
      Logf("WARNING: CPU cycles went backwards! {} -> {}", old, cycle);
    } else if (cycle - old > kCPUCyclesPerSecond) {
      Logf("WARNING: Large CPU cycle jump! {} -> {} (delta={})", old, cycle, cycle - old);
    }
  }
}

Result<std::size_t> AudioEngine::Read(std::span<u8> buf) {
  const std::size_t wanted = buf.size() / 4;
  if (!enabled.load() || !running.load()) {
    std::memset(buf.data(), 0, buf.size());
    return buf.size();
  }
  const float master = masterVolume.load();
  std::lock_guard lock(ringMutex);
  // Equal positions mean empty, so the ring holds at most 16,383 samples. The unsigned difference
  // stays right across the wrap because the size is a power of two: write 10, read 16,380 gives
  // 14.
  const std::size_t have = (ringWritePos - ringReadPos) % kRingSize;
  const std::size_t take = std::min(have, wanted);
  for (std::size_t i = 0; i < wanted; ++i) {
    float v = 0;
    if (i < take) {
      v = ringBuffer[ringReadPos] * master;
      ringReadPos = (ringReadPos + 1) % kRingSize;
    }
    putFloatLE(buf.data() + 4 * i, std::clamp(v, -1.0f, 1.0f));
  }
  // Up to three bytes remain when the size is no multiple of four: 10 bytes take two samples and
  // two zero bytes.
  std::memset(buf.data() + 4 * wanted, 0, buf.size() - 4 * wanted);
  return buf.size();
}

AudioVolumes AudioEngine::Volumes() const { return {masterVolume.load(), beeperVolume.load(), ayVolume.load()}; }

void AudioEngine::SetVolumes(const AudioVolumes& v) {
  masterVolume.store(v.masterVolume);
  beeperVolume.store(v.beeperVolume);
  ayVolume.store(v.ayVolume);
}

bool AudioEngine::waitStop(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(stopMu_);
  // The condition is tested before sleeping and again at the deadline, so a message posted early
  // is still taken. Taking one leaves the other for the second task.
  if (!stopCv_.wait_until(lock, deadline, [this] { return stopChan > 0; })) return false;
  --stopChan;
  return true;
}

void AudioEngine::audioGenerationLoop() {
  Logf("Audio: generation task started");
  auto next = std::chrono::steady_clock::now() + kGenerationTick;
  while (running.load()) {
    if (waitStop(next)) {
      Logf("Audio: generation task stopping");
      return;
    }
    // A ticker drops the ticks a slow receiver missed.
    next = std::max(next + kGenerationTick, std::chrono::steady_clock::now());
    fillRingBuffer();
  }
}

void AudioEngine::historyCleanupLoop() {
  Logf("Audio: history cleanup task started");
  auto next = std::chrono::steady_clock::now() + kCleanupTick;
  while (running.load()) {
    if (waitStop(next)) {
      Logf("Audio: history cleanup task stopping");
      return;
    }
    // Woken at 350 ms for a tick due at 100 ms, the task is next due at 350, not 200: one prompt
    // pass instead of a burst.
    next = std::max(next + kCleanupTick, std::chrono::steady_clock::now());
    cleanHistory();
  }
}

// Drops the speaker changes more than one second older than the CPU.
void AudioEngine::cleanHistory() {
  u64 now;
  {
    std::shared_lock lock(cycleMutex);
    now = currentCPUCycle;
  }
  // Also keeps the unsigned subtraction below from wrapping during the first second.
  if (now <= kCPUCyclesPerSecond) return;
  const u64 keepFrom = now - kCPUCyclesPerSecond;
  std::unique_lock lock(historyMutex);
  // The list is in order of report, not of cycle: after a reset larger counts can stand before
  // smaller ones. Only the run before the first recent entry goes.
  auto it = std::find_if(speakerHistory.begin(), speakerHistory.end(),
                         [keepFrom](const SpeakerChange& c) { return c.Cycle >= keepFrom; });
  if (it == speakerHistory.end()) return;
  speakerHistory.erase(speakerHistory.begin(), it);
}

}  // namespace tarvo
