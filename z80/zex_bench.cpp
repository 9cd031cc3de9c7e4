// Speed of the processor on zexdoc's first 2,000,000,000 T-states, reported as
// emulated MHz (T-states per microsecond of host time), with no callbacks and
// with both contention callbacks installed (returning 0).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "z80/cpm_runner.hpp"

namespace z80 {
namespace {

constexpr u64 Budget = 2'000'000'000;

std::vector<u8> loadZexdoc() {
  std::ifstream in(std::filesystem::path(TARVO_SHARED_DIR) / "testdata/z80/zex/zexdoc.bin", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

int noDelay(void*, u16, u64) { return 0; }

void runZexdoc(benchmark::State& state, bool withCallbacks) {
  const std::vector<u8> program = loadZexdoc();
  if (program.empty()) {
    state.SkipWithError("zexdoc.bin not found");
    return;
  }
  u64 cycles = 0;
  for (auto _ : state) {
    auto machine = std::make_unique<CpmMachine>(program);
    if (withCallbacks) {
      machine->cpu.ContendedMemDelay = DelayFn(noDelay, nullptr);
      machine->cpu.ContendedIODelay = DelayFn(noDelay, nullptr);
    }
    machine->Run<FlatMemory>(Budget);
    cycles += machine->cpu.Cycles;
    benchmark::DoNotOptimize(machine->cpu.A);
  }
  state.counters["MHz"] = benchmark::Counter(double(cycles) / 1e6, benchmark::Counter::kIsRate);
}

void BM_ZexdocNoCallbacks(benchmark::State& state) { runZexdoc(state, false); }
void BM_ZexdocContentionCallbacks(benchmark::State& state) { runZexdoc(state, true); }

BENCHMARK(BM_ZexdocNoCallbacks)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_ZexdocContentionCallbacks)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
}  // namespace z80
