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
  if (i >= 0 && i < count()) deck_.revealNew(deck_.machines[std::size_t(i)].get());
}

Result<void> deckSnapshots::loadSnapshotHere(int i, const std::string& path, const std::string& format, bool keep) {
  return tarvo::loadSnapshotHere(machine(i), files_(), path, format, keep);
}

void connectSnapshotOpener(machineDeck& deck, std::function<MachineFiles&()> files) {
  deck.openSnapshotWith = [files = std::move(files)](machineDeck& d, const std::string& path,
                                                      const std::string& format, bool keep) -> Result<void> {
    deckSnapshots view(d, files);
    auto ok = openSnapshotWith(view, path, format, keep, std::nullopt);
    if (ok && d.opened) d.opened(path);
    return ok;
  };
}

}  // namespace tarvo
