// Headless frames per second of a Next with its core devices, running a loop
// from RAM with interrupts off and no layer shown, at 3.5 and at 28 MHz; and
// the cost of the Next's picture: one frame composed whole with all four
// layers on (and again in a blending order), a frame whose picture the
// copper changes at 50 lines, one whose copper changes it every 8 pixels
// along 15 lines, and one whose border the processor changes all frame long.
#include <vector>

#include <benchmark/benchmark.h>

#include "app/card/divmmc.hpp"
#include "app/next/next_bench_setup.hpp"
#include "app/next/video.hpp"

namespace tarvo {
namespace {

void BM_FrameNextLoop(benchmark::State& state) {
  auto m = newBenchNext(state);
  if (!m) return;
  Tarvo& t = *m;
  NextDevices& nx = *NextOf(t);
  runIdleLoop(t);
  nx.nextRegWriteDirect(0x07, static_cast<u8>(state.range(0)));
  RunFrames(t, 10);
  for (auto _ : state) t.RunFrame();
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrameNextLoop)->Arg(0)->Arg(3)->Unit(benchmark::kMicrosecond);

// The same loop at 3.5 MHz without (0) and with (1) a DivMMC attached and
// its automatic paging enabled, so that every access passes its hooks.
void BM_FrameNextDivMMCLoop(benchmark::State& state) {
  auto m = newBenchNext(state);
  if (!m) return;
  Tarvo& t = *m;
  NextDevices& nx = *NextOf(t);
  if (state.range(0)) {
    class NoImage final : public SDCardImage {
      Result<size_t> ReadAt(std::span<u8>, u64) override { return size_t{0}; }
    };
    EnableDivMMC(t, std::make_unique<NoImage>(), 0, std::vector<u8>(kDivMMCROMSize));
    nx.nextRegWriteDirect(0x0A, 0x10);
  }
  runIdleLoop(t);
  RunFrames(t, 10);
  for (auto _ : state) t.RunFrame();
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrameNextDivMMCLoop)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A Next with every layer on: the ULA's bars and paper, a 40-column tilemap
// with attributes, 320x256 Layer 2 with half its colours transparent, and 64
// sprites spread over the frame, in the order sprites, Layer 2, ULA.
Tarvo* allLayers(benchmark::State& state, std::unique_ptr<Tarvo>& owned) {
  owned = newBenchNext(state);
  if (!owned) return nullptr;
  Tarvo& t = *owned;
  NextDevices& nx = *NextOf(t);
  for (int i = 0; i < 6912; i++) t.memory.Write(static_cast<u16>(0x4000 + i), static_cast<u8>(i * 7));
  nx.nextRegWriteDirect(0x6B, 0x80);
  nx.nextRegWriteDirect(0x6E, 0x20);
  nx.nextRegWriteDirect(0x6F, 0x30);
  for (int i = 0; i < 2560; i++)
    t.memory.Write(static_cast<u16>(0x6000 + i), static_cast<u8>(i % 2 ? (i & 0x0C) : i % 4));
  for (int i = 0; i < 128; i++) t.memory.Write(static_cast<u16>(0x7000 + i), static_cast<u8>(i * 13));
  nx.nextRegWriteDirect(0x69, 0x80);
  nx.nextRegWriteDirect(0x70, 0x10);
  // Half of Layer 2's colours are transparent, so half its pixels show the
  // tilemap and the ULA below.
  nx.nextRegWriteDirect(0x43, 0x10);
  nx.nextRegWriteDirect(0x40, 0);
  for (int i = 0; i < 256; i++) nx.nextRegWriteDirect(0x41, static_cast<u8>(i % 2 ? i : 0xE3));
  for (int p = 0; p < 10; p++)
    for (int o = 0; o < 8192; o++) nx.memory.pageWrite(16 + p, o, static_cast<u8>(o + p));
  t.io.WritePort(0x303B, 0);
  for (int i = 0; i < 16384; i++) t.io.WritePort(0x005B, static_cast<u8>(i * 3));
  t.io.WritePort(0x303B, 0);
  for (int s = 0; s < 64; s++)
    for (u8 b : {static_cast<u8>(s * 37), static_cast<u8>(s * 23), static_cast<u8>(s & 1), static_cast<u8>(0x80 | s)})
      t.io.WritePort(0x0057, b);
  nx.nextRegWriteDirect(0x15, 0x01);
  return &t;
}

void BM_ComposeWholeFrame(benchmark::State& state) {
  std::unique_ptr<Tarvo> owned;
  Tarvo* t = allLayers(state, owned);
  if (t == nullptr) return;
  NextVideo& v = *NextOf(*t)->video;
  for (auto _ : state) benchmark::DoNotOptimize(v.ComposeNextFrame(nullptr, &t->screen, 1));
}
BENCHMARK(BM_ComposeWholeFrame)->Unit(benchmark::kMicrosecond);

// The same frame in order 6: sprites over the sum of Layer 2 and the ULA
// with the tilemap over it.
void BM_ComposeBlendedFrame(benchmark::State& state) {
  std::unique_ptr<Tarvo> owned;
  Tarvo* t = allLayers(state, owned);
  if (t == nullptr) return;
  NextOf(*t)->nextRegWriteDirect(0x15, 6 << 2 | 0x01);
  NextVideo& v = *NextOf(*t)->video;
  for (auto _ : state) benchmark::DoNotOptimize(v.ComposeNextFrame(nullptr, &t->screen, 1));
}
BENCHMARK(BM_ComposeBlendedFrame)->Unit(benchmark::kMicrosecond);

// One frame run and shown while the copper changes the fallback colour at
// every fourth line from video line 0 (50 changes), against the same frame
// without the copper.
// Loads the copper's program from address 0 and starts it in mode 3.
void startCopper(NextDevices& nx, const std::vector<u16>& words) {
  nx.nextRegWriteDirect(0x62, 0);
  nx.nextRegWriteDirect(0x61, 0);
  for (u16 w : words) {
    nx.nextRegWriteDirect(0x63, static_cast<u8>(w >> 8));
    nx.nextRegWriteDirect(0x63, static_cast<u8>(w));
  }
  nx.nextRegWriteDirect(0x62, 0xC0);
}

// The measured loop: a frame run and its picture made for the display.
void runAndShowFrames(benchmark::State& state, Tarvo& t) {
  NextDevices& nx = *NextOf(t);
  for (auto _ : state) {
    t.RunFrame();
    benchmark::DoNotOptimize(nx.video->NextFrame(nullptr, &t.screen, 1));
  }
}

void BM_FrameWithCopperChanges(benchmark::State& state) {
  std::unique_ptr<Tarvo> owned;
  Tarvo* t = allLayers(state, owned);
  if (t == nullptr) return;
  runIdleLoop(*t);
  if (state.range(0) != 0) {
    std::vector<u16> words;
    for (int i = 0; i < 50; i++) {
      words.push_back(static_cast<u16>(0x8000 | 4 * i));
      words.push_back(static_cast<u16>(0x4A00 | i));
    }
    startCopper(*NextOf(*t), words);
  }
  runAndShowFrames(state, *t);
}
BENCHMARK(BM_FrameWithCopperChanges)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Colour bars within lines: on 15 lines the copper changes the fallback
// colour at each of its 32 horizontal positions over the ULA's area (480
// changes a frame, 8 pixels apart).
void BM_FrameWithColourBars(benchmark::State& state) {
  std::unique_ptr<Tarvo> owned;
  Tarvo* t = allLayers(state, owned);
  if (t == nullptr) return;
  runIdleLoop(*t);
  std::vector<u16> words;
  for (int line = 0; line < 15; line++)
    for (int h = 0; h < 32; h++) {
      words.push_back(static_cast<u16>(0x8000 | h << 9 | (8 + 12 * line)));
      words.push_back(static_cast<u16>(0x4A00 | ((line * 32 + h) & 0xFF)));
    }
  startCopper(*NextOf(*t), words);
  runAndShowFrames(state, *t);
}
BENCHMARK(BM_FrameWithColourBars)->Unit(benchmark::kMicrosecond);

// The processor changes the border colour every 24 T-states all frame long
// (about 2,900 changes), over the same four layers.
void BM_FrameWithBorderChanges(benchmark::State& state) {
  std::unique_ptr<Tarvo> owned;
  Tarvo* t = allLayers(state, owned);
  if (t == nullptr) return;
  // DI; loop: LD A,1; OUT (0xFE),A; LD A,2; OUT (0xFE),A; JR loop
  const u8 loop[] = {0xF3, 0x3E, 0x01, 0xD3, 0xFE, 0x3E, 0x02, 0xD3, 0xFE, 0x18, 0xF6};
  t->memory.Load(0x8000, loop);
  t->cpu.PC = 0x8000;
  RunFrames(*t, 2);
  runAndShowFrames(state, *t);
}
BENCHMARK(BM_FrameWithBorderChanges)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tarvo
