/*
 * Saving pauses the deck's machines, writes them one by one into a temporary folder, reads the
 * files back and packs the bytes with a manifest. Loading works in two stages: the file is
 * unpacked, its snapshots examined and the cards planned and checked before a machine is added or
 * removed; then the new machines are added behind the old ones. The old ones go after the last
 * load has succeeded, so a failure is undone by taking the new ones out. Front, zoom and tiling
 * come last, when the machine numbers are final.
 */
#include "app/snapshot/multi_deck.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <fmt/format.h>
#include <stdlib.h>
#include <unistd.h>

#include "app/machine/machine.hpp"
#include "app/snapshot/dispatch.hpp"
#include "app/snapshot/next.hpp"
#include "base/file.hpp"
#include "pkg/snapshot/classes.hpp"

namespace tarvo {

namespace fs = std::filesystem;

Result<TempFolder> TempFolder::Make(std::string_view prefix) {
  std::error_code ec;
  const fs::path base = fs::temp_directory_path(ec);
  if (ec) return Fail(Wrap("finding the temporary folder", Error(ec.message())));
  // mkdtemp replaces the six X's in place, so the pattern must be a writable string and afterwards
  // holds the folder's real path.
  std::string pattern = (base / (std::string(prefix) + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr)
    return Fail(Wrap(fmt::format("making a folder in {}", base.string()), Error(std::strerror(errno))));
  return TempFolder(std::move(pattern));
}

TempFolder::~TempFolder() {
  // A moved-from folder has an empty path and must not delete what its new owner holds. A failed
  // removal ends in ec, as a destructor has no way to return it.
  if (path_.empty()) return;
  std::error_code ec;
  fs::remove_all(path_, ec);
}

namespace {

constexpr std::string_view kTempPrefix = "tarvo-tms-";

// Numbers count from 1 and are padded to two digits: n = 3 gives machine03.tvs.
std::string machineFile(const TempFolder& dir, int n) {
  return (fs::path(dir.Path()) / fmt::format("machine{:02}.tvs", n)).string();
}

// The Next-layout refusal said as the user needs it here.
Error machineError(int n, const Error& err) {
  if (Is(err, ErrNextLayout))
    return Wrap(fmt::format("machine {}", n), Error("it was saved by another build of Tarvo and cannot be loaded"));
  return Wrap(fmt::format("machine {}", n), err);
}

Result<void> writePrivate(const std::string& path, const std::vector<u8>& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return Fail(Wrap(fmt::format("writing {}", path), Error(std::strerror(errno))));
  std::size_t done = 0;
  // write may take fewer bytes than asked, so the loop goes on from done until all are out; a call
  // interrupted by a signal is simply repeated.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // close can change errno, so the cause of the failed write is kept first.
      const int e = errno;
      ::close(fd);
      return Fail(Wrap(fmt::format("writing {}", path), Error(std::strerror(e))));
    }
    done += std::size_t(n);
  }
  // Some file systems report a failed write only at close, so its result counts too.
  if (::close(fd) != 0) return Fail(Wrap(fmt::format("writing {}", path), Error(std::strerror(errno))));
  return {};
}

// Gives every machine its remembered pause flag back when it goes.
struct PauseKeeper {
  MultiDeck& deck;
  std::vector<bool> was;
  ~PauseKeeper() {
    // Stops at the shorter of the two lengths: after an early return only the machines noted so
    // far have a flag to give back.
    for (std::size_t i = 0; i < was.size() && int(i) < deck.count(); ++i) deck.machine(int(i)).paused = was[i];
  }
};

}  // namespace

Result<void> saveMultiOf(MultiDeck& deck, const std::string& path) {
  // An idle deck counts as no machines, whatever count() gives.
  const int n = deck.idle() ? 0 : deck.count();
  if (n < 2) return Fail(Error("a multisnapshot is of two machines or more"));
  // Made before the first machine is paused, so that each return below restores the flags.
  PauseKeeper keeper{deck, {}};
  for (int i = 0; i < n; ++i) {
    keeper.was.push_back(deck.machine(i).paused);
    deck.machine(i).paused = true;
  }
  auto dir = TempFolder::Make(kTempPrefix);
  if (!dir) return Fail(dir.error());

  multiManifest manifest{.layout = deck.tilingCaption(), .front = deck.front(), .zoom = deck.zoom()};
  std::vector<std::vector<u8>> snapshots;
  // SaveSnapshotFormat writes to a path, so each snapshot goes through a file. snapshots and
  // manifest.machines grow together, and entry i of both is machine i of the deck.
  for (int i = 0; i < n; ++i) {
    const std::string file = machineFile(*dir, i + 1);
    if (auto ok = SaveSnapshotFormat(deck.machine(i), file, "tvs"); !ok)
      return Fail(Wrap(fmt::format("machine {} ({})", i + 1, deck.label(i)), ok.error()));
    auto bytes = ReadFile(file, kMultiEntryLimit);
    if (!bytes) return Fail(bytes.error());
    snapshots.push_back(std::move(*bytes));
    manifest.machines.push_back({.model = deck.model(i), .name = deck.name(i), .renamed = deck.renamed(i)});
  }
  return writeMultiSnapshot(path, snapshots, std::move(manifest));
}

multiCardPlan multiPlanOf(const cardPlan& plan, int n) {
  multiCardPlan out(std::size_t(std::max(n, 0)));
  // Machine numbers are from 0 here: with n = 2, entries 0 and 1 are kept and entry 5 is dropped.
  // A machine without an entry keeps empty slots.
  for (const auto& [machine, slots] : plan)
    if (machine >= 0 && machine < n) out[std::size_t(machine)] = slots;
  return out;
}

Result<int> loadMultiInto(MultiDeck& deck, const std::string& path, const std::optional<multiCardPlan>& given) {
  auto contents = readMultiSnapshot(path);
  if (!contents) return Fail(contents.error());
  const multiManifest& manifest = contents->manifest;
  const int n = int(manifest.machines.size());
  // A file of one machine loads even when several are not allowed.
  if (n >= 2 && !deck.severalAllowed())
    return Failf("it has {} machines, and Preferences have the window at one: turn Multi on", n);

  auto dir = TempFolder::Make(kTempPrefix);
  if (!dir) return Fail(dir.error());
  std::vector<std::string> files, models;
  for (int i = 0; i < n; ++i) {
    const std::string file = machineFile(*dir, i + 1);
    if (auto ok = writePrivate(file, contents->snapshots[std::size_t(i)]); !ok) return Fail(ok.error());
    auto sm = readSnapshotMachine(file, "tvs");
    if (!sm) return Fail(machineError(i + 1, sm.error()));
    const std::string& want = manifest.machines[std::size_t(i)].model;
    // The manifest's model holds only if it is of the snapshot's class: plus2 stays for a 128K
    // snapshot, while 48k gives way to the model the snapshot itself starts as.
    const bool fits = !want.empty() && snapshot::classOfModelKey(want) == sm->Class;
    files.push_back(file);
    models.push_back(fits ? want : sm->StartModel);
  }

  multiCardPlan plan;
  if (given) {
    plan = *given;
  } else {
    auto planned = deck.planMultiCards(path, contents->snapshots, manifest);
    if (!planned) return Fail(planned.error());
    plan = std::move(*planned);
  }
  // The check sets the machine number, already counted from 1, so it goes into the message without
  // the + 1 used elsewhere.
  int concerned = 0;
  if (auto ok = deck.checkMultiCardPlan(plan, concerned); !ok)
    return Fail(Wrap(fmt::format("machine {}", concerned), ok.error()));

  const bool wasIdle = deck.idle();
  const int earlier = wasIdle ? 0 : deck.count();
  const int earlierFront = deck.front();
  std::vector<int> added;
  // New machines are removed from the highest number down, so the numbers still to be removed stay
  // valid. A deck that was idle loses its last machine through makeIdle instead of remove.
  const auto undo = [&] {
    if (!wasIdle) {
      deck.flip(earlierFront);
      for (auto it = added.rbegin(); it != added.rend(); ++it) deck.remove(*it);
      return;
    }
    while (added.size() > 1) {
      deck.remove(added.back());
      added.pop_back();
    }
    if (deck.count() == 1) deck.makeIdle();
  };

  for (int i = 0; i < n; ++i) {
    int at = 0;
    if (deck.idle()) {
      if (auto ok = deck.revive(models[std::size_t(i)]); !ok) {
        undo();
        return Fail(machineError(i + 1, ok.error()));
      }
    } else {
      auto idx = deck.add(models[std::size_t(i)]);
      if (!idx) {
        undo();
        return Fail(machineError(i + 1, idx.error()));
      }
      at = *idx;
    }
    added.push_back(at);
    deck.flip(at);
    // A plan may be shorter than the list of machines; those past its end get no cards.
    if (std::size_t(i) < plan.size() && (!plan[std::size_t(i)].one.empty() || !plan[std::size_t(i)].two.empty()))
      if (auto ok = deck.giveCards(at, plan[std::size_t(i)]); !ok) {
        undo();
        return Fail(machineError(i + 1, ok.error()));
      }
    auto loaded = deck.loadSnapshotHere(at, files[std::size_t(i)], "tvs", false);
    deck.setCardsApproved(at, false);
    if (!loaded) {
      undo();
      return Fail(machineError(i + 1, loaded.error()));
    }
    // The file just loaded goes with the temporary folder on return, so the machine must not name
    // it as its source.
    deck.fromSnapshot(at).clear();
    const multiMachineEntry& e = manifest.machines[std::size_t(i)];
    if (!e.name.empty()) {
      deck.name(at) = e.name;
      deck.renamed(at) = e.renamed;
    }
  }

  // With 2 earlier machines and 3 new ones at 2, 3 and 4, removing 1 and then 0 moves the new ones
  // to 0, 1 and 2, the manifest's own order. That is why the manifest's front can be used as it
  // stands below.
  for (int i = earlier - 1; i >= 0; --i) deck.remove(i);
  const int front = manifest.front >= 0 && manifest.front < deck.count() ? manifest.front : 0;
  deck.flip(front);
  deck.select(front);
  // chooseTiling does nothing for a caption the deck lacks, so the single tiling set first is what
  // remains then.
  deck.singleTiling();
  if (manifest.zoom > 0) deck.setZoom(manifest.zoom);
  deck.chooseTiling(manifest.layout);
  return n;
}

}  // namespace tarvo
