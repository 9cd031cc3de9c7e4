// Opening a snapshot into the machine deck.
#include "app/snapshot/opener.hpp"

#include <filesystem>
#include <functional>
#include <vector>

#include "app/machine/machine.hpp"
#include "app/snapshot/dispatch.hpp"
#include "app/snapshot/own.hpp"
#include "pkg/snapshot/format.hpp"

namespace tarvo {
namespace {

snapshot::machineClass frontClass(SnapshotDeck& deck) { return classOfMachine(deck.machine(deck.front())); }

// With 31 machines there is room for one more; with 32 there is none, whatever the preference
// says.
bool roomForAnother(SnapshotDeck& deck) { return deck.severalAllowed() && deck.count() < kMaxDeckMachines; }

// What the front machine was before it was switched for a load.
struct Switched {
  std::string model;
  bool paused = false;
  std::vector<u8> image;
};

}  // namespace

std::string snapshotKey(const std::string& path) {
  // The error-code form reports failure here instead of throwing.
  std::error_code ec;
  const auto abs = std::filesystem::absolute(path, ec);
  if (ec) return std::filesystem::path(path).lexically_normal().string();
  // The cleaning works on the text alone: /a/b/../c.z80 becomes /a/c.z80, while links are not
  // followed, so two names of one file give two keys.
  return abs.lexically_normal().string();
}

// Must choose as the branches of openSnapshotWith do, since the cards are searched and checked for
// this target before the deck is changed.
std::optional<int> snapshotTarget(SnapshotDeck& deck, snapshot::machineClass cls, const std::string& key) {
  if (deck.idle()) return std::nullopt;
  const int f = deck.front();
  if (frontClass(deck) == cls && deck.fromSnapshot(f) == key) return f;
  if (roomForAnother(deck)) return std::nullopt;
  return f;
}

Result<void> openSnapshotWith(SnapshotDeck& deck, const std::string& path, const std::string& given, bool keep,
                              const std::optional<cardSlots>& givenPlan) {
  const std::string format = given.empty() ? snapshot::DetectSnapshotFormat(path) : given;
  auto wants = readSnapshotMachine(path, format);
  if (!wants) return Fail(wants.error());
  const std::string key = snapshotKey(path);

  auto records = deck.snapshotCards(path, format);
  if (!records) return Fail(records.error());
  const bool hasCards = !records->empty();
  cardSlots plan;
  if (hasCards) {
    const auto target = snapshotTarget(deck, wants->Class, key);
    if (givenPlan) {
      plan = *givenPlan;
    } else {
      auto found = deck.cardsForSnapshot(path, format, keep, *records, target);
      if (!found) return Fail(found.error());
      // The open ends here without having failed; it is finished later by a call that brings the
      // chosen plan.
      if (found->Asked) return Fail(Error(ErrCardsAsked));
      plan = found->Plan;
    }
    if (auto ok = deck.checkCardPlan(plan, target); !ok) return ok;
  }
  // Nothing in the deck has changed up to here.

  int target = 0;
  bool isNew = false;
  // Stays empty when the front takes the snapshot without a change of model, as no machine was
  // made or switched.
  std::function<void()> undo = [] {};
  // Declared out here because undo refers to it and runs after the branch that fills it has ended.
  std::optional<Switched> switched;
  if (deck.idle()) {
    if (auto ok = deck.revive(wants->StartModel); !ok) return ok;
    target = 0;
    isNew = true;
    undo = [&deck] { deck.makeIdle(); };
  } else if (const int f = deck.front(); frontClass(deck) == wants->Class && deck.fromSnapshot(f) == key) {
    target = f;
  } else if (roomForAnother(deck)) {
    auto added = deck.add(wants->StartModel);
    if (!added) return Fail(added.error());
    target = *added;
    deck.flip(target);
    isNew = true;
    // The old front comes forward again before the new machine goes, so the front never names a
    // removed one.
    undo = [&deck, f, target] {
      deck.flip(f);
      deck.remove(target);
    };
  } else {
    target = f;
    const snapshot::machineClass mine = frontClass(deck);
    if (mine != wants->Class) {
      if (!deck.canSwitchModel()) return Fail(snapshot::snapshotMismatch{wants->Class, mine}.AsError());
      // Keep the machine as it is, to put it back should the load fail.
      Tarvo& m = deck.machine(f);
      // Taken before the switch, while the machine still has its old model and state; if no image
      // can be had, nothing is switched.
      auto image = SnapshotBytes(m);
      if (!image) return Fail(image.error());
      switched = Switched{deck.model(f), m.paused, std::move(*image)};
      if (auto ok = deck.switchModelLive(f, wants->StartModel); !ok) return ok;
      deck.model(f) = wants->StartModel;
      undo = [&deck, f, &switched] {
        if (auto back = deck.switchModelLive(f, switched->model); !back) return;
        deck.setCardsApproved(f, true);  // the image's cards are the machine's own
        (void)LoadSnapshotData(deck.machine(f), switched->image);
        deck.setCardsApproved(f, false);
        deck.model(f) = switched->model;
        // Set after the image is loaded, so that the load has no say in the final value.
        deck.machine(f).paused = switched->paused;
      };
    }
  }

  if (hasCards) {
    if (auto ok = deck.giveCards(target, plan); !ok) {
      undo();
      return ok;
    }
  }
  auto loaded = deck.loadSnapshotHere(target, path, format, keep);
  // Cleared for either outcome, and before undo, which may remove the machine that target names.
  deck.setCardsApproved(target, false);
  if (!loaded) {
    undo();
    return loaded;
  }
  // Recorded only after success, since this key makes the next open of the same file a reload into
  // this machine.
  deck.fromSnapshot(target) = key;
  if (isNew) deck.revealNew(target);
  return {};
}

}  // namespace tarvo
