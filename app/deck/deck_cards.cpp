// The cards of snapshots opened into the deck: the search's folders, the
// check of a plan, and giving a machine its cards.
#include <cerrno>
#include <filesystem>
#include <map>

#include <fmt/format.h>
#include <sys/stat.h>

#include "app/card/card_records.hpp"
#include "app/deck/deck.hpp"
#include "app/snapshot/multisnapshot.hpp"
#include "base/file.hpp"

namespace fs = std::filesystem;

namespace tarvo {
namespace {

// Refusals name a card by its file name alone, so "/x/a.img" is told to the user as "a.img".
std::string baseName(const std::string& path) { return fs::path(path).filename().string(); }

// A bare file name has no parent path and gives ".", the current folder, where an empty string
// would name no folder: "a.img" gives "." and "/x/a.img" gives "/x".
std::string folderOf(const std::string& path) {
  const fs::path p(path);
  return p.has_parent_path() ? p.parent_path().string() : std::string(".");
}

}  // namespace

// Builds the search from cardDirs' folders, then the folders of cards mounted in the deck's
// machines, then the snapshot's own folder. Repeated folders are kept. The held callback captures
// this deck by pointer, so the search must not outlive it, while leaves is copied in.
cardSearch machineDeck::cardSearchFor(const std::string& snapshotPath, const Leaves& leaves) const {
  cardSearch s;
  if (cardDirs) s.dirs = cardDirs();
  for (const auto& rec : machines)
    for (const mountedCard& c : mountedCards(*rec->zx)) s.dirs.push_back(folderOf(c.path));
  s.dirs.push_back(folderOf(snapshotPath));
  s.held = [this, leaves](const std::string& path) -> i64 {
    const i64 n = cardUse(path).machine;
    if (n == 0) return 0;
    // A machine that leaves in this load gives up its card, so the card counts as free and 0 is
    // returned, just as for a card in no machine.
    if (leaves) {
      const Tarvo* m = machineAt(n);
      if (m && leaves(*m)) return 0;
    }
    return n;
  };
  return s;
}

// Stops at the first refusal and changes no machine. failing gets the plan's key for the refused
// entry, and 0 on success; since 0 is also a valid key, callers must judge by the Result.
Result<void> machineDeck::checkCardPlan(const cardPlan& plan, const Leaves& leaves, int* failing) const {
  std::map<std::string, int> seen;  // canonical path to its need's machine
  for (const auto& [machine, slots] : plan) {
    auto fail = [&](std::string msg) -> Result<void> {
      if (failing) *failing = machine;
      return Fail(cardsUnusable(std::move(msg)));
    };
    for (const std::string* path : {&slots.one, &slots.two}) {
      if (path->empty()) continue;
      const std::string name = baseName(*path);
      struct stat st {};
      if (::stat(path->c_str(), &st) != 0) {
        if (errno == ENOENT) return fail(name + " is not there any more");
        return fail(
            fmt::format("{} cannot be used: {}", name, cardErrorText(Errorf("stat {}: {}", *path, ErrnoText(errno)))));
      }
      // stat follows symbolic links, so a link to a regular file passes here, while a folder is
      // refused.
      if (!S_ISREG(st.st_mode)) return fail(name + " is not a card image");
      // Keyed by canonical path, so two spellings of one file, such as "a.img" and "./a.img", are
      // caught as the same card.
      const std::string key = canonical(*path);
      if (auto it = seen.find(key); it != seen.end()) {
        if (it->second == machine) return fail(name + " is given for both slots, and a card is in one slot at a time");
        return fail(name + " is given to two machines, and a card is in one machine at a time");
      }
      seen.emplace(key, machine);
      const i64 holder = cardUse(*path).machine;
      if (holder == 0) continue;
      const Tarvo* m = machineAt(holder);
      // Only a holder that is found and leaves lets the card through; with an empty leaves, a card
      // in use is refused whichever machine holds it.
      if (leaves && m && leaves(*m)) continue;
      return fail(fmt::format("{} is in machine {} now, and a card is in one machine at a time", name, holder));
    }
  }
  if (failing) *failing = 0;
  return {};
}

Result<void> machineDeck::giveCards(Tarvo& m, const cardSlots& slots) const {
  if (!mountCards) return Fail(Error("this window cannot give a Next its cards"));
  // Said as the cards' refusal: the snapshot cannot be loaded, and why.
  if (auto ok = mountCards(m, slots.one, slots.two, slots.approved); !ok)
    return Fail(cardsUnusable(ok.error().Message()));
  // Set only after the mount succeeded, so a refused mount leaves the machine's earlier approval
  // as it was.
  m.cardsApproved = slots.approved;
  return {};
}

// Makes one need for each image that has card records. Images without records are skipped, so
// needs can be shorter than images, and need.machine, the zero-based image index, ties them
// together. One image with unreadable records fails the whole call.
Result<machineDeck::MultiNeeds> machineDeck::needsOfMulti(const std::string& path,
                                                          const std::vector<std::vector<u8>>& images,
                                                          const multiManifest& manifest) const {
  MultiNeeds out;
  // Every running machine counts as leaving, so a card mounted now does not stand in the way.
  out.search = std::make_shared<cardSearch>(cardSearchFor(path, [](const Tarvo&) { return true; }));
  for (size_t i = 0; i < images.size(); i++) {
    auto recs = readCardRecords(images[i]);
    if (!recs) return Fail(Wrap(fmt::format("machine {}", i + 1), recs.error()));
    if (recs->empty()) continue;
    cardNeed need;
    need.machine = static_cast<int>(i);
    // The manifest may list fewer machines than there are images; those beyond its end get an
    // empty model key instead of a read past the end.
    const std::string model = i < manifest.machines.size() ? manifest.machines[i].model : std::string();
    need.label = fmt::format("Machine {} ({})", i + 1, modelLabel(model));
    need.recs = std::move(*recs);
    need.found = out.search->find(need.machine, need.recs);
    out.needs.push_back(std::move(need));
  }
  return out;
}

// Reads the multisnapshot from disk first; a read error is handed back unchanged.
Result<machineDeck::MultiNeeds> machineDeck::multiCardNeeds(const std::string& path) const {
  auto read = readMultiSnapshot(path);
  if (!read) return Fail(read.error());
  return needsOfMulti(path, read->snapshots, read->manifest);
}

}  // namespace tarvo
