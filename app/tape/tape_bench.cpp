// Headless 48K frames at the BASIC prompt (the machine's own frame benchmark),
// without a tape and with a long tape playing in the accurate mode, whose
// pulse engine then runs after every instruction.
#include <benchmark/benchmark.h>

#include "app/machine/headless_bench.hpp"
#include "app/tape/tape.hpp"
#include "pkg/tap/tap.hpp"

namespace tarvo {
namespace {

void frames48K(benchmark::State& state, bool withTape) {
  auto m = newBenchMachine(state, "48k", "48.rom");
  if (!m) return;
  Tarvo& zx = *m;
  TapePlayer& tape = InstallTape(zx);
  RunFrames(zx, 100);  // past the start-up memory test, at the prompt
  if (withTape) {
    std::vector<u8> program(40000);
    for (std::size_t i = 0; i < program.size(); i++) program[i] = static_cast<u8>(i * 37);
    if (!tape.loadTAP(tap::EncodeProgram("bench", program, 10))) {
      state.SkipWithError("the tape did not load");
      return;
    }
    tape.st.Loaded = true;
    tape.SetMode(kTapeAccurate);
    tape.Play();
  }
  for (auto _ : state) {
    zx.RunFrame();
    if (withTape && !tape.st.Playing) {
      tape.Rewind();
      tape.Play();
    }
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Frame48KNoTape(benchmark::State& state) { frames48K(state, false); }
void BM_Frame48KTapePlaying(benchmark::State& state) { frames48K(state, true); }
BENCHMARK(BM_Frame48KNoTape)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Frame48KTapePlaying)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tarvo
