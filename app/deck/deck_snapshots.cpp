#include "app/deck/deck_snapshots.hpp"

#include <fmt/format.h>

#include "base/quote.hpp"

namespace tarvo {

Result<void> deckSnapshots::revive(const std::string& model) {
  (void)deck_.revive(model);
  return {};
}

Result<int> deckSnapshots::add(const std::string& model) { return int(deck_.add(model)); }

Result<void> deckSnapshots::switchModelLive(int i, const std::string& model) {
  // The switch tells the user of its own failures; the load that follows
  // refuses a snapshot the machine still does not fit.
  if (!findModel(model)) return Failf("there is no model called {}", Quote(model));
  deck_.retype(machine(i), model);
  return {};
}

void deckSnapshots::revealNew(int i) {
  deck_.reveal = {.on = true, .machine = deck_.machines[std::size_t(i)].get(), .began = deck_.now()};
}

Result<void> deckSnapshots::loadSnapshotHere(int i, const std::string& path, const std::string& format, bool keep) {
  return tarvo::loadSnapshotHere(machine(i), files_(), path, format, keep);
}

int deckSnapshots::zoom() const { return deck_.dm && deck_.dm->screen ? int(deck_.dm->screen->multiplier) : 0; }

void deckSnapshots::singleTiling() {
  deck_.tiling = deckLayout::single;
  deck_.applyLayout();
}

void deckSnapshots::setZoom(int z) {
  if (deck_.dm) (void)deck_.dm->SetScale(z);
}

void deckSnapshots::chooseTiling(const std::string& caption) {
  for (int i = 0; i < kLayoutCount; ++i)
    if (layoutCaption(deckLayout(i)) == caption) return deck_.setLayout(deckLayout(i));
}

void connectSnapshotOpener(machineDeck& deck, std::function<MachineFiles&()> files) {
  deck.saveMultiWith = [files](machineDeck& d, const std::string& path) {
    deckSnapshots view(d, files);
    return saveMultiOf(view, path);
  };
  deck.loadMultiHook = [files](machineDeck& d, const std::string& path, const std::optional<multiCardPlan>& plan) {
    deckSnapshots view(d, files);
    return loadMultiInto(view, path, plan);
  };
  deck.openSnapshotWith = [files = std::move(files)](machineDeck& d, const std::string& path,
                                                      const std::string& format, bool keep) -> Result<void> {
    deckSnapshots view(d, files);
    auto ok = openSnapshotWith(view, path, format, keep, std::nullopt);
    if (ok && d.opened) d.opened(path);
    return ok;
  };
}

}  // namespace tarvo
