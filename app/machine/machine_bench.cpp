// Headless frames per second: a 48K and a 128K machine with their real ROMs,
// booted to the BASIC prompt (the 128K to its menu) and left running the
// ROM's keyboard loop, with contention.
#include <benchmark/benchmark.h>

#include "app/machine/headless_bench.hpp"

namespace tarvo {
namespace {

void runBasicFrames(benchmark::State& state, const char* model, const char* romFile) {
  auto m = newBenchMachine(state, model, romFile);
  if (!m) return;
  RunFrames(*m, 100);  // past the start-up memory test, at the prompt
  for (auto _ : state) m->RunFrame();
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
void BM_Frame48KBasic(benchmark::State& state) { runBasicFrames(state, "48k", "48.rom"); }
void BM_Frame128KBasic(benchmark::State& state) { runBasicFrames(state, "128k", "128-0.rom"); }
BENCHMARK(BM_Frame48KBasic)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Frame128KBasic)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tarvo
