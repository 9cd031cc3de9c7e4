// A 48K loading a long data block through the ROM's loader (LD-BYTES), in
// turbo loading frames against the normal frames of the same load (the tape
// in the accurate mode), in frames per second.
#include <benchmark/benchmark.h>

#include "app/machine/headless_bench.hpp"
#include "app/tape/tape.hpp"
#include "pkg/tap/tap.hpp"

namespace tarvo {
namespace {

// Puts the machine into LD-BYTES for the block, returning to a JR $.
void enterLoader(Tarvo& m, u16 n) {
  m.memory.Write(0x6000, 0x18);
  m.memory.Write(0x6001, 0xFE);
  m.memory.Write(0x5FFE, 0x00);
  m.memory.Write(0x5FFF, 0x60);
  m.cpu.SP = 0x5FFE;
  m.cpu.SetIX(0x8000);
  m.cpu.SetDE(n);
  m.cpu.A = 0xFF;
  m.cpu.F = 0x01;
  m.cpu.PC = 0x0556;
}

void load48K(benchmark::State& state, int mode) {
  auto made = newBenchMachine(state, "48k", "48.rom");
  if (!made) return;
  Tarvo& m = *made;
  RunFrames(m, 100);
  TapePlayer& tape = InstallTape(m);
  std::vector<u8> data(30000);
  for (std::size_t i = 0; i < data.size(); i++) data[i] = static_cast<u8>(i * 37);
  if (!tape.loadTAP(tap::dataBlock(data))) {
    state.SkipWithError("the tape did not load");
    return;
  }
  tape.st.Loaded = true;
  tape.SetMode(mode);
  auto restart = [&] {
    tape.Stop();
    m.RunTurboAwareFrame(false);  // ends turbo, if on
    tape.Rewind();
    enterLoader(m, static_cast<u16>(data.size()));
    tape.Play();
  };
  restart();
  for (auto _ : state) {
    m.RunTurboAwareFrame(false);
    if (!tape.st.Playing || m.cpu.PC == 0x6000) {
      state.PauseTiming();
      restart();
      state.ResumeTiming();
    }
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Load48KTurbo(benchmark::State& state) { load48K(state, kTapeTurbo); }
void BM_Load48KNormal(benchmark::State& state) { load48K(state, kTapeAccurate); }
BENCHMARK(BM_Load48KTurbo);
BENCHMARK(BM_Load48KNormal);

}  // namespace
}  // namespace tarvo
