// One window frame of the display at zoom 2 on SDL's software renderer
// (SDL_VIDEODRIVER=offscreen): the picture the display writes into its frame
// itself (gpu 1) against the renderer's decoded picture in the screen texture.
#include <random>

#include <benchmark/benchmark.h>

#include "app/display/display_manager.hpp"

namespace tarvo {
namespace {

void BM_RenderFrame(benchmark::State& state) {
  auto win = gfx::Window::Open(
      {.width = 640, .height = 512, .title = "bench", .hidden = true, .software = true, .targetFPS = 0});
  if (!win) {
    state.SkipWithError("no window on this video driver");
    return;
  }
  SpectrumScreen screen;
  SpectrumMemory mem(screen);
  SpectrumIO io(&mem, nullptr);
  std::mt19937 rng(1);
  for (auto& b : screen.bitmap) b = u8(rng());
  for (auto& a : screen.attributes) a = u8(rng());
  auto dm = NewDisplayManager(&screen);
  dm->SetVideoRenderer(*LookupVideoRenderer(""));
  dm->currentHeight = dm->targetHeight;
  dm->isAnimating = false;
  dm->InitializeAfterWindow();
  dm->gpuTexturesReady = state.range(0) != 0;
  for (auto _ : state) dm->Render(false, mem, screen, io);
  dm->gpuTexturesReady = true;
  dm->CleanupTextures();
}
BENCHMARK(BM_RenderFrame)->Arg(1)->Arg(0)->ArgNames({"gpu"})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarvo
