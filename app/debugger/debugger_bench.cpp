// Frames per second of a 48K at the BASIC prompt: without a debug engine,
// with an engine that is not armed (the frame makes no gate call), armed
// with one breakpoint that is never met and one watch on a byte nothing
// writes, and armed by one view whose stop is never met.
#include <benchmark/benchmark.h>

#include "app/debugger/debugger.hpp"
#include "app/machine/headless_bench.hpp"

namespace tarvo {
namespace {

enum class Gate { None, Unarmed, Armed, ViewStop };

void frames(benchmark::State& state, Gate gate) {
  auto m = newBenchMachine(state, "48k", "48.rom");
  if (!m) return;
  Tarvo& zx = *m;
  RunFrames(zx, 100);  // past the start-up memory test, at the prompt
  if (gate != Gate::None) {
    debug::Engine& e = Engine(zx);
    if (gate == Gate::Armed) {
      e.AddBreak(0x9000);
      e.AddWatchPaged(-1, 0x9000);
    }
    if (gate == Gate::ViewStop) {
      e.SetView("", debug::View{.Name = "v", .Addr = 0x9000, .Kind = debug::ViewKind::U16});
      (void)e.SetStop("v", debug::StopOp::Eq, 0xFFFF, "");
    }
  }
  for (auto _ : state) zx.RunFrame();
  if (zx.debugHeld) state.SkipWithError("the debugger stopped the machine");
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_FrameNoEngine(benchmark::State& state) { frames(state, Gate::None); }
void BM_FrameEngineUnarmed(benchmark::State& state) { frames(state, Gate::Unarmed); }
void BM_FrameEngineArmed(benchmark::State& state) { frames(state, Gate::Armed); }
void BM_FrameEngineViewStop(benchmark::State& state) { frames(state, Gate::ViewStop); }
BENCHMARK(BM_FrameNoEngine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameEngineUnarmed)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameEngineArmed)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameEngineViewStop)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tarvo
