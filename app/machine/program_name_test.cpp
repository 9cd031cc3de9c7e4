#include "app/machine/program_name.hpp"

#include <gtest/gtest.h>

#include "app/machine/machine.hpp"
#include "app/machine/tape.hpp"
#include "pkg/nextcard/nextcard_testing.hpp"

namespace tarvo {
namespace {

TEST(ProgramName, FileNamesToProgramNames) {
  const struct {
    std::string_view path, want;
  } cases[] = {
      {"C:\\Games\\Spectrum\\GAME.bas ", "GAME"},
      {"/home/u/LOADER.BAS", "LOADER"},
      {"x.bas.bas", "x.bas"},
      {"dir/Manic Miner", "Manic Miner"},
      {"  spaced .bas", "spaced"},
      {".bas", ""},
      {"", ""},
      {"///", ""},
      {"dir/", "dir"},
      {"tape.tap", "tape.tap"},
  };
  for (const auto& c : cases) EXPECT_EQ(programName(c.path), c.want) << c.path;
}

// The false rows each miss in one way: no dot after "autoexec", one more letter before the dot,
// and a base name that only contains the word further in.
TEST(ProgramName, StartUpFilesAreTheAutoexecOnes) {
  const struct {
    std::string_view path;
    bool want;
  } cases[] = {
      {"/NEXTZXOS/AUTOEXEC.BAS", true}, {"nextzxos\\autoexec.bas", true}, {"autoexec.1", true},
      {"/GAMES/AUTOEXEC", false},       {"/autoexecs.bas", false},        {"/x/myautoexec.bas", false},
  };
  for (const auto& c : cases) EXPECT_EQ(systemStartUp(c.path), c.want) << c.path;
}

// The moved flag and the name are set apart, so a test can have a tape that knows its name but has
// not moved yet.
struct NamedTape final : Tape {
  bool moved = false;
  std::string name;
  void Tick(int) override {}
  bool Playing() const override { return false; }
  void Stop() override {}
  bool Moved() const override { return moved; }
  std::string firstProgramName() const override { return name; }
};

// Only the name matters to these tests; an empty one stands for a disk that names nothing.
struct NamedFloppy final : FloppyPorts {
  std::string name;
  u8 ReadStatus() override { return 0x80; }
  u8 ReadData() override { return 0xFF; }
  void WriteData(u8) override {}
  std::string FirstProgram() const override { return name; }
};

// Only has to exist: cardProgram tests that the pointer is set and calls nothing on it.
struct AnyDivMMC final : DivMMCPorts {
  std::optional<u8> ReadControl() override { return std::nullopt; }
  u8 ReadData() override { return 0xFF; }
  void WriteControl(u8) override {}
  void WriteCS(u8) override {}
  void WriteData(u8) override {}
};

// A card with its image and the offsets it served.
struct StandInCard final : ProgramCard {
  // Not owned, so the image must outlive the card.
  nextcard::test::MemImage* image;
  std::vector<u64> programAt;
  // Counts the calls, which tells a card that was not asked from one that had nothing to give.
  int taken = 0;
  explicit StandInCard(nextcard::test::MemImage& img) : image(&img) {}
  std::vector<u64> TakeProgramAt() override {
    taken++;
    // Hands the offsets over and leaves the list empty, as ProgramCard requires.
    return std::exchange(programAt, {});
  }
  nextcard::ImageReader& Image() override { return *image; }
};

using nextcard::test::HandVolume;

// A card with /NEXTZXOS/AUTOEXEC.BAS at cluster 4, /GAME.BAS at 5 and
// /HELLO at 6.
struct NextCard {
  // Each FAT entry below is set to the end-of-chain mark, so the folder and the files each take a
  // single cluster. Names are in the 11-character directory form, without the dot.
  HandVolume h;
  NextCard() {
    h.Entry(2, 0, "NEXTZXOS   ", 0x10, 3, 0);
    h.Fat(3, 0x0FFFFFFF);
    h.Entry(3, 0, "AUTOEXECBAS", 0x20, 4, 100);
    h.Fat(4, 0x0FFFFFFF);
    h.Entry(2, 1, "GAME    BAS", 0x20, 5, 100);
    h.Fat(5, 0x0FFFFFFF);
    h.Entry(2, 2, "HELLO      ", 0x20, 6, 100);
    h.Fat(6, 0x0FFFFFFF);
  }
};

TEST(FirstProgram, TheTapeNamesTheMachineOnlyOnceItMoved) {
  auto m = NewTarvo(kAudioBackendSilent);
  auto tape = std::make_unique<NamedTape>();
  // The reference stays good after the move below, which passes on the pointer and not the object.
  NamedTape& t = *tape;
  m->tape = std::move(tape);
  t.name = "TAPEGAME";
  auto fdc = std::make_unique<NamedFloppy>();
  NamedFloppy& f = *fdc;
  m->io.fdc = std::move(fdc);
  // The tape has a name but has not moved, and the floppy's is empty. Nothing is stored, so the
  // next call searches again.
  EXPECT_EQ(m->FirstProgram(), "");
  t.moved = true;
  // Both media now have a name, and the tape wins because it is asked first.
  f.name = "DISKGAME";
  EXPECT_EQ(m->FirstProgram(), "TAPEGAME");
  // The stored name is returned without asking the tape again.
  t.name = "LATER";
  EXPECT_EQ(m->FirstProgram(), "TAPEGAME");
}

TEST(FirstProgram, TheDiskNamesTheMachineWhenTheTapeDoesNot) {
  auto m = NewTarvo(kAudioBackendSilent);
  auto fdc = std::make_unique<NamedFloppy>();
  fdc->name = "DISKGAME";
  m->io.fdc = std::move(fdc);
  EXPECT_EQ(m->FirstProgram(), "DISKGAME");
}

TEST(FirstProgram, TheCardsNameANextByTheFirstProgramTheyServe) {
  NextCard good;
  // No volume is written to this image, so opening it fails and the search must go on to the
  // second card.
  nextcard::test::MemImage broken(1 << 20);
  // The lambda below keeps references to these cards, so they are declared before the machine and
  // outlive it.
  StandInCard slot1(broken), slot2(good.h.img);
  auto m = NewTarvo(kAudioBackendSilent);
  m->programCards = [&] { return std::vector<ProgramCard*>{&slot1, &slot2}; };

  // Without a DivMMC the cards are not asked.
  slot2.programAt = {HandVolume::ClusterAt(5)};
  EXPECT_EQ(m->FirstProgram(), "");
  EXPECT_EQ(slot2.taken, 0);
  AnyDivMMC divmmc;
  m->io.hasDivMMC = true;
  m->io.divMMC = &divmmc;

  // The autoexec file names nothing; a card that is no FAT32 volume loses
  // its offsets.
  slot1.programAt = {HandVolume::ClusterAt(6)};
  slot2.programAt = {HandVolume::ClusterAt(4)};
  EXPECT_EQ(m->FirstProgram(), "");
  EXPECT_TRUE(slot1.programAt.empty());
  EXPECT_TRUE(slot2.programAt.empty());
  // Both lists are empty now, so the cards are passed over before their images are opened.
  EXPECT_EQ(m->FirstProgram(), "");

  // A later program still names it, and then no card is asked again.
  slot2.programAt = {HandVolume::ClusterAt(4), HandVolume::ClusterAt(4) + 512, HandVolume::ClusterAt(5),
                     HandVolume::ClusterAt(6)};
  // The two offsets in cluster 4 name nothing, cluster 5 gives GAME.BAS and so "GAME", and the
  // search returns before it reaches HELLO in cluster 6.
  EXPECT_EQ(m->FirstProgram(), "GAME");
  const int taken = slot2.taken;
  slot2.programAt = {HandVolume::ClusterAt(6)};
  EXPECT_EQ(m->FirstProgram(), "GAME");
  EXPECT_EQ(slot2.taken, taken);
}

}  // namespace
}  // namespace tarvo
