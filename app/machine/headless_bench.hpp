// The machine every benchmark starts from (benchmarks only: it needs Google
// Benchmark and the build's TARVO_SHARED_DIR).
//
//   auto m = newBenchMachine(state, "48k", "48.rom");   // null: skipped, and why
//   if (!m) return;
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <benchmark/benchmark.h>

#include "app/machine/headless.hpp"

namespace tarvo {

// A headless machine of model made from ../shared/roms; null when romFile is
// not there or the machine cannot be made, the benchmark then skipped with
// the reason.
inline std::unique_ptr<Tarvo> newBenchMachine(benchmark::State& state, std::string_view model,
                                              std::string_view romFile) {
  const std::string roms = std::string(TARVO_SHARED_DIR) + "/roms";
  if (!std::filesystem::exists(roms + "/" + std::string(romFile))) {
    state.SkipWithError("no ROM images in ../shared/roms");
    return nullptr;
  }
  auto m = NewHeadlessMachine(model, roms);
  if (!m) {
    state.SkipWithError(m.error().Message().c_str());
    return nullptr;
  }
  return std::move(*m);
}

}  // namespace tarvo
