// The sound engine: one machine's beeper and AY chip turned into 32-bit float
// samples at 44,100 Hz, mono.
//
// The emulation never makes samples. It reports speaker level changes with
// their CPU cycle (UpdateSpeaker) and how far the CPU has got (UpdateCPUCycle).
// Two background tasks turn those reports into samples: the generation task
// every 0.5 ms fills a 16K ring, the cleanup task every 100 ms drops speaker
// changes older than one second. The output device pulls the ring through Read.
// Emulated time is 3,500,000 T-states a second on every model.
//
//   auto engine = NewAudioEngine();
//   engine->SetDevice(&device);                // the process's one output device
//   if (auto r = engine->Initialize(); !r) warn(r.error());
//   engine->UpdateSpeaker(1, cpu.Cycles());   // port 0xFE bit 4 changed
//   engine->UpdateCPUCycle(cpu.Cycles());     // every 500 T-states or so
//   engine->Close();                          // the machine leaves the front
//
// Only an enabled engine with a device records reports or runs its tasks.
//
// Threading and locks (the ring lock is the outer lock; the history and AY
// locks are taken inside it, one at a time; the cycle lock is never held with
// another):
//   - emulation thread: UpdateSpeaker (history write lock), UpdateCPUCycle
//     (cycle write lock, then the ring lock for a reset to 0), the AY register
//     operations of AudioWrapper (AY write lock to write, read lock to read);
//   - generation task: cycle read lock, released; then the ring lock for the
//     whole fill, taking inside it the history read lock (to copy) and the AY
//     read lock (while the chip generates);
//   - cleanup task: cycle read lock, released; then the history write lock;
//   - output thread: Read under the ring lock.
// Initialize, Close, SetEnabled and SetDevice are called from one thread (the
// window thread). The device must stay valid while it is set on the engine.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <thread>
#include <vector>

#include "app/sound/audio_filter.hpp"
#include "app/sound/ay.hpp"
#include "base/callback.hpp"
#include "base/error.hpp"
#include "base/types.hpp"

namespace tarvo {

inline constexpr int kAudioSampleRate = 44'100;
inline constexpr int kAudioBufferSamples = 512;
inline constexpr u64 kCPUCyclesPerSecond = 3'500'000;

// Pulls samples: fills a byte buffer with little-endian float32 samples and
// returns the bytes written (the form of AudioEngine::Read).
using SampleSource = Callback<Result<std::size_t>(std::span<u8>)>;

// An audio output device.
class AudioDevice {
 public:
  virtual ~AudioDevice() = default;
  // Stops pulling samples; nothing when not open.
  virtual void Close() = 0;
  // Starts pulling samples from source; fails when no output can be made.
  [[nodiscard]] virtual Result<void> Open(SampleSource source) = 0;
};

// One change of the speaker level.
struct SpeakerChange {
  u64 Cycle = 0;
  u8 State = 0;
  bool operator==(const SpeakerChange&) const = default;
};

// The engine's three output volumes, 0..1.
struct AudioVolumes {
  float masterVolume = 0.8f;
  float beeperVolume = 0.5f;
  float ayVolume = 0.5f;
};

class AudioEngine {
 public:
  static constexpr std::size_t kRingSize = 16'384;
  static constexpr std::size_t kHistoryLimit = 10'000;

  AudioEngine();
  // A running engine stops its tasks and closes its device, as Close does.
  ~AudioEngine();
  AudioEngine(const AudioEngine&) = delete;
  AudioEngine& operator=(const AudioEngine&) = delete;

  // Sets (or clears, with null) the output device. Change it only while the
  // engine is closed.
  void SetDevice(AudioDevice* d) { device.store(d); }
  [[nodiscard]] AudioDevice* Device() const { return device.load(); }

  // Opens the device with this engine as its source and starts the two tasks.
  // Does nothing (no error) unless enabled with a device, or when already
  // running. Fails with the device's error, and then switches the engine off.
  [[nodiscard]] Result<void> Initialize();
  // Stops the tasks (joined before return) and closes the device; nothing when
  // the engine is switched off.
  void Close();
  // Switches the sound on (Initialize; its error is the result) or off (Close,
  // then off). Nothing when already in the wanted state.
  [[nodiscard]] Result<void> SetEnabled(bool on);
  [[nodiscard]] bool Enabled() const { return enabled.load(); }
  [[nodiscard]] bool Running() const { return running.load(); }

  // The speaker level (0 or 1) changed at CPU cycle. Emulation thread.
  void UpdateSpeaker(u8 state, u64 cycle);
  // The CPU has reached cycle; 0 after a machine reset. Emulation thread.
  void UpdateCPUCycle(u64 cycle);

  // Fills buf with buf.size() / 4 little-endian float32 samples from the ring
  // (times the master volume, clamped to -1..1), silence where the ring runs
  // short or the engine is off or stopped. Returns buf.size(); never fails.
  [[nodiscard]] Result<std::size_t> Read(std::span<u8> buf);

  // The volumes (saved with the machine's state).
  [[nodiscard]] AudioVolumes Volumes() const;
  void SetVolumes(const AudioVolumes& v);

 private:
  friend class AudioWrapper;  // the AY register operations
  friend struct AudioEngineTestAccess;

  // audio_fill.cpp
  void fillRingBuffer();
  [[nodiscard]] std::vector<float> generateSamplesFromHistory(std::size_t n, u64 start, u64 length);

  // audio_engine.cpp
  void audioGenerationLoop();
  void historyCleanupLoop();
  void cleanHistory();
  void stopTasks();
  void padLead(u64 now);
  // Waits until deadline for a stop message; true when one was taken.
  bool waitStop(std::chrono::steady_clock::time_point deadline);

  std::atomic<AudioDevice*> device{nullptr};

  std::array<float, kRingSize> ringBuffer{};
  std::size_t ringWritePos = 0;
  std::size_t ringReadPos = 0;
  u64 lastProcessCycle = 0;  // guarded by ringMutex with the ring
  // The ring still needs its lead of silence: sound began (or restarted after
  // a cycle count of 0) less than a tenth of a second of cycles in. Guarded by
  // ringMutex.
  bool needLead_ = true;
  DCBlocker dcBlocker;  // used only by the generation task
  BiquadFilter outputLP;
  std::mutex ringMutex;

  u8 speakerState = 0;
  std::vector<SpeakerChange> speakerHistory;
  std::shared_mutex historyMutex;

  u64 currentCPUCycle = 0;
  std::shared_mutex cycleMutex;

  AYChip ay;
  std::shared_mutex ayMutex;

  std::atomic<float> masterVolume{0.8f};
  std::atomic<float> beeperVolume{0.5f};
  std::atomic<float> ayVolume{0.5f};

  std::atomic<bool> enabled{true};
  std::atomic<bool> running{false};

  // stopChan: a queue of at most two stop messages.
  std::mutex stopMu_;
  std::condition_variable stopCv_;
  int stopChan = 0;

  bool trace_;  // TARVO_AUDIO_DEBUG, read once per process
  std::thread generation_;
  std::thread cleanup_;
};

// An engine with the volumes 0.8, 0.5, 0.5, enabled, stopped, no device.
[[nodiscard]] std::unique_ptr<AudioEngine> NewAudioEngine();

// Whether TARVO_AUDIO_DEBUG had a non-empty value when first asked.
[[nodiscard]] bool AudioTraceOn();

}  // namespace tarvo
