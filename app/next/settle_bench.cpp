// One search for the Browser's idle loop on a Next whose loop sits at the
// last place the search reaches, 0x3FF9, so that every start is read (the NEX
// runner asks this once per frame).
#include <benchmark/benchmark.h>

#include "app/machine/next_state.hpp"
#include "app/next/next_bench_setup.hpp"
#include "app/next/settle.hpp"

namespace tarvo {
namespace {

void BM_NextAtIdlePrompt(benchmark::State& state) {
  auto m = newBenchNext(state);
  if (!m) return;
  Tarvo& t = *m;
  NextDevices& nx = *NextOf(t);
  nx.nextRegWriteDirect(0x50, 16);
  nx.nextRegWriteDirect(0x51, 17);
  for (u32 a = 0; a < 0x4000; a++) t.memory.Write(u16(a), 0x76);  // HALTs everywhere: every start is tried
  const u8 loop[] = {0x76, 0x21, 0x3B, 0x5C, 0xCB, 0x6E};
  for (size_t i = 0; i < sizeof loop; i++) t.memory.Write(u16(0x3FF9 + i), loop[i]);
  t.next = std::make_unique<NextBootChain>();
  t.cpu.PC = 0x3FF9;
  for (auto _ : state) benchmark::DoNotOptimize(nextAtIdlePrompt(t));
  if (!nextAtIdlePrompt(t)) state.SkipWithError("the loop was not found");
}
BENCHMARK(BM_NextAtIdlePrompt)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tarvo
