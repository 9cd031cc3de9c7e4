// Headless frames per second of a Next with its core devices, running a loop
// from RAM with interrupts off and no layer shown, at 3.5 and at 28 MHz.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "app/machine/headless.hpp"
#include "app/next/devices.hpp"

namespace tarvo {
namespace {

void BM_FrameNextLoop(benchmark::State& state) {
  const std::string roms = std::string(TARVO_SHARED_DIR) + "/roms";
  if (!std::filesystem::exists(roms + "/plus3-0.rom")) {
    state.SkipWithError("no ROM images in ../shared/roms");
    return;
  }
  auto m = NewHeadlessMachine("next", roms);
  if (!m) {
    state.SkipWithError(m.error().Message().c_str());
    return;
  }
  Tarvo& t = **m;
  NextDevices& nx = AttachNext(t);
  const u8 loop[] = {0xF3, 0x00, 0x00, 0x18, 0xFC};  // DI; NOP; NOP; JR back to the NOPs
  t.memory.Load(0x8000, loop);
  t.cpu.PC = 0x8000;
  nx.nextRegWriteDirect(0x07, static_cast<u8>(state.range(0)));
  RunFrames(t, 10);
  for (auto _ : state) t.RunFrame();
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrameNextLoop)->Arg(0)->Arg(3)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tarvo
