// One turn of a deck of eight 48K machines in the grid layout: the seven
// machines behind the front one run their frame, and every tile's thumbnail
// is refreshed and drawn on SDL's software renderer.
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "app/deck/deck.hpp"
#include "app/input/files_testing.hpp"
#include "app/machine/headless.hpp"
#include "gfx/window.hpp"

namespace tarvo {
namespace {

void BM_DeckTurnEight48K(benchmark::State& state) {
  const std::string roms = std::string(TARVO_SHARED_DIR) + "/roms";
  if (!std::filesystem::exists(roms + "/48.rom")) {
    state.SkipWithError("no ROM images in ../shared/roms");
    return;
  }
  auto win = gfx::Window::Open({.width = 960, .height = 768, .title = "bench", .hidden = true, .software = true});
  if (!win) {
    state.SkipWithError("no window on this video driver");
    return;
  }
  auto make = [&](std::string_view model) -> std::unique_ptr<Tarvo> {
    auto m = NewHeadlessMachine(model, roms);
    if (!m) return nullptr;
    RunFrames(**m, 100);  // at the BASIC prompt
    return std::move(*m);
  };
  auto first = make("48k");
  if (!first) {
    state.SkipWithError("the 48K ROM did not load");
    return;
  }
  auto dm = NewDisplayManager(&first->screen);
  first->SetDisplay(dm.get());
  test::NoMedia media;
  MachineFiles files = media.files();
  auto deck = newMachineDeck(std::move(first), "48k", dm.get(), nullptr, make, files);
  for (int i = 1; i < 8; i++) deck->add("48k");
  deck->setLayout(deckLayout::grid);
  dm->currentWidth = 960;
  dm->currentHeight = 768;
  i64 turn = 0;
  for (auto _ : state) {
    deck->runBehind(++turn, 1500);
    deck->drawTiles();
  }
  state.counters["turns"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  deck->Unload();
}
BENCHMARK(BM_DeckTurnEight48K)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarvo
