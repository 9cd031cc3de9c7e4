/*
 * Carries snapshot opening and saving to the deck through deckSnapshots, a view made on the stack
 * for each call, and turns the deck's failure returns into errors with a message. Cards for a
 * single snapshot are either settled at once or asked for through askCards; the answer then comes
 * back by way of resumeSnapshotOpen, which opens the snapshot with the chosen slots.
 * Multisnapshots have no such second step here: their plan is complete or refused.
 */
#include "app/deck/deck_snapshots.hpp"

#include <filesystem>

#include <fmt/format.h>

#include "app/snapshot/dispatch.hpp"
#include "base/quote.hpp"
#include "pkg/snapshot/classes.hpp"

namespace tarvo {

Result<void> deckSnapshots::revive(const std::string& model) {
  if (deck_.revive(model) < 0) return Failf("the {} cannot start", modelLabel(model));
  return {};
}

// A negative position from the deck means that the machine did not start; any other is returned as
// the new machine's index.
Result<int> deckSnapshots::add(const std::string& model) {
  const i64 at = deck_.add(model);
  if (at < 0) return Failf("the {} cannot start", modelLabel(model));
  return int(at);
}

Result<void> deckSnapshots::switchModelLive(int i, const std::string& model) {
  // The switch tells the user of its own failures; the load that follows
  // refuses a snapshot the machine still does not fit.
  if (!findModel(model)) return Failf("there is no model called {}", Quote(model));
  // Reached only with a known model key, so an unknown one is refused before the machine is
  // touched.
  if (!deck_.retype(machine(i), model))
    return Failf("the machine could not become a {}", snapshot::classOfModelKey(model).String());
  return {};
}

// An index outside the deck is ignored.
void deckSnapshots::revealNew(int i) {
  if (i >= 0 && i < count()) deck_.revealNew(deck_.machines[std::size_t(i)].get());
}

Result<void> deckSnapshots::loadSnapshotHere(int i, const std::string& path, const std::string& format, bool keep) {
  return tarvo::loadSnapshotHere(machine(i), deck_.files(), path, format, keep);
}

// Ends in one of three ways: slots when every card is settled, a refusal when one is not and
// askCards is unset, or a request to askCards with Asked set.
Result<SnapshotCards> deckSnapshots::cardsForSnapshot(const std::string& path, const std::string& format, bool keep,
                                                      const std::vector<cardRecord>& records,
                                                      std::optional<int> target) {
  // Without a target this is null, which no machine's address equals, so no machine counts as
  // leaving and every held card stays taken.
  const Tarvo* leaving = target ? &machine(*target) : nullptr;
  auto search =
      std::make_shared<cardSearch>(deck_.cardSearchFor(path, [leaving](const Tarvo& m) { return &m == leaving; }));
  std::vector<cardFound> found = search->find(0, records);
  bool settled = true;
  for (const cardFound& f : found) settled = settled && f.settled();
  if (settled) return SnapshotCards{slotsOf(found, false).slots, false};
  if (!deck_.askCards) return Fail(cardsNotFound(found));
  cardsRequest ask;
  ask.title = std::filesystem::path(path).filename().string();
  ask.needs.push_back({.machine = 0, .label = "", .recs = records, .found = std::move(found)});
  ask.search = std::move(search);
  // Copies path, format and keep, because the answer may come after this call has returned. The
  // deck is held by reference and must outlive the request. Key 0 matches the single need above; a
  // plan without it resumes with empty slots.
  ask.done = [&deck = deck_, path, format, keep](const cardPlan& plan) {
    const auto it = plan.find(0);
    resumeSnapshotOpen(deck, path, format, keep, it == plan.end() ? cardSlots{} : it->second);
  };
  deck_.askCards(std::move(ask));
  // The slots are empty because the choice is still open; a caller must look at Asked before using
  // them.
  return SnapshotCards{{}, true};
}

Result<void> deckSnapshots::checkCardPlan(const cardSlots& slots, std::optional<int> target) {
  const Tarvo* leaving = target ? &machine(*target) : nullptr;
  return deck_.checkCardPlan({{0, slots}}, [leaving](const Tarvo& m) { return &m == leaving; });
}

Result<multiCardPlan> deckSnapshots::planMultiCards(const std::string& path, const std::vector<std::vector<u8>>& images,
                                                    const multiManifest& manifest) {
  auto needs = deck_.needsOfMulti(path, images, manifest);
  if (!needs) return Fail(needs.error());
  if (auto plan = planOf(needs->needs)) return multiPlanOf(*plan, int(images.size()));
  // Reached when planOf gave no plan. The first need with an unsettled card is reported under its
  // label, such as "Machine 2 (Next)".
  for (const cardNeed& n : needs->needs)
    for (const cardFound& f : n.found)
      if (!f.settled()) return Fail(Wrap(n.label, cardsNotFound(n.found)));
  return Fail(cardsNotFound({}));
}

// Entries with both slots empty are left out of the check. On a refusal the zero-based index
// becomes a count from one, so entry 1 gives 2; on success failing is left untouched.
Result<void> deckSnapshots::checkMultiCardPlan(const multiCardPlan& plan, int& failing) {
  cardPlan byMachine;
  for (std::size_t i = 0; i < plan.size(); ++i)
    if (!plan[i].one.empty() || !plan[i].two.empty()) byMachine[int(i)] = plan[i];
  int at = 0;
  auto ok = deck_.checkCardPlan(
      byMachine, [](const Tarvo&) { return true; }, &at);
  if (!ok) failing = at + 1;
  return ok;
}

// Runs from the request's done callback with no caller to return an error to, so the outcome is
// told as a notice on the front machine.
void resumeSnapshotOpen(machineDeck& deck, const std::string& path, const std::string& format, bool keep,
                        const cardSlots& slots) {
  deckSnapshots view(deck);
  auto ok = openSnapshotWith(view, path, format, keep, slots);
  // Judged after the load: with neither a machine nor idle there is no front to show a notice on.
  if (deck.machines.empty() && !deck.idle) return;
  const std::string base = std::filesystem::path(path).filename().string();
  if (!ok) {
    deck.Front().notice(snapshotRefusal(base, ok.error()));
    return;
  }
  deck.Front().notice(fmt::format("The snapshot {} has been restored", base));
  if (deck.opened) deck.opened(path);
}

// Gives 0 when there is no display manager or it has no screen.
int deckSnapshots::zoom() const { return deck_.dm && deck_.dm->screen ? int(deck_.dm->screen->multiplier) : 0; }

void deckSnapshots::singleTiling() {
  deck_.tiling = deckLayout::single;
  deck_.applyLayout();
}

void deckSnapshots::setZoom(int z) {
  if (deck_.dm) (void)deck_.dm->SetScale(z);
}

// Finds the layout by its exact caption; a caption that matches none leaves the layout as it is.
void deckSnapshots::chooseTiling(const std::string& caption) {
  for (int i = 0; i < kLayoutCount; ++i)
    if (layoutCaption(deckLayout(i)) == caption) return deck_.setLayout(deckLayout(i));
}

// nullopt means that no cards were chosen yet, unlike the empty slots resumeSnapshotOpen can pass.
// Errors go back to the caller and are not shown as a notice here.
Result<void> machineDeck::openSnapshot(const std::string& path, const std::string& format, bool keepPaused) {
  deckSnapshots view(*this);
  auto ok = openSnapshotWith(view, path, format, keepPaused, std::nullopt);
  if (ok && opened) opened(path);
  return ok;
}

Result<void> machineDeck::saveMulti(const std::string& path) {
  deckSnapshots view(*this);
  return saveMultiOf(view, path);
}

Result<int> machineDeck::loadMultiWith(const std::string& path, const std::optional<multiCardPlan>& plan) {
  deckSnapshots view(*this);
  return loadMultiInto(view, path, plan);
}

}  // namespace tarvo
