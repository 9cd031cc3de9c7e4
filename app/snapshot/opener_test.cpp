/*
 * Checks which machine takes a snapshot, and that a refused or failed open leaves the deck as it
 * was. FakeDeck holds real machines and real loading, while the card steps give canned answers set
 * by its flags. Each test writes small snapshot files, opens them through openSnapshotWith and
 * then reads the deck's entries and counters. The program counter stored in a file serves as the
 * mark that this very file was loaded.
 */
#include "app/snapshot/opener.hpp"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "app/machine/machine.hpp"
#include "app/machine/machine_test_util.hpp"
#include "app/snapshot/dispatch.hpp"
#include "app/snapshot/snapshot_test_util.hpp"
#include "base/temp_dir_testing.hpp"
#include "pkg/snapshot/machine_state.hpp"

namespace tarvo {
namespace {

// A deck of real machines with the deck's bookkeeping and nothing else.
class FakeDeck final : public SnapshotDeck {
 public:
  explicit FakeDeck(const RomFolder& roms) : roms_(roms) {}

  // One machine with its deck record: model and from are what the opener reads and writes through
  // references.
  struct Entry {
    std::unique_ptr<Tarvo> m;
    std::string model, from;
    bool approved = false;
  };
  std::vector<Entry> machines;
  int frontIndex = 0;
  // Switches for the tests: several and switchable open the add and switch paths, cards makes
  // snapshots have records, and asked makes the search report an open dialog.
  bool several = true, switchable = true, cards = false, asked = false;
  int switches = 0, reveals = 0, approvals = 0;

  // May move the entries in memory, so references from model() or fromSnapshot() do not outlast
  // it.
  void addMachine(const std::string& model) { machines.push_back({ModelMachine(roms_, model), model, ""}); }

  bool idle() const override { return machines.empty(); }
  int count() const override { return static_cast<int>(machines.size()); }
  int front() const override { return frontIndex; }
  Tarvo& machine(int i) override { return *machines.at(static_cast<size_t>(i)).m; }
  std::string& fromSnapshot(int i) override { return machines.at(static_cast<size_t>(i)).from; }
  std::string& model(int i) override { return machines.at(static_cast<size_t>(i)).model; }
  bool severalAllowed() const override { return several; }
  Result<void> revive(const std::string& model) override {
    addMachine(model);
    frontIndex = 0;
    return {};
  }
  // Idle is the same as having no entries, so this drops every machine.
  void makeIdle() override { machines.clear(); }
  Result<int> add(const std::string& model) override {
    addMachine(model);
    // The new machine is last in the list; it does not come to the front until flip.
    return count() - 1;
  }
  void flip(int i) override { frontIndex = i; }
  void remove(int i) override { machines.erase(machines.begin() + i); }
  bool canSwitchModel() const override { return switchable; }
  // Puts a fresh machine in the old one's place, so earlier state can only come back from the
  // image the opener took. The record's model name is left for the opener to update.
  Result<void> switchModelLive(int i, const std::string& model) override {
    ++switches;
    machines.at(static_cast<size_t>(i)).m = ModelMachine(roms_, model);
    return {};
  }
  void revealNew(int) override { ++reveals; }
  Result<void> loadSnapshotHere(int i, const std::string& path, const std::string& format, bool keep) override {
    Tarvo& m = machine(i);
    // Follows the loader's contract: paused for the load, running again after a failure, and after
    // success paused only when keep is set.
    m.paused = true;
    if (auto ok = LoadSnapshotFormat(m, path, format); !ok) {
      m.paused = false;
      return ok;
    }
    m.paused = keep;
    return {};
  }
  // One fixed record for any path, which is enough to send the opener through the card steps.
  Result<std::vector<cardRecord>> snapshotCards(const std::string&, const std::string&) override {
    if (!cards) return std::vector<cardRecord>{};
    return std::vector<cardRecord>{{.Slot = 1, .Sig = 7, .Size = 1 << 20, .Table = "", .Name = "a.img"}};
  }
  Result<SnapshotCards> cardsForSnapshot(const std::string&, const std::string&, bool, const std::vector<cardRecord>&,
                                         std::optional<int>) override {
    return SnapshotCards{{"a.img", "", false}, asked};
  }
  Result<void> checkCardPlan(const cardSlots&, std::optional<int>) override { return {}; }
  // Accepts the cards without setting the approved flag, so approvals counts only what the opener
  // itself sets.
  Result<void> giveCards(int, const cardSlots&) override { return {}; }
  void setCardsApproved(int i, bool on) override {
    machines.at(static_cast<size_t>(i)).approved = on;
    // Counts only the times the flag is set; clearing it is seen in the entry.
    if (on) ++approvals;
  }

 private:
  // Held by reference, so the ROM folder must outlive the deck; the fixture declares it first for
  // that reason.
  const RomFolder& roms_;
};

class Opener : public ::testing::Test {
 protected:
  RomFolder roms;
  test::TempDir dir{"opener"};
  FakeDeck deck{roms};

  // Writes a .z80 file of the given model whose program counter is pc, and returns its path.
  std::string z80(const std::string& name, snapshot::Model model, u16 pc) {
    snapshot::MachineState st;
    st.Model = model;
    st.CPU.PC = pc;
    return dir.Write(name, snapshot::EncodeZ80v3(st));
  }
};

TEST_F(Opener, TheFrontsOwnFileReloadsIntoIt) {
  const std::string f = z80("a.z80", snapshot::Model48K, 0x8001);
  deck.addMachine("48k");
  // With the class and the key both matching, the front counts as this file's own machine,
  // although more machines are allowed.
  deck.fromSnapshot(0) = snapshotKey(f);
  ASSERT_TRUE(openSnapshotWith(deck, f, "", false, std::nullopt).has_value());
  EXPECT_EQ(deck.count(), 1);
  EXPECT_EQ(deck.machine(0).cpu.PC, 0x8001);
  // Only a machine made for the load is revealed, not one that is reloaded.
  EXPECT_EQ(deck.reveals, 0);
}

TEST_F(Opener, AnotherFileAddsAMachineInFrontUnlessThirtyTwoRun) {
  const std::string f = z80("b.z80", snapshot::Model128K, 0x8002);
  deck.addMachine("48k");
  ASSERT_TRUE(openSnapshotWith(deck, f, "", false, std::nullopt).has_value());
  ASSERT_EQ(deck.count(), 2);
  EXPECT_EQ(deck.front(), 1);
  EXPECT_EQ(deck.model(1), "128k");
  EXPECT_EQ(deck.machine(1).cpu.PC, 0x8002);
  // The recorded key is what would send a second open of this file back to machine 1.
  EXPECT_EQ(deck.fromSnapshot(1), snapshotKey(f));
  EXPECT_EQ(deck.reveals, 1);

  while (deck.count() < kMaxDeckMachines) deck.addMachine("128k");
  // One of the 128K machines the loop added: the full deck leaves only the front to take the file,
  // and its class fits without a switch.
  deck.frontIndex = 5;
  const std::string g = z80("c.z80", snapshot::Model128K, 0x8003);
  ASSERT_TRUE(openSnapshotWith(deck, g, "", false, std::nullopt).has_value());
  EXPECT_EQ(deck.count(), kMaxDeckMachines);
  EXPECT_EQ(deck.front(), 5);
  EXPECT_EQ(deck.machine(5).cpu.PC, 0x8003);
}

TEST_F(Opener, WithOneMachineAllowedTheFrontIsSwitched) {
  deck.several = false;
  deck.addMachine("48k");
  const std::string f = z80("d.z80", snapshot::Model128K, 0x8004);
  // keep is set here, which is why the machine is expected to stay paused below.
  ASSERT_TRUE(openSnapshotWith(deck, f, "", true, std::nullopt).has_value());
  EXPECT_EQ(deck.count(), 1);
  EXPECT_EQ(deck.switches, 1);
  EXPECT_EQ(deck.model(0), "128k");
  EXPECT_TRUE(deck.machine(0).is128K);
  EXPECT_EQ(deck.machine(0).cpu.PC, 0x8004);
  EXPECT_TRUE(deck.machine(0).paused);  // kept

  // The front is a 128K by now, so a 48K file would need another switch, which the deck no longer
  // offers.
  deck.switchable = false;
  const std::string g = z80("e.z80", snapshot::Model48K, 0x8005);
  auto refused = openSnapshotWith(deck, g, "", false, std::nullopt);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().Message(), "the snapshot is of a 48K and this machine is a 128K");
}

// A 128K .sna that its decoder refuses after its size passed: it pages bank
// 2 at 0xC000, which the file cannot hold beside the fixed copy.
std::vector<u8> refusedSNA128() {
  std::vector<u8> sna(snapshot::kSNA128Size, 0);
  // The paging byte follows 27 bytes of registers, 49152 of memory and two of program counter, at
  // offset 49181. Its low three bits choose the bank at 0xC000, here bank 2.
  sna[27 + 49152 + 2] = 0x02;
  return sna;
}

TEST_F(Opener, AFailedLoadUndoesTheMachineItMade) {
  const std::string corrupt = dir.Write("bad.sna", refusedSNA128());
  deck.addMachine("48k");
  auto got = openSnapshotWith(deck, corrupt, "", false, std::nullopt);
  ASSERT_FALSE(got.has_value());
  // Machine 1 was added and brought forward for the load; the undo brings 0 forward again and
  // removes it.
  EXPECT_EQ(deck.count(), 1);
  EXPECT_EQ(deck.front(), 0);
  EXPECT_EQ(deck.model(0), "48k");

  // An idle deck takes the other path: it is woken for the load and must be idle again afterwards.
  FakeDeck empty{roms};
  ASSERT_FALSE(openSnapshotWith(empty, corrupt, "", false, std::nullopt).has_value());
  EXPECT_TRUE(empty.idle());
  EXPECT_EQ(empty.reveals, 0);
}

TEST_F(Opener, ASwitchedFrontIsPutBackWhenTheLoadFails) {
  deck.several = false;
  deck.addMachine("48k");
  test::makeDistinctive(deck.machine(0), 4);
  deck.machine(0).paused = false;
  // A twin with the same contents to compare with, since the switch destroys the front's first
  // machine object.
  auto before = ModelMachine(roms, "48k");
  test::makeDistinctive(*before, 4);
  const std::string corrupt = dir.Write("bad.sna", refusedSNA128());
  auto got = openSnapshotWith(deck, corrupt, "", false, std::nullopt);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Message(),
            "decode .sna: .sna pages bank 2 at 0xC000 beside its fixed copy, which leaves a bank the file cannot hold");
  EXPECT_EQ(deck.switches, 2);  // there and back
  EXPECT_EQ(deck.model(0), "48k");
  // The running state noted before the switch is given back along with the model.
  EXPECT_FALSE(deck.machine(0).paused);
  EXPECT_FALSE(deck.machine(0).is128K);
  // Restored from the machine's own image, which keeps what a snapshot keeps.
  EXPECT_EQ(deck.machine(0).cpu.PC, before->cpu.PC);
  EXPECT_EQ(deck.machine(0).cpu.HL(), before->cpu.HL());
  // Banks 5, 2 and 0 are the ones that make up a 48K machine's memory.
  for (size_t b : {0, 2, 5}) EXPECT_TRUE(deck.machine(0).memory.ram[b] == before->memory.ram[b]) << b;
  EXPECT_EQ(deck.machine(0).screen.bitmap, before->screen.bitmap);
  EXPECT_EQ(deck.approvals, 1);  // for the restore alone
  EXPECT_FALSE(deck.machines[0].approved);
}

TEST_F(Opener, RefusalsBeforeTheDeckChanges) {
  deck.addMachine("48k");
  // The signature of an input recording, not of a snapshot, so the open ends before the deck is
  // asked for anything.
  const std::string rzx = dir.Write("r.rzx", std::vector<u8>{'R', 'Z', 'X', '!'});
  auto r = openSnapshotWith(deck, rzx, "", false, std::nullopt);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), rzx + " is not a snapshot");
  // A .sna of no snapshot's size is of no machine: whatever the deck could
  // do for another model, nothing is added or switched, and the reason is
  // its size.
  const std::string odd = dir.Write("odd.sna", std::vector<u8>(131130, 0));
  // The three decks would add a machine, switch the front or refuse the model. Getting the same
  // size error from each shows that the file is judged before that choice.
  for (const auto& [several, switchable] : {std::pair{true, true}, {false, true}, {false, false}}) {
    SCOPED_TRACE(testing::Message() << "several " << several << ", switchable " << switchable);
    FakeDeck d{roms};
    d.several = several;
    d.switchable = switchable;
    d.addMachine("48k");
    auto o = openSnapshotWith(d, odd, "", false, std::nullopt);
    ASSERT_FALSE(o.has_value());
    EXPECT_EQ(o.error().Message(), "decode .sna: .sna size 131130 is not a 128K snapshot (want 131103)");
    EXPECT_EQ(d.count(), 1);
    EXPECT_EQ(d.model(0), "48k");
    EXPECT_EQ(d.switches, 0);
    EXPECT_EQ(d.reveals, 0);
  }

  // The file has records and the search reports an open dialog, so the open must stop before it
  // adds a machine, although there is room for one.
  deck.cards = deck.asked = true;
  const std::string f = z80("n.z80", snapshot::Model128K, 0x8006);
  auto a = openSnapshotWith(deck, f, "", false, std::nullopt);
  ASSERT_FALSE(a.has_value());
  EXPECT_TRUE(isCardsAsked(a.error()));
  EXPECT_EQ(a.error().Message(), "the cards of the snapshot are being asked for");
  EXPECT_EQ(deck.count(), 1);
  EXPECT_EQ(deck.switches, 0);
  // The mark of the file, which must not have reached the front.
  EXPECT_NE(deck.machine(0).cpu.PC, 0x8006);
}

TEST_F(Opener, TheCardsApprovedFlagIsClearAfterEveryLoad) {
  deck.cards = true;
  // One 128K machine alone, so both files load into it in place and there is no undo to hide a
  // flag left set.
  deck.several = false;
  deck.addMachine("128k");
  const std::string good = z80("g.z80", snapshot::Model128K, 0x8007);
  const std::string bad = dir.Write("h.sna", refusedSNA128());
  for (const std::string& path : {good, bad}) {
    // Set by hand because this deck's giveCards does not set it; otherwise there would be nothing
    // to clear.
    deck.machines[0].approved = true;
    (void)openSnapshotWith(deck, path, "", false, std::nullopt);
    EXPECT_FALSE(deck.machines[0].approved) << path;
  }
  // Still the good file's mark: the second file was refused by its decoder and did not change the
  // machine's program counter.
  EXPECT_EQ(deck.machine(0).cpu.PC, 0x8007);
}

}  // namespace
}  // namespace tarvo
