#include "gfx/audio_stream.hpp"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

namespace gfx {
namespace {

// A source of one constant sample value that records the sizes it was asked for.
struct ConstSource {
  float value = 0;
  std::mutex mu;
  std::vector<std::size_t> asks;

  tarvo::Result<std::size_t> Read(std::span<u8> buf) {
    for (std::size_t i = 0; i + 4 <= buf.size(); i += 4) std::memcpy(buf.data() + i, &value, 4);
    std::lock_guard lock(mu);
    asks.push_back(buf.size());
    return buf.size();
  }
  std::vector<std::size_t> Asks() {
    std::lock_guard lock(mu);
    return asks;
  }
  SampleSource Source() { return SampleSource::Member<&ConstSource::Read>(this); }
};

// Waits (up to two seconds) until src has been asked n times.
bool waitAsks(ConstSource& src, std::size_t n) {
  for (int i = 0; i < 2'000; ++i) {
    if (src.Asks().size() >= n) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

TEST(AudioStream, PlayersPullChunksOfTheirBufferSizeWhilePlaying) {
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  auto ctx = AudioContext::Create({.sampleRate = 44100, .channels = 1, .bufferSamples = 512});
  ASSERT_TRUE(ctx) << ctx.error().Message();
  ConstSource a, b;
  auto pa = (*ctx)->NewPlayer(a.Source());
  auto pb = (*ctx)->NewPlayer(b.Source());
  EXPECT_EQ((*ctx)->PlayerCount(), 2);
  pb->SetBufferSize(1'000);
  pa->Play();
  pb->Play();
  ASSERT_TRUE(waitAsks(a, 3));
  ASSERT_TRUE(waitAsks(b, 3));
  for (std::size_t n : a.Asks()) EXPECT_EQ(n, 2'048u);
  for (std::size_t n : b.Asks()) EXPECT_EQ(n, 1'000u);

  pa->Pause();
  const std::size_t asked = a.Asks().size();
  ASSERT_TRUE(waitAsks(b, b.Asks().size() + 6));  // the device goes on calling
  EXPECT_EQ(a.Asks().size(), asked);
  pb.reset();
  EXPECT_EQ((*ctx)->PlayerCount(), 1);
}

// Child: two players of constant 0.25 and 0.5 on SDL's disk driver.
void recordTwoPlayers(const std::string& path) {
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
  auto ctx = AudioContext::Create({});
  if (!ctx) std::exit(2);
  ConstSource a, b;
  a.value = 0.25f;
  b.value = 0.5f;
  auto pa = (*ctx)->NewPlayer(a.Source());
  auto pb = (*ctx)->NewPlayer(b.Source());
  pa->Play();
  pb->Play();
  if (!waitAsks(a, 8)) std::exit(3);
  pa.reset();
  pb.reset();
  ctx->reset();
  std::exit(0);
}

TEST(AudioStream, TheContextMixesItsPlayersAsMonoFloats) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const char* inherited = std::getenv("TARVO_TEST_RECORDING");
  const std::string path =
      inherited
          ? inherited
          : (std::filesystem::temp_directory_path() / ("tarvo-mix-" + std::to_string(getpid()) + ".raw")).string();
  setenv("TARVO_TEST_RECORDING", path.c_str(), 1);
  EXPECT_EXIT(recordTwoPlayers(path), ::testing::ExitedWithCode(0), "");
  unsetenv("TARVO_TEST_RECORDING");

  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path;
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(path);
  // A device buffer may fall between the two Play calls (0.25) or after the
  // players went (0); every other one holds the sum.
  std::size_t mixed = 0;
  for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    float v;
    std::memcpy(&v, bytes.data() + i, 4);
    ASSERT_TRUE(v == 0.75f || v == 0.25f || v == 0.0f) << v << " at sample " << i / 4;
    mixed += v == 0.75f;
  }
  EXPECT_GE(mixed, 4u * 512);
}

}  // namespace
}  // namespace gfx
