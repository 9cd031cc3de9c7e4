// Speed of the processor on zexdoc's first 2,000,000,000 T-states, reported as
// emulated MHz (T-states per microsecond of host time), with no callbacks and
// with both contention callbacks installed (returning 0).
// Run several repetitions (--benchmark_repetitions=5) on a busy host.
#include <filesystem>
#include <fstream>
#include <iterator>

#include <benchmark/benchmark.h>

#include "z80/cpm_runner.hpp"

namespace z80 {
namespace {

constexpr u64 Budget = 2'000'000'000;

std::vector<u8> loadZexdoc() {
  std::ifstream in(std::filesystem::path(TARVO_SHARED_DIR) / "testdata/z80/zex/zexdoc.bin", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

int noDelay(void*, u16, u64) { return 0; }

template <class M>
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
    machine->Run<M>(Budget);
    cycles += machine->cpu.Cycles;
    benchmark::DoNotOptimize(machine->cpu.A);
  }
  state.counters["MHz"] = benchmark::Counter(double(cycles) / 1e6, benchmark::Counter::kIsRate);
}

// The step compiled for the concrete memory type (what a machine gets when its
// memory type is listed in memory_types.hpp).
void BM_ZexdocNoCallbacks(benchmark::State& state) { runZexdoc<FlatMemory>(state, false); }
void BM_ZexdocContentionCallbacks(benchmark::State& state) { runZexdoc<FlatMemory>(state, true); }
// The general step: one virtual call per memory access.
void BM_ZexdocInterfaceNoCallbacks(benchmark::State& state) { runZexdoc<MemoryInterface>(state, false); }

BENCHMARK(BM_ZexdocNoCallbacks)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_ZexdocContentionCallbacks)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_ZexdocInterfaceNoCallbacks)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
}  // namespace z80
