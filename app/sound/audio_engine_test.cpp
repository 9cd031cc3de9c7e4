/*
 * Checks the engine mostly without its background tasks: AudioEngineTestAccess, a friend of the
 * engine, puts samples and speaker changes in place and runs single fills and cleanups on the
 * test's own thread, so the counts come out exact. The fake device counts its opens and closes and
 * keeps the source it was given; one test starts the real tasks and pulls sound through that
 * source, as an output would. Log warnings are caught by a sink while a WarningLog collects.
 * Expected values rest on 3,500,000 cycles and 44,100 samples a second, about 79.4 cycles a
 * sample.
 */
#include "app/sound/audio_engine.hpp"

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/log.hpp"

namespace tarvo {

// Reaches the engine's insides: marks it running without starting its tasks,
// fills the ring directly and runs one fill by hand.
struct AudioEngineTestAccess {
  static void SetRunning(AudioEngine& e, bool on) { e.running.store(on); }
  static void SetTrace(AudioEngine& e, bool on) { e.trace_ = on; }
  // No check for room: with 16,384 samples waiting the two positions meet again and the ring
  // counts as empty.
  static void PutRing(AudioEngine& e, const std::vector<float>& s) {
    std::lock_guard lock(e.ringMutex);
    for (float v : s) {
      e.ringBuffer[e.ringWritePos] = v;
      e.ringWritePos = (e.ringWritePos + 1) % AudioEngine::kRingSize;
    }
  }
  static std::size_t RingCount(AudioEngine& e) {
    std::lock_guard lock(e.ringMutex);
    return (e.ringWritePos - e.ringReadPos) % AudioEngine::kRingSize;
  }
  static u64 LastProcessCycle(AudioEngine& e) {
    std::lock_guard lock(e.ringMutex);
    return e.lastProcessCycle;
  }
  static std::vector<SpeakerChange> History(AudioEngine& e) {
    std::shared_lock lock(e.historyMutex);
    return e.speakerHistory;
  }
  static void SetHistory(AudioEngine& e, u8 level, std::vector<SpeakerChange> h) {
    std::unique_lock lock(e.historyMutex);
    e.speakerState = level;
    e.speakerHistory = std::move(h);
  }
  static void Fill(AudioEngine& e) { e.fillRingBuffer(); }
  static void Cleanup(AudioEngine& e) { e.cleanHistory(); }
  static std::vector<float> Beeper(AudioEngine& e, std::size_t n, u64 start) {
    return e.generateSamplesFromHistory(n, start, 0);  // length 0: the AY stays out
  }
};

namespace {

using TA = AudioEngineTestAccess;

class FakeDevice final : public AudioDevice {
 public:
  Result<void> Open(SampleSource source) override {
    ++opens;
    if (!failWith.empty()) return Fail(Error(failWith));
    this->source = source;
    return {};
  }
  void Close() override { ++closes; }

  int opens = 0, closes = 0;
  std::string failWith;
  SampleSource source;
};

// Collects the log's warning lines while alive.
class WarningLog {
 public:
  WarningLog() {
    SetLogSink([this](std::string_view line) {
      if (line.starts_with("WARNING")) lines_.emplace_back(line);
    });
  }
  // The sink holds a pointer to this object, so it must go before lines_ does.
  ~WarningLog() { SetLogSink({}); }
  // Also ends the collecting: the sink is not put back.
  std::vector<std::string> Lines() {
    std::vector<std::string> out;
    SetLogSink({});  // takes the log's lock: every line sent before is in
    out.swap(lines_);
    return out;
  }

 private:
  std::vector<std::string> lines_;
};

std::vector<float> decode(const std::vector<u8>& bytes) {
  std::vector<float> out(bytes.size() / 4);
  std::memcpy(out.data(), bytes.data(), out.size() * 4);  // little-endian host
  return out;
}

struct EngineFixture : ::testing::Test {
  EngineFixture() { engine->SetDevice(&device); }
  // Declared before engine and so destroyed after it, because the engine's destructor may still
  // close the device.
  FakeDevice device;
  std::unique_ptr<AudioEngine> engine = NewAudioEngine();
};

using AudioEngineTest = EngineFixture;

TEST_F(AudioEngineTest, ReadTakesTheRingThenSilence) {
  std::vector<float> ring;
  for (int i = 0; i < 100; ++i) ring.push_back(static_cast<float>(i) / 128);
  TA::PutRing(*engine, ring);
  TA::SetRunning(*engine, true);

  // Filled with 0xAA, so a byte that Read leaves alone would show. The 1,024 samples asked for are
  // 100 from the ring and 924 of silence.
  std::vector<u8> buf(4096, 0xAA);
  auto n = engine->Read(buf);
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 4096u);
  const auto got = decode(buf);
  for (int i = 0; i < 100; ++i) EXPECT_FLOAT_EQ(got[i], ring[i] * 0.8f) << i;
  for (std::size_t i = 100; i < got.size(); ++i) ASSERT_EQ(got[i], 0.0f) << i;
  EXPECT_EQ(TA::RingCount(*engine), 0u);
  TA::SetRunning(*engine, false);
}

TEST_F(AudioEngineTest, ReadClampsAfterTheMasterVolume) {
  struct Case {
    float inRing, out;
  };
  const Case kCases[] = {{2.0f, 1.0f} /* 1.6 */, {-3.75f, -1.0f} /* -3 */, {1.25f, 1.0f}, {-0.5f, -0.4f}};
  TA::SetRunning(*engine, true);
  for (const Case& c : kCases) {
    TA::PutRing(*engine, {c.inRing});
    // Room for two samples: the second must be silence, which shows that the ring held just the
    // one.
    std::vector<u8> buf(8);
    ASSERT_TRUE(engine->Read(buf));
    const auto got = decode(buf);
    EXPECT_FLOAT_EQ(got[0], c.out) << c.inRing;
    EXPECT_EQ(got[1], 0.0f);
  }
  TA::SetRunning(*engine, false);
}

TEST_F(AudioEngineTest, ReadIsSilentUnlessRunning) {
  TA::PutRing(*engine, std::vector<float>(10, 0.5f));
  std::vector<u8> buf(44, 0xAA);  // 11 samples
  ASSERT_TRUE(engine->Read(buf));
  EXPECT_EQ(buf, std::vector<u8>(44, 0));
  EXPECT_EQ(TA::RingCount(*engine), 10u);  // left for when it runs
}

TEST_F(AudioEngineTest, SpeakerHistoryKeepsTheNewestHalfPastTheLimit) {
  TA::SetTrace(*engine, true);
  WarningLog log;
  // The levels run 1, 0, 1 and so on from a speaker at 0, so each report is a change. The last
  // one, at 100 + 7 * 10,000 = 70,100, passes the limit and the oldest 5,000 go; the first kept is
  // i = 5,000 at cycle 35,100.
  for (u64 i = 0; i < 10'001; ++i) engine->UpdateSpeaker(static_cast<u8>((i + 1) & 1), 100 + 7 * i);
  const auto h = TA::History(*engine);
  ASSERT_EQ(h.size(), 5'001u);
  for (std::size_t k = 0; k < h.size(); ++k) {
    const u64 i = 5'000 + k;
    ASSERT_EQ(h[k], (SpeakerChange{100 + 7 * i, static_cast<u8>((i + 1) & 1)})) << k;
  }
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"WARNING: Truncating speaker history at cycle 70100"});
}

TEST_F(AudioEngineTest, SpeakerRecordsOnlyChangesOfAnEngineWithADevice) {
  engine->UpdateSpeaker(0, 10);  // the level is already 0
  engine->UpdateSpeaker(1, 20);
  engine->UpdateSpeaker(1, 30);
  engine->SetDevice(nullptr);
  engine->UpdateSpeaker(0, 40);
  engine->SetDevice(&device);
  ASSERT_TRUE(engine->SetEnabled(false));
  // A real change, as the level is still 1; only the engine being off keeps it out. The report at
  // 40 was dropped for want of a device.
  engine->UpdateSpeaker(0, 50);
  EXPECT_EQ(TA::History(*engine), (std::vector<SpeakerChange>{{20, 1}}));
}

TEST_F(AudioEngineTest, CycleReportWarnings) {
  struct Case {
    u64 from, to;
    const char* warning;  // null: none
  };
  const Case kCases[] = {
      {1'000, 900, "WARNING: CPU cycles went backwards! 1000 -> 900"},
      {1'000, 3'501'001, "WARNING: Large CPU cycle jump! 1000 -> 3501001 (delta=3500001)"},
      {1'000, 3'501'000, nullptr},
      {0, 9'000'000, nullptr},  // the first report after a reset
      {5'000, 5'000, nullptr},
  };
  TA::SetTrace(*engine, true);
  for (const Case& c : kCases) {
    // Sent before the log is watched: stepping back from the last case's end, such as 3,501,001 to
    // 1,000, warns too.
    engine->UpdateCPUCycle(c.from);
    WarningLog log;
    engine->UpdateCPUCycle(c.to);
    const auto lines = log.Lines();
    if (c.warning) {
      EXPECT_EQ(lines, std::vector<std::string>{c.warning});
    } else {
      EXPECT_TRUE(lines.empty()) << lines.front();
    }
  }
}

TEST_F(AudioEngineTest, BeeperSamplesAreTheHighShareOfTheirSpan) {
  // Sample 0 spans cycles 1000-1079, sample 1 1079-1158 (79.365 a sample).
  struct Case {
    const char* name;
    // The level the engine holds now. With no changes it fills the whole span; in "all changes
    // later" it must not, since the speaker was low until 5000.
    u8 level;
    std::vector<std::pair<u64, u8>> changes;
    float s0, s1;
  };
  // A sample wholly high is 0.5. A rise at 1040 leaves 39 of the 79 cycles high, about 0.247; the
  // pulse from 1010 to 1030 has 20, about 0.127. A change on a boundary belongs to the sample that
  // starts there. In the last case an old, larger cycle stands first and must not hide the change
  // at 1040.
  const Case kCases[] = {
      {"silent", 0, {}, 0.0f, 0.0f},
      {"held high", 1, {}, 0.5f, 0.5f},
      {"rise mid-sample", 1, {{1040, 1}}, 0.5f * 39 / 79, 0.5f},
      {"rise at a sample's end", 1, {{1079, 1}}, 0.0f, 0.5f},
      {"rise at a sample's start", 1, {{1000, 1}}, 0.5f, 0.5f},
      {"pulse inside", 0, {{1010, 1}, {1030, 0}}, 0.5f * 20 / 79, 0.0f},
      {"all changes later", 1, {{5000, 1}}, 0.0f, 0.0f},
      {"out of order after a reset", 0, {{90000, 0}, {1040, 1}}, 0.5f * 39 / 79, 0.5f},
  };
  for (const Case& c : kCases) {
    std::vector<SpeakerChange> h;
    for (auto [cycle, state] : c.changes) h.push_back({cycle, state});
    TA::SetHistory(*engine, c.level, h);
    const auto s = TA::Beeper(*engine, 2, 1000);
    EXPECT_FLOAT_EQ(s[0], c.s0) << c.name;
    EXPECT_FLOAT_EQ(s[1], c.s1) << c.name;
  }
}

TEST_F(AudioEngineTest, FillsPaceTheSoundBehindTheCPU) {
  // 4,096 samples cover floor(4096 * 3,500,000 / 44,100) = 325,079 cycles.
  constexpr u64 kFullFill = 325'079;
  engine->UpdateCPUCycle(1'000'000);
  TA::Fill(*engine);  // starts a tenth of a second (350,000 cycles) behind
  // The start is 1,000,000 - 350,000 = 650,000; the fill stops at 4,096 samples and so ends at
  // 975,079, short of the CPU.
  EXPECT_EQ(TA::RingCount(*engine), 4096u);
  EXPECT_EQ(TA::LastProcessCycle(*engine), 650'000 + kFullFill);

  engine->UpdateCPUCycle(10'000'000);  // more than a second ahead: only the last second is made
  TA::Fill(*engine);
  EXPECT_EQ(TA::LastProcessCycle(*engine), 6'500'000 + kFullFill);

  engine->UpdateCPUCycle(0);  // a reset: the next report restarts the sound
  EXPECT_EQ(TA::LastProcessCycle(*engine), 0u);
  engine->UpdateCPUCycle(200'000);
  // The ring still holds 8,192 samples, more than a tenth of a second, and the count below shows
  // that no silence is added to them.
  const std::size_t before = TA::RingCount(*engine);
  TA::Fill(*engine);  // from cycle 0: floor(200,000 * 44,100 / 3,500,000) = 2,520 samples
  EXPECT_EQ(TA::RingCount(*engine), before + 2'520);
  EXPECT_EQ(TA::LastProcessCycle(*engine), 200'000u);  // 2,520 samples cover exactly those cycles
}

TEST_F(AudioEngineTest, SoundStartingWithTheCPUKeepsATenthOfASecondAhead) {
  // At power-on the cycle count starts near 0: without a lead of silence the
  // output would drain the ring and run dry at every late tick.
  engine->UpdateCPUCycle(35'000);  // a hundredth of a second: 441 samples
  TA::Fill(*engine);
  // 441 samples of sound and about 3,969 of silence make a tenth of a second, 4,410; the range
  // allows for one sample of rounding.
  const std::size_t ahead = TA::RingCount(*engine);
  EXPECT_GE(ahead, 4'409u);
  EXPECT_LE(ahead, 4'410u);
  EXPECT_EQ(TA::LastProcessCycle(*engine), 35'000u);

  // Later fills add only what the CPU ran; the lead is given once.
  engine->UpdateCPUCycle(70'000);
  TA::Fill(*engine);
  EXPECT_EQ(TA::RingCount(*engine), ahead + 441);
}

TEST_F(AudioEngineTest, AFullRingMakesNothing) {
  // Each report runs more than a second ahead, so each fill makes its 4,096.
  for (u64 i = 1; i <= 4; ++i) {
    engine->UpdateCPUCycle(i * 100'000'000);
    TA::Fill(*engine);
  }
  // Three fills make 12,288 samples; the fourth finds room for 4,095 only, as one slot stays empty
  // to tell full from empty.
  ASSERT_EQ(TA::RingCount(*engine), 16'383u);
  const u64 mark = TA::LastProcessCycle(*engine);
  TA::Fill(*engine);
  EXPECT_EQ(TA::RingCount(*engine), 16'383u);
  // The mark stays where it was, so a full ring does not use up cycles that have no samples yet.
  EXPECT_EQ(TA::LastProcessCycle(*engine), mark);
}

TEST_F(AudioEngineTest, CleanupDropsChangesMoreThanASecondOld) {
  struct Case {
    u64 now;
    std::vector<u64> kept;
  };
  const Case kCases[] = {
      {8'000'000, {5'000'000, 6'000'000}},                         // keeps from 4,500,000 on
      {5'000'000, {2'000'000, 5'000'000, 6'000'000}},              // keeps from 1,500,000 on
      {3'500'000, {1'000'000, 2'000'000, 5'000'000, 6'000'000}},   // the first second: nothing
      {20'000'000, {1'000'000, 2'000'000, 5'000'000, 6'000'000}},  // none that recent: nothing
  };
  for (const Case& c : kCases) {
    TA::SetHistory(*engine, 1, {{1'000'000, 1}, {2'000'000, 0}, {5'000'000, 1}, {6'000'000, 0}});
    engine->UpdateCPUCycle(c.now);
    TA::Cleanup(*engine);
    std::vector<u64> kept;
    for (const SpeakerChange& h : TA::History(*engine)) kept.push_back(h.Cycle);
    EXPECT_EQ(kept, c.kept) << c.now;
  }
}

TEST(AudioFilters, LowPassPassesDCAndStopsNyquistAndTheBlockerRemovesDC) {
  // A constant input is DC: the low-pass must settle to it and the blocker to zero, and 20,000
  // samples, about 0.45 s, give them time.
  BiquadFilter lp = NewLowpassBiquad(44100, 14000, 0.707);
  DCBlocker dc;
  float lpDC = 0, dcOut = 0;
  for (int i = 0; i < 20'000; ++i) {
    lpDC = lp.Process(0.5f);
    dcOut = dc.Process(0.5f);
  }
  EXPECT_NEAR(lpDC, 0.5f, 1e-4f);
  EXPECT_NEAR(dcOut, 0.0f, 1e-4f);
  BiquadFilter ny = NewLowpassBiquad(44100, 14000, 0.707);
  float peak = 0;
  for (int i = 0; i < 2'000; ++i) {
    // Alternating signs make 22,050 Hz, half the sample rate. The peak is taken after the first
    // 1,000 samples, to leave out the start-up swing.
    const float y = ny.Process(i % 2 ? 0.5f : -0.5f);
    if (i > 1'000) peak = std::max(peak, std::fabs(y));
  }
  EXPECT_LT(peak, 1e-3f);
}

TEST_F(AudioEngineTest, SwitchingOffStopsTheTasksAndOnStartsThemAgain) {
  ASSERT_TRUE(engine->Initialize());
  ASSERT_TRUE(engine->Initialize());  // already running: no second player or tasks
  EXPECT_EQ(device.opens, 1);
  EXPECT_TRUE(engine->Running());

  // The tasks turn reported cycles into samples that Read hands out.
  engine->UpdateSpeaker(1, 700'000);
  engine->UpdateCPUCycle(1'000'000);
  std::vector<u8> buf(4 * 512);
  float peak = 0;
  for (int i = 0; i < 2'000 && peak == 0; ++i) {
    ASSERT_TRUE(device.source(buf));
    for (float v : decode(buf)) peak = std::max(peak, std::fabs(v));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_GT(peak, 0.0f);

  ASSERT_TRUE(engine->SetEnabled(false));
  EXPECT_FALSE(engine->Running());
  EXPECT_FALSE(engine->Enabled());
  EXPECT_EQ(device.closes, 1);
  engine->Close();  // off: nothing
  EXPECT_EQ(device.closes, 1);

  ASSERT_TRUE(engine->SetEnabled(true));
  EXPECT_EQ(device.opens, 2);
  EXPECT_TRUE(engine->Running());
  // Close leaves the engine enabled, unlike SetEnabled(false).
  engine->Close();
  EXPECT_FALSE(engine->Running());
  EXPECT_EQ(device.closes, 2);
}

TEST_F(AudioEngineTest, AFailedOpenSwitchesTheEngineOff) {
  device.failWith = "no sound card";
  auto r = engine->Initialize();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "no sound card");
  EXPECT_FALSE(engine->Enabled());
  EXPECT_FALSE(engine->Running());

  auto noDevice = NewAudioEngine();
  // Success does not mean sound: Running tells whether the engine started.
  EXPECT_TRUE(noDevice->Initialize());  // nothing to open
  EXPECT_FALSE(noDevice->Running());
}

}  // namespace
}  // namespace tarvo
