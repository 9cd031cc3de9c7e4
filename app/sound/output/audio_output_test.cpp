#include "app/sound/output/audio_output.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <unistd.h>

#include "app/sound/audio_wrapper.hpp"

namespace tarvo {
namespace {

Result<std::size_t> silence(std::span<u8> buf) {
  std::memset(buf.data(), 0, buf.size());
  return buf.size();
}

const SampleSource kSilence = SampleSource([](void*, std::span<u8> b) { return silence(b); }, nullptr);

// The output context is shared by the whole process, so every test that needs
// another SDL driver runs in a child process of its own.
void childProcesses() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

TEST(StreamDevice, OnePlayerPerDeviceAndTheContextSuspendedWhileNoneIsOpen) {
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  auto a = NewStreamDevice();
  auto b = NewStreamDevice();
  a->Close();  // never opened: nothing
  EXPECT_EQ(StreamOutputState().openPlayers, 0);

  ASSERT_TRUE(a->Open(kSilence));
  ASSERT_TRUE(a->Open(kSilence));
  StreamOutputStatus s = StreamOutputState();
  EXPECT_TRUE(s.created);
  EXPECT_EQ(s.openPlayers, 1);
  EXPECT_EQ(s.contextPlayers, 1);
  EXPECT_TRUE(s.contextRunning);

  ASSERT_TRUE(b->Open(kSilence));
  a->Close();
  s = StreamOutputState();
  EXPECT_EQ(s.contextPlayers, 1);
  EXPECT_FALSE(s.suspended);
  EXPECT_TRUE(s.contextRunning);

  b->Close();
  s = StreamOutputState();
  EXPECT_EQ(s.openPlayers, 0);
  EXPECT_EQ(s.contextPlayers, 0);
  EXPECT_TRUE(s.suspended);
  EXPECT_FALSE(s.contextRunning);

  ASSERT_TRUE(a->Open(kSilence));
  s = StreamOutputState();
  EXPECT_FALSE(s.suspended);
  EXPECT_TRUE(s.contextRunning);
  EXPECT_EQ(s.contextPlayers, 1);
  a->Close();
}

// Child: with no device to be had, start-up reports the failure, the sound
// stays off, and a later Open gives the same error without trying again.
void runWithoutSoundCard() {
  setenv("SDL_AUDIODRIVER", "tarvo-no-such-driver", 1);
  auto sound = NewAudioWrapper(kAudioBackendStream);
  auto device = NewStreamDevice();
  sound->Engine()->SetDevice(device.get());
  const SoundStartReport r = StartSound(*sound, false);

  const std::string cause = "starting the audio system: Audio target 'tarvo-no-such-driver' not available";
  int bad = 0;
  auto check = [&](bool ok, const std::string& what) {
    if (!ok) {
      std::fprintf(stderr, "failed: %s\n", what.c_str());
      ++bad;
    }
  };
  check(r.line == "Warning: Audio initialization failed: " + cause, "line: " + r.line);
  check(r.notice == "The sound could not be started, so it is off: " + cause, "notice: " + r.notice);
  check(!sound->Engine()->Enabled() && !sound->Engine()->Running(), "the engine is off");

  setenv("SDL_AUDIODRIVER", "dummy", 1);  // a second creation would now succeed
  auto again = device->Open(kSilence);
  check(!again && again.error().Message() == cause, "a second Open fails the same way");
  check(StreamOutputState().tried && !StreamOutputState().created, "no context");
  std::exit(bad == 0 ? 0 : 1);
}

TEST(StreamDevice, WithoutASoundCardTheProgramGoesOnSilently) {
  childProcesses();
  EXPECT_EXIT(runWithoutSoundCard(), ::testing::ExitedWithCode(0), "");
}

TEST(StreamDevice, NoAudioSwitchesTheSoundOff) {
  auto sound = NewAudioWrapper(kAudioBackendStream);
  const SoundStartReport r = StartSound(*sound, true);
  EXPECT_EQ(r.line, "Audio: Disabled");
  EXPECT_EQ(r.notice, "");
  EXPECT_FALSE(sound->Engine()->Enabled());
}

// Child: a speaker toggled every 3,500 T-states while the CPU's cycles are
// reported at the real rate (3,500 a millisecond), recorded by SDL's disk
// driver into path.
void recordSquareWave(const std::string& path) {
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
  auto sound = NewAudioWrapper(kAudioBackendStream);
  auto device = NewStreamDevice();
  AudioEngine& engine = *sound->Engine();
  engine.SetDevice(device.get());
  const SoundStartReport start = StartSound(*sound, false);
  if (start.line != "Audio: Initialized") {
    std::fprintf(stderr, "%s\n", start.line.c_str());
    std::exit(2);
  }
  using clock = std::chrono::steady_clock;
  const auto t0 = clock::now();
  u64 nextToggle = 3'500;
  u8 level = 0;
  // Run for at least 0.6 s and until 0.65 s of sound is on file (longer when
  // a slow build holds the audio thread back), within 5 s.
  constexpr std::uintmax_t kEnough = 4 * kAudioSampleRate * 65 / 100;
  for (;;) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(clock::now() - t0).count();
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ns > 5'000'000'000 || (ns > 600'000'000 && !ec && size >= kEnough)) break;
    const u64 cycles = static_cast<u64>(ns) * 35 / 10'000;
    for (; nextToggle <= cycles; nextToggle += 3'500) engine.UpdateSpeaker(level ^= 1, nextToggle);
    engine.UpdateCPUCycle(cycles);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  engine.Close();
  std::exit(0);
}

// The frequency (1 Hz steps, 100-2,000 Hz) of the strongest component of s.
int dominantFrequency(const std::vector<float>& s, int rate) {
  int best = 0;
  double bestPower = -1;
  for (int f = 100; f <= 2'000; ++f) {
    // Goertzel's recurrence for one frequency.
    const double w = 2 * std::numbers::pi * f / rate, coeff = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (float x : s) {
      const double s0 = x + coeff * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    if (power > bestPower) {
      bestPower = power;
      best = f;
    }
  }
  return best;
}

TEST(StreamDevice, ASpeakerToggledEvery3500TStatesSoundsAt500Hz) {
  childProcesses();
  // The child runs this test again from the top: it finds the parent's path
  // in its environment.
  const char* inherited = std::getenv("TARVO_TEST_RECORDING");
  const std::string path =
      inherited
          ? inherited
          : (std::filesystem::temp_directory_path() / ("tarvo-audio-" + std::to_string(getpid()) + ".raw")).string();
  setenv("TARVO_TEST_RECORDING", path.c_str(), 1);
  EXPECT_EXIT(recordSquareWave(path), ::testing::ExitedWithCode(0), "");
  unsetenv("TARVO_TEST_RECORDING");

  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path;
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(path);
  std::vector<float> rec(bytes.size() / 4);
  std::memcpy(rec.data(), bytes.data(), rec.size() * 4);

  // Skip the silence before the first samples arrive and the filters settling.
  std::size_t onset = 0;
  while (onset < rec.size() && std::fabs(rec[onset]) < 0.01f) ++onset;
  const std::size_t from = onset + kAudioSampleRate / 50;
  constexpr std::size_t kHalfSecond = kAudioSampleRate / 2;
  ASSERT_GE(rec.size(), from + kHalfSecond) << "recorded " << rec.size() << " samples, onset " << onset;
  const std::vector<float> window(rec.begin() + static_cast<std::ptrdiff_t>(from),
                                  rec.begin() + static_cast<std::ptrdiff_t>(from + kHalfSecond));
  EXPECT_NEAR(dominantFrequency(window, kAudioSampleRate), 500, 2);
}

}  // namespace
}  // namespace tarvo
