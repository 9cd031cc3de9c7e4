// Cost of a stepper's layout, which needs the widest formatted value of its
// range: measured afresh and from the working cache.
#include <benchmark/benchmark.h>

#include "kovui/recording_renderer.hpp"
#include "kovui/stepper.hpp"

namespace {

void stepperLayout(benchmark::State& state, bool cached) {
  kovui::RecordingRenderer r;
  const kovui::TextWidthFn tw = kovui::WidthAt(r, 1);
  kovui::Stepper s{0, 0, int(state.range(0)), 10};
  for (auto _ : state) {
    if (!cached) s.widths = {};
    benchmark::DoNotOptimize(s.layout({}, 8, tw));
    r.Reset();
  }
}

void BM_StepperLayoutMeasured(benchmark::State& state) { stepperLayout(state, false); }
void BM_StepperLayoutCached(benchmark::State& state) { stepperLayout(state, true); }
BENCHMARK(BM_StepperLayoutMeasured)->Arg(100)->Arg(65535);
BENCHMARK(BM_StepperLayoutCached)->Arg(100)->Arg(65535);

}  // namespace
