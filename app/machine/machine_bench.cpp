// Headless frames per second: a 48K machine with its real ROM, booted to the
// BASIC prompt and left running the ROM's keyboard loop, with contention.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "app/machine/headless.hpp"

namespace tarvo {
namespace {

void BM_Frame48KBasic(benchmark::State& state) {
  const std::string roms = std::string(TARVO_SHARED_DIR) + "/roms";
  if (!std::filesystem::exists(roms + "/48.rom")) {
    state.SkipWithError("no ROM images in ../shared/roms");
    return;
  }
  auto m = NewHeadlessMachine("48k", roms);
  if (!m) {
    state.SkipWithError(m.error().Message().c_str());
    return;
  }
  RunFrames(**m, 100);  // past the start-up memory test, at the prompt
  for (auto _ : state) (*m)->RunFrame();
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Frame48KBasic)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tarvo
