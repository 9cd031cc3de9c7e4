/*
 * These tests save and load multisnapshots through a fake deck that holds real machines in a
 * vector, so snapshots pass through the real file code while the deck's bookkeeping stays in plain
 * fields the tests can read. The fixture points TMPDIR at a folder of its own and fails a test
 * that leaves anything there. Files to load come either from saveMultiOf or from fileOf, which
 * marks each machine with its own PC so that a mix-up of order shows.
 */
#include "app/snapshot/multi_deck.hpp"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/machine/machine.hpp"
#include "app/machine/machine_test_util.hpp"
#include "app/snapshot/dispatch.hpp"
#include "app/snapshot/next.hpp"
#include "base/file.hpp"
#include "base/temp_dir_testing.hpp"

namespace tarvo {
namespace {

namespace fs = std::filesystem;

// A deck of real machines with the deck's bookkeeping; every call it gets
// is recorded.
class FakeMultiDeck final : public MultiDeck {
 public:
  // The ROM folder is kept by reference and must outlive the deck; the fixture declares roms
  // before deck for that reason.
  explicit FakeMultiDeck(const RomFolder& roms) : roms_(roms) {}

  struct Entry {
    // Held by pointer, so a machine keeps its address while the vector grows or loses others. The
    // undo test compares these addresses.
    std::unique_ptr<Tarvo> m;
    std::string model, from, name;
    bool renamed = false;
  };
  std::vector<Entry> machines;
  // loads counts the calls of loadSnapshotHere from 1, and the call whose number equals failAtLoad
  // fails. At 0 none does.
  int frontIndex = 0, sel = -1, zoomNow = 2, zoomAsked = 0, loads = 0, failAtLoad = 0;
  bool several = true, single = false;
  std::string caption = "Side by Side", chosen;
  std::optional<Error> loadError;

  Tarvo* addMachine(const std::string& model, const std::string& name = "") {
    machines.push_back({ModelMachine(roms_, model), model, "", name});
    return machines.back().m.get();
  }

  // Idle is the same as empty here, so adding a machine by hand is enough to make the deck a
  // running one.
  bool idle() const override { return machines.empty(); }
  int count() const override { return int(machines.size()); }
  int front() const override { return frontIndex; }
  Tarvo& machine(int i) override { return *machines.at(std::size_t(i)).m; }
  std::string& fromSnapshot(int i) override { return machines.at(std::size_t(i)).from; }
  std::string& model(int i) override { return machines.at(std::size_t(i)).model; }
  bool severalAllowed() const override { return several; }
  // The card steps: these tests use snapshots without cards.
  Result<SnapshotCards> cardsForSnapshot(const std::string&, const std::string&, bool, const std::vector<cardRecord>&,
                                         std::optional<int>) override {
    return SnapshotCards{};
  }
  Result<void> checkCardPlan(const cardSlots&, std::optional<int>) override { return {}; }
  Result<void> giveCards(int, const cardSlots&) override { return {}; }
  // Called on an empty deck, so the revived machine is number 0 and becomes the front one.
  Result<void> revive(const std::string& model) override {
    addMachine(model);
    frontIndex = 0;
    return {};
  }
  void makeIdle() override { machines.clear(); }
  Result<int> add(const std::string& model) override {
    addMachine(model);
    return count() - 1;
  }
  void flip(int i) override { frontIndex = i; }
  // Later machines move down by one. The front index is only pulled back into range and does not
  // follow the machine it named, so the caller has to flip after removing machines below the
  // front.
  void remove(int i) override {
    machines.erase(machines.begin() + i);
    if (frontIndex >= count()) frontIndex = std::max(0, count() - 1);
  }
  bool canSwitchModel() const override { return false; }
  Result<void> switchModelLive(int, const std::string&) override { return {}; }
  void revealNew(int) override {}
  Result<void> loadSnapshotHere(int i, const std::string& path, const std::string& format, bool keep) override {
    // Fails before the machine is touched, with loadError when a test has set one.
    if (++loads == failAtLoad) return Fail(loadError ? *loadError : Error("the load broke"));
    Tarvo& m = machine(i);
    if (auto ok = LoadSnapshotFormat(m, path, format); !ok) return ok;
    m.paused = keep;
    return {};
  }
  std::string& name(int i) override { return machines.at(std::size_t(i)).name; }
  bool& renamed(int i) override { return machines.at(std::size_t(i)).renamed; }
  std::string label(int i) const override { return machines.at(std::size_t(i)).model; }
  std::string tilingCaption() const override { return caption; }
  int zoom() const override { return zoomNow; }
  void select(int i) override { sel = i; }
  // Changes the caption as well, so a load that took the tiling from the deck instead of the
  // manifest would show in chosen.
  void singleTiling() override { single = true, caption = "One Machine"; }
  void setZoom(int z) override { zoomAsked = z; }
  void chooseTiling(const std::string& c) override { chosen = c; }

 private:
  const RomFolder& roms_;
};

class MultiDeckTest : public ::testing::Test {
 protected:
  RomFolder roms;
  test::TempDir dir{"multideck"};
  test::TempDir tmp{"multitmp"};
  FakeMultiDeck deck{roms};
  std::string oldTmp;

  void SetUp() override {
    // temp_directory_path looks at TMPDIR first, so the code under test makes its folders inside
    // tmp. An empty old value is treated like an unset one at the end.
    if (const char* t = std::getenv("TMPDIR")) oldTmp = t;
    ::setenv("TMPDIR", tmp.Path().c_str(), 1);
  }
  void TearDown() override {
    // No private folder is left behind on any way out.
    for (const auto& e : fs::directory_iterator(tmp.Path()))
      ADD_FAILURE() << "left behind: " << e.path().filename().string();
    if (oldTmp.empty())
      ::unsetenv("TMPDIR");
    else
      ::setenv("TMPDIR", oldTmp.c_str(), 1);
  }

  std::string path(const std::string& name) { return dir.Path() + "/" + name; }

  // A file of machines of those models, machine i with PC 0x8000 + i.
  std::string fileOf(const std::vector<std::string>& models, multiManifest manifest = {}) {
    // Entries given in the manifest are kept as they are, even when they name a wrong model;
    // missing ones are filled in with the true model. With three models and one given entry, the
    // second and third are filled in.
    std::vector<std::vector<u8>> snaps;
    for (std::size_t i = 0; i < models.size(); ++i) {
      auto m = ModelMachine(roms, models[i]);
      m->cpu.PC = u16(0x8000 + i);
      const std::string f = path(fmt::format("m{}.tvs", i));
      EXPECT_TRUE(SaveSnapshotFormat(*m, f, "tvs").has_value());
      snaps.push_back(*ReadFile(f, 1 << 24));
      if (manifest.machines.size() <= i) manifest.machines.push_back({.model = models[i]});
    }
    // Each call writes to the same name, so a second call in one test replaces the first file.
    const std::string p = path("file.tms");
    EXPECT_TRUE(writeMultiSnapshot(p, snaps, manifest).has_value());
    return p;
  }
};

TEST_F(MultiDeckTest, FewerThanTwoMachinesAreRefused) {
  deck.addMachine("48k");
  auto ok = saveMultiOf(deck, path("one.tms"));
  ASSERT_FALSE(ok.has_value());
  EXPECT_EQ(ok.error().Message(), "a multisnapshot is of two machines or more");
  // The refusal comes before anything is written, so no file may exist.
  EXPECT_FALSE(fs::exists(path("one.tms")));
}

TEST_F(MultiDeckTest, SaveKeepsEachPauseAndLoadBringsTheDeckBack) {
  deck.addMachine("48k", "Left")->cpu.PC = 0x9001;
  deck.addMachine("128k", "Right")->paused = true;
  // One machine is renamed and one is not, one paused and one running, so a value that is fixed or
  // swapped between them would be caught.
  deck.machines[1].renamed = true;
  deck.frontIndex = 1;
  ASSERT_TRUE(saveMultiOf(deck, path("pair.tms")).has_value());
  EXPECT_FALSE(deck.machine(0).paused);
  EXPECT_TRUE(deck.machine(1).paused);

  FakeMultiDeck other(roms);
  // The deck loaded into starts with a machine of a third model, which has to be gone afterwards.
  other.addMachine("plus3");
  other.fromSnapshot(0) = "x";
  auto n = loadMultiInto(other, path("pair.tms"), std::nullopt);
  ASSERT_TRUE(n.has_value()) << n.error().Message();
  EXPECT_EQ(*n, 2);
  ASSERT_EQ(other.count(), 2);
  EXPECT_EQ(other.model(0), "48k");
  EXPECT_EQ(other.model(1), "128k");
  // The PC set before saving shows that the machine's state came through, not just its model.
  EXPECT_EQ(other.machine(0).cpu.PC, 0x9001);
  EXPECT_EQ(other.name(0), "Left");
  EXPECT_FALSE(other.renamed(0));
  EXPECT_EQ(other.name(1), "Right");
  EXPECT_TRUE(other.renamed(1));
  EXPECT_EQ(other.fromSnapshot(0), "");
  // The new machines were added as 1 and 2 and moved to 0 and 1 when the old one went; front 1 is
  // therefore the second machine of the file.
  EXPECT_EQ(other.front(), 1);
  EXPECT_EQ(other.sel, 1);
  EXPECT_TRUE(other.single);
  // The 2 is the saving deck's zoomNow, carried in the manifest.
  EXPECT_EQ(other.zoomAsked, 2);
  EXPECT_EQ(other.chosen, "Side by Side");
}

// A multisnapshot gets the mode every other snapshot gets under the user's
// umask (not a private one).
TEST_F(MultiDeckTest, ASavedFileGetsTheModeOfTheOtherSaves) {
  deck.addMachine("48k");
  deck.addMachine("128k");
  for (const mode_t mask : {mode_t(022), mode_t(027), mode_t(002)}) {
    SCOPED_TRACE(mask);
    // The umask belongs to the whole process, so it is put back before the assertions, which may
    // leave the test early.
    const mode_t was = ::umask(mask);
    const auto saved = saveMultiOf(deck, path("pair.tms"));
    const auto single = SaveSnapshotFormat(deck.machine(0), path("one.tvs"), "tvs");
    ::umask(was);
    ASSERT_TRUE(saved.has_value()) << saved.error().Message();
    ASSERT_TRUE(single.has_value()) << single.error().Message();
    const auto bits = [](const std::string& p) { return fs::status(p).permissions(); };
    // Mask 022 gives 0644, 027 gives 0640 and 002 gives 0664.
    EXPECT_EQ(bits(path("pair.tms")), fs::perms(0666 & ~mask));
    EXPECT_EQ(bits(path("pair.tms")), bits(path("one.tvs")));
    fs::remove(path("pair.tms"));
    fs::remove(path("one.tvs"));
  }
}

TEST_F(MultiDeckTest, AnIdleDeckRevivesForTheFirstMachine) {
  // The first machine comes through revive and the second through add, since the deck is no longer
  // idle by then. PC 0x8001 on machine 1 shows that the order held.
  const std::string f = fileOf({"48k", "128k"});
  auto n = loadMultiInto(deck, f, std::nullopt);
  ASSERT_TRUE(n.has_value()) << n.error().Message();
  ASSERT_EQ(deck.count(), 2);
  EXPECT_EQ(deck.machine(1).cpu.PC, 0x8001);
}

TEST_F(MultiDeckTest, MultiOffRefusesSeveralMachinesButNotOne) {
  deck.several = false;
  auto three = loadMultiInto(deck, fileOf({"48k", "48k", "48k"}), std::nullopt);
  ASSERT_FALSE(three.has_value());
  EXPECT_EQ(three.error().Message(), "it has 3 machines, and Preferences have the window at one: turn Multi on");
  // The refusal comes before the deck is touched, so it is still idle.
  EXPECT_TRUE(deck.idle());
  auto one = loadMultiInto(deck, fileOf({"48k"}), std::nullopt);
  ASSERT_TRUE(one.has_value()) << one.error().Message();
  EXPECT_EQ(deck.count(), 1);
}

TEST_F(MultiDeckTest, TheEntrysModelHoldsOnlyWhenItsClassFits) {
  struct Case {
    std::string entry, want;
  };
  // All three load a 128K snapshot: 48k is of another class and gives way, plus2 is of the same
  // class and stays, and an empty entry leaves the choice to the snapshot.
  for (const Case& c : {Case{"48k", "128k"}, Case{"plus2", "plus2"}, Case{"", "128k"}}) {
    FakeMultiDeck d(roms);
    multiManifest m;
    m.machines = {{.model = c.entry}};
    auto n = loadMultiInto(d, fileOf({"128k"}, m), std::nullopt);
    ASSERT_TRUE(n.has_value()) << c.entry << ": " << n.error().Message();
    EXPECT_EQ(d.model(0), c.want) << c.entry;
  }
}

// A TS2068 in a multisnapshot comes back as a TS2068; an entry that names
// another class for it, or names the TS2068 for another class's snapshot,
// gives way to the snapshot's own model.
TEST_F(MultiDeckTest, ATS2068ComesBackAsATS2068) {
  struct Case {
    std::vector<std::string> saved, entries, want;
  };
  const Case cases[] = {
      {{"ts2068", "48k"}, {"ts2068", "48k"}, {"ts2068", "48k"}},
      {{"ts2068", "48k"}, {"48k", "ts2068"}, {"ts2068", "48k"}},
  };
  for (const Case& c : cases) {
    FakeMultiDeck d(roms);
    multiManifest m;
    for (const std::string& e : c.entries) m.machines.push_back({.model = e});
    auto n = loadMultiInto(d, fileOf(c.saved, m), std::nullopt);
    ASSERT_TRUE(n.has_value()) << n.error().Message();
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(d.model(i), c.want[std::size_t(i)]) << i;
      // Asks the machine itself, as the model string alone would only show what the deck was told.
      EXPECT_EQ(d.machine(i).memory.isTS2068(), c.want[std::size_t(i)] == "ts2068") << i;
      EXPECT_EQ(d.machine(i).cpu.PC, 0x8000 + i) << i;
    }
  }
}

TEST_F(MultiDeckTest, AFailureOnTheSecondMachineLeavesTheDeckAsItWas) {
  struct Case {
    std::optional<Error> err;
    std::string message;
  };
  const std::string f = fileOf({"48k", "48k", "48k"});
  for (const Case& c : {Case{std::nullopt, "machine 2: the load broke"},
                        Case{Error(ErrNextLayout),
                             "machine 2: it was saved by another build of Tarvo and cannot be "
                             "loaded"}}) {
    FakeMultiDeck d(roms);
    Tarvo* a = d.addMachine("plus3");
    Tarvo* b = d.addMachine("128k");
    d.frontIndex = 1;
    d.flip(0);
    d.frontIndex = 1;
    // The first load succeeds, so by the time of the failure two new machines stand at 2 and 3 and
    // both have to be removed.
    d.failAtLoad = 2;
    d.loadError = c.err;
    auto n = loadMultiInto(d, f, std::nullopt);
    ASSERT_FALSE(n.has_value());
    EXPECT_EQ(n.error().Message(), c.message);
    ASSERT_EQ(d.count(), 2);
    // The same addresses mean the very machines from before are still there, not new ones of the
    // same model.
    EXPECT_EQ(&d.machine(0), a);
    EXPECT_EQ(&d.machine(1), b);
    // The load had flipped to the new machines, so the front has to be set back.
    EXPECT_EQ(d.front(), 1);
  }
  // From an idle deck the first machine goes idle again.
  FakeMultiDeck idle(roms);
  // Here the undo removes the second machine and sends the revived first one away with makeIdle.
  idle.failAtLoad = 2;
  ASSERT_FALSE(loadMultiInto(idle, f, std::nullopt).has_value());
  EXPECT_TRUE(idle.idle());
}

TEST_F(MultiDeckTest, AnUnreadableFileChangesNothing) {
  deck.addMachine("48k");
  // The text fails while the archive is being opened or searched for its manifest, long before the
  // deck is involved.
  const std::string bad = dir.Write("bad.tms", "not a zip");
  ASSERT_FALSE(loadMultiInto(deck, bad, std::nullopt).has_value());
  EXPECT_EQ(deck.count(), 1);
}

}  // namespace
}  // namespace tarvo
