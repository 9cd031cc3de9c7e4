// Cost of parsing the carried faces (every fonts::Load parses afresh) and of
// the monospaced stand-in, asked every frame while the Load Binary window is open.
#include <benchmark/benchmark.h>

#include "pkg/fonts/fonts.hpp"

namespace {

void BM_Load(benchmark::State& state, std::string_view name) {
  for (auto _ : state) {
    auto f = fonts::Load(name);
    benchmark::DoNotOptimize(f);
  }
}
BENCHMARK_CAPTURE(BM_Load, Sinclair, "Sinclair");
BENCHMARK_CAPTURE(BM_Load, Cozette, "Cozette");

void BM_NearestMonospacedTomThumb(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(fonts::NearestMonospaced("TomThumb"));
}
BENCHMARK(BM_NearestMonospacedTomThumb);

}  // namespace
