// The set-up the Next's benchmarks share (benchmarks only: it needs Google
// Benchmark): a headless Next from the shared ROM images with its devices
// attached, and the idle loop they run from RAM.
//
//   auto m = newBenchNext(state);   // null: the benchmark was skipped, and why
//   if (!m) return;
//   NextDevices& nx = *NextOf(*m);
#pragma once

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/machine/headless.hpp"
#include "app/next/devices.hpp"

namespace tarvo {

// A Next made from ../shared/roms with AttachNext done; null when there are
// no ROM images there or the machine cannot be made, the benchmark then
// skipped with the reason.
inline std::unique_ptr<Tarvo> newBenchNext(benchmark::State& state) {
  const std::string roms = std::string(TARVO_SHARED_DIR) + "/roms";
  if (!std::filesystem::exists(roms + "/plus3-0.rom")) {
    state.SkipWithError("no ROM images in ../shared/roms");
    return nullptr;
  }
  auto m = NewHeadlessMachine("next", roms);
  if (!m) {
    state.SkipWithError(m.error().Message().c_str());
    return nullptr;
  }
  (void)AttachNext(**m);
  return std::move(*m);
}

// Puts DI, then NOP, NOP and JR back to the NOPs at 0x8000 and starts there.
inline void runIdleLoop(Tarvo& t) {
  const u8 loop[] = {0xF3, 0x00, 0x00, 0x18, 0xFC};
  t.memory.Load(0x8000, loop);
  t.cpu.PC = 0x8000;
}

}  // namespace tarvo
