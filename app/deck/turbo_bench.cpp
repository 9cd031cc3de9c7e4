// A machine made by the deck's factory, as the program makes every machine
// (with the Next's companion), loading a long data block through the ROM's
// loader (LD-BYTES): in turbo loading frames against the normal frames of
// the same load (the tape in the accurate mode), in frames per second.
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "app/deck/factory.hpp"
#include "app/machine/headless.hpp"
#include "app/tape/tape.hpp"
#include "pkg/tap/tap.hpp"

namespace tarvo {
namespace {

// Puts the machine into LD-BYTES for the block, with the 48K BASIC ROM paged
// in, returning to a JR $.
void enterLoader(Tarvo& m, u16 n) {
  if (m.memory.is128K()) m.memory.SetPaging(0x10);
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

void load(benchmark::State& state, const char* model, int mode) {
  const std::string roms = std::string(TARVO_SHARED_DIR) + "/roms";
  if (!std::filesystem::exists(roms + "/128-1.rom")) {
    state.SkipWithError("no ROM images in ../shared/roms");
    return;
  }
  machineHooks hooks;
  auto made = makeMachineFactory({.hooks = &hooks, .romDir = [&] { return roms; }})(model);
  Tarvo& m = *made;
  RunFrames(m, 100);
  TapePlayer& tape = *tapeOf(m);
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
  bool turbo = false;
  for (auto _ : state) {
    m.RunTurboAwareFrame(false);
    turbo = turbo || m.turboActive;
    if (!tape.st.Playing || m.cpu.PC == 0x6000) {
      state.PauseTiming();
      restart();
      state.ResumeTiming();
    }
  }
  if (turbo != (mode == kTapeTurbo)) state.SkipWithError("turbo frames ran in the wrong mode");
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Load48KTurbo(benchmark::State& state) { load(state, "48k", kTapeTurbo); }
void BM_Load48KNormal(benchmark::State& state) { load(state, "48k", kTapeAccurate); }
void BM_Load128KTurbo(benchmark::State& state) { load(state, "128k", kTapeTurbo); }
void BM_Load128KNormal(benchmark::State& state) { load(state, "128k", kTapeAccurate); }
BENCHMARK(BM_Load48KTurbo);
BENCHMARK(BM_Load48KNormal);
BENCHMARK(BM_Load128KTurbo);
BENCHMARK(BM_Load128KNormal);

}  // namespace
}  // namespace tarvo
