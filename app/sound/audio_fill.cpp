// The generation task's work: turning the speaker history and the AY chip
// into filtered samples in the ring.
#include <algorithm>
#include <cmath>

#include "app/sound/audio_engine.hpp"

namespace tarvo {

namespace {

// Sound starts this far behind the CPU (a tenth of a second) and never lags
// more than a second.
constexpr u64 kStartLag = 350'000;
constexpr std::size_t kMaxFill = 4'096;
constexpr double kCyclesPerSample = static_cast<double>(kCPUCyclesPerSecond) / kAudioSampleRate;

bool byCycle(const SpeakerChange& a, const SpeakerChange& b) { return a.Cycle < b.Cycle; }

// The fraction of [start, end] that the speaker spends high, walking the
// changes in list order: the level at start is that of the last change at or
// before start (0 when all are later); each later change inside the span ends
// a stretch. Works on any order of changes.
u64 highCyclesScan(const std::vector<SpeakerChange>& h, u64 start, u64 end) {
  u8 level = 0;
  for (const SpeakerChange& c : h) {
    if (c.Cycle <= start) level = c.State;
  }
  u64 pos = start, high = 0;
  for (const SpeakerChange& c : h) {
    if (c.Cycle <= start || c.Cycle > end) continue;
    if (level && c.Cycle > pos) high += c.Cycle - pos;
    pos = std::max(pos, c.Cycle);
    level = c.State;
  }
  if (level && end > pos) high += end - pos;
  return high;
}

}  // namespace

void AudioEngine::fillRingBuffer() {
  u64 now;
  {
    std::shared_lock lock(cycleMutex);
    now = currentCPUCycle;
  }
  std::lock_guard ring(ringMutex);
  if (lastProcessCycle == 0 && now != 0) {
    lastProcessCycle = now > kStartLag ? now - kStartLag : 0;
    if (needLead_) {
      needLead_ = false;
      if (now < kStartLag) padLead(now);
    }
  }
  if (now == 0 || lastProcessCycle >= now) return;

  u64 pending = now - lastProcessCycle;
  if (pending > kCPUCyclesPerSecond) {
    lastProcessCycle = now - kCPUCyclesPerSecond;
    pending = kCPUCyclesPerSecond;
  }
  const auto wanted = static_cast<u64>(
      std::floor(static_cast<double>(pending) * kAudioSampleRate / static_cast<double>(kCPUCyclesPerSecond)));
  if (wanted < 1) return;

  const std::size_t used = (ringWritePos - ringReadPos) % kRingSize;
  const std::size_t room = kRingSize - 1 - used;
  if (room == 0) return;
  const std::size_t n = std::min({room, static_cast<std::size_t>(wanted), kMaxFill});
  const auto covered = static_cast<u64>(
      std::floor(static_cast<double>(n) * static_cast<double>(kCPUCyclesPerSecond) / kAudioSampleRate));
  const u64 length = std::min(pending, covered);

  std::vector<float> samples = generateSamplesFromHistory(n, lastProcessCycle, length);
  for (float s : samples) {
    ringBuffer[ringWritePos] = outputLP.Process(dcBlocker.Process(s));
    ringWritePos = (ringWritePos + 1) % kRingSize;
  }
  lastProcessCycle += length;
}

// Sound that starts with the CPU (at power-on or after a reset) has fewer than
// a tenth of a second of cycles behind it, so the output would drain the ring
// at once and then run dry at every late tick. The ring is topped up with
// silence to a tenth of a second ahead of the output, as sound that starts
// later has. Called under the ring lock.
void AudioEngine::padLead(u64 now) {
  const auto lead = static_cast<std::size_t>(static_cast<double>(kStartLag - now) / kCyclesPerSample);
  const std::size_t used = (ringWritePos - ringReadPos) % kRingSize;
  const std::size_t wantedAhead = static_cast<std::size_t>(static_cast<double>(kStartLag) / kCyclesPerSample);
  const std::size_t have = used + static_cast<std::size_t>(static_cast<double>(now) / kCyclesPerSample);
  std::size_t pad = std::min(lead, have >= wantedAhead ? 0 : wantedAhead - have);
  pad = std::min(pad, kRingSize - 1 - used);
  for (std::size_t i = 0; i < pad; ++i) {
    ringBuffer[ringWritePos] = outputLP.Process(dcBlocker.Process(0.0f));
    ringWritePos = (ringWritePos + 1) % kRingSize;
  }
}

// Sample i covers the cycles start + floor(i * R) to start + floor((i + 1) * R),
// R = 3,500,000 / 44,100: the beeper's share of high time in that span, plus
// the AY's level for the same sample.
std::vector<float> AudioEngine::generateSamplesFromHistory(std::size_t n, u64 start, u64 length) {
  std::vector<SpeakerChange> history;
  u8 state;
  {
    std::shared_lock lock(historyMutex);
    history = speakerHistory;
    state = speakerState;
  }
  const float beeper = beeperVolume.load();
  const bool sorted = std::is_sorted(history.begin(), history.end(), byCycle);

  std::vector<float> out(n);
  // In the usual case of changes in cycle order, the span's first change
  // after its start only moves forward from sample to sample.
  auto next = history.begin();
  for (std::size_t i = 0; i < n; ++i) {
    const u64 c = static_cast<u64>(std::floor(static_cast<double>(i) * kCyclesPerSample));
    const u64 e = static_cast<u64>(std::floor(static_cast<double>(i + 1) * kCyclesPerSample));
    if (e == c) continue;
    const u64 s0 = start + c, s1 = start + e;
    u64 high;
    if (history.empty()) {
      high = state ? e - c : 0;
    } else if (!sorted) {
      high = highCyclesScan(history, s0, s1);
    } else {
      while (next != history.end() && next->Cycle <= s0) ++next;
      u8 level = next == history.begin() ? 0 : std::prev(next)->State;
      u64 pos = s0;
      high = 0;
      for (auto it = next; it != history.end() && it->Cycle <= s1; ++it) {
        if (level) high += it->Cycle - pos;
        pos = it->Cycle;
        level = it->State;
      }
      if (level) high += s1 - pos;
    }
    out[i] = static_cast<float>(high) / static_cast<float>(e - c) * beeper;
  }

  if (length > 0) {
    std::vector<float> ayOut;
    {
      std::shared_lock lock(ayMutex);
      ayOut = ay.GenerateN(static_cast<int>(n), kAudioSampleRate);
    }
    const float ayVol = ayVolume.load();
    for (std::size_t i = 0; i < n; ++i) out[i] = ayOut[i] * ayVol + out[i];
  }
  return out;
}

}  // namespace tarvo
