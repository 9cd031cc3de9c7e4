// The set-up the Next's benchmarks share (benchmarks only, as
// headless_bench.hpp): a headless Next from the shared ROM images with its
// devices attached, and the idle loop they run from RAM.
//
//   auto m = newBenchNext(state);   // null: the benchmark was skipped, and why
//   if (!m) return;
//   NextDevices& nx = *NextOf(*m);
#pragma once

#include <memory>

#include <benchmark/benchmark.h>

#include "app/machine/headless_bench.hpp"
#include "app/next/devices.hpp"

namespace tarvo {

// A Next made from ../shared/roms with AttachNext done; null when there are
// no ROM images there or the machine cannot be made, the benchmark then
// skipped with the reason.
inline std::unique_ptr<Tarvo> newBenchNext(benchmark::State& state) {
  auto m = newBenchMachine(state, "next", "plus3-0.rom");
  if (m) (void)AttachNext(*m);
  return m;
}

// Puts DI, then NOP, NOP and JR back to the NOPs at 0x8000 and starts there.
inline void runIdleLoop(Tarvo& t) {
  const u8 loop[] = {0xF3, 0x00, 0x00, 0x18, 0xFC};
  t.memory.Load(0x8000, loop);
  t.cpu.PC = 0x8000;
}

}  // namespace tarvo
