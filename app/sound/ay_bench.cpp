#include <benchmark/benchmark.h>

#include "app/sound/ay.hpp"

namespace tarvo {
namespace {

// One second of sound from a chip playing three tones with noise and the
// envelope: the generation task's AY share of each second.
void BM_AYGenerateOneSecond(benchmark::State& state) {
  AYChip ay;
  const u8 setup[][2] = {{0, 0x1C}, {2, 0x50}, {4, 0xA0}, {6, 7},     {7, 0x30},
                         {8, 15},   {9, 0x10}, {10, 12},  {11, 0x40}, {13, 14}};
  for (auto [r, v] : setup) ay.WriteRegister(r, v);
  for (auto _ : state) benchmark::DoNotOptimize(ay.GenerateN(44'100, 44'100));
}
BENCHMARK(BM_AYGenerateOneSecond)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarvo
