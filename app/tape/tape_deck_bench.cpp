// One frame of the tape deck's model over a tape of several million pulses,
// at a place inside the list: the elapsed time walks at most one index chunk.
#include <benchmark/benchmark.h>

#include "app/tape/tape_deck.hpp"

namespace tarvo {
namespace {

void deckUpdate(benchmark::State& state) {
  auto m = NewTarvo(kAudioBackendSilent);
  TapePlayer& tape = InstallTape(*m);
  TapeState& st = tape.st;
  st.Loaded = true;
  st.Filename = "long.tzx";
  st.Mode = kTapeAccurate;
  st.Pulses.resize(6'000'000);
  for (std::size_t i = 0; i < st.Pulses.size(); i++) st.Pulses[i] = 855 + static_cast<int>(i % 3) * 855;
  st.PulsesGeneration++;
  st.Position = 3'000'000 + 4000;  // near the end of an index chunk
  tapeDeck deck;
  deck.place = kDeckBottom;
  tapeDeckView view;
  deck.Update(&tape, 1.0 / 50, view);  // builds the index once
  for (auto _ : state) {
    deck.Update(&tape, 1.0 / 50, view);
    benchmark::DoNotOptimize(view.Elapsed);
  }
}
BENCHMARK(deckUpdate);

}  // namespace
}  // namespace tarvo
