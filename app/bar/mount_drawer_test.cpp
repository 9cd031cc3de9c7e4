/*
 * Runs the mount drawer of a silent machine through file drops, mouse input and ticks, then checks
 * its message, slots, animation and what really lands in the disk and card image files. The
 * fixture owns a temporary directory, the machine, a recording drawing device and a clock that
 * moves only when a test moves it, so time limits can be tested exactly. A test first fits a drive
 * or a card with the fixture's helpers, then drops files or feeds input, then reads the drawer's
 * fields or loads the image again from the host. The message builders and the check for loadable
 * names are tested without a machine. Tests that need outside tools skip themselves when those are
 * absent.
 */
#include "app/bar/mount_drawer.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/card/card_testing.hpp"
#include "app/card/divmmc.hpp"
#include "app/disk/disk_testing.hpp"
#include "app/disk/fdc.hpp"
#include "app/disk/gui/disks_window.hpp"
#include "app/display/display_manager.hpp"
#include "app/machine/next_state.hpp"
#include "base/file.hpp"
#include "base/shell_testing.hpp"
#include "base/temp_dir_testing.hpp"
#include "canvas/device.hpp"
#include "kovui/recording_renderer.hpp"
#include "pkg/diskimg/diskimg.hpp"
#include "pkg/nextcard/nextcard_testing.hpp"

namespace tarvo {
namespace {

using Paths = std::vector<std::string>;
using namespace std::chrono_literals;

// A formatted one-sided +3 disk written as a DSK file.
std::vector<u8> formattedDSK() {
  Disk d = test::plus3Disk(40);
  // 0xE5 in the first byte of a CP/M directory entry marks it as unused, so filling the data of
  // the sectors with it leaves an empty directory. It is also the padding that the cpmtools test
  // expects after a short file.
  for (DiskTrack& t : d.Tracks)
    for (DiskSector& s : t.Sectors) std::fill(s.Data.begin(), s.Data.end(), 0xE5);
  return *d.Serialize();
}

// The member order matters: the drawer is built from the machine and the device, so both are
// declared before it, and being destroyed in reverse order they also outlive it.
struct DrawerRig : ::testing::Test {
  test::TempDir dir{"drawer"};
  std::unique_ptr<Tarvo> m = NewTarvo(kAudioBackendSilent);
  canvas::RecordingDevice device;
  std::unique_ptr<mountDrawer> drawer = newMountDrawer(m.get(), &device);
  // An hour past the clock's zero, so a time_point left at its default value lies well in the
  // past.
  mountDrawer::time_point t = mountDrawer::time_point{} + 1h;

  void SetUp() override {
    // The lambda reads t through the fixture on each call, so adding to t is all a test does to
    // let time pass.
    drawer->now = [this] { return t; };
    // Tick carries the window size, which TryDrop and slotForDrop do not take. The slot positions
    // the tests expect are those of a window 640 pixels wide.
    drawer->Tick(640, 480, 0.02f);
  }
  // A +3's drive, with a disk file in it unless empty.
  std::string plus3(bool withDisk = true) {
    // The drive and its controller come first, because floppyDiskOf is asked for the drive when
    // the disk is loaded. With no disk wanted the result is an empty path.
    InstallDrive(*m);
    m->io.EnableFDC();
    if (!withDisk) return "";
    const std::string disk = dir.Write("work.dsk", formattedDSK());
    EXPECT_TRUE(floppyDiskOf(m->io)->LoadDisk(disk));
    return disk;
  }
  // A card in SD slot 2 over a plain file.
  std::string slot2(bool readOnly, const std::string& path = "") {
    // Slot 2 belongs to the DivMMC, so the interface is enabled first, with a small 64-sector card
    // held in memory. The default file for slot 2 is 2048 sectors of 512 zero bytes: 1 MiB with no
    // partition or file system in it, enough to show a size but not to take files.
    EnableDivMMC(*m, std::make_unique<test::MemoryCardImage>(std::vector<u8>(512 * 64)), 512 * 64, {});
    const std::string card = path.empty() ? dir.Write("games.img", std::vector<u8>(512 * 2048)) : path;
    auto in = InsertSecondCard(*m, card, readOnly);
    EXPECT_TRUE(in) << (in ? "" : in.error().Message());
    return card;
  }
  // Positions are absolute window pixels; a drag is made by passing a press and then a second
  // position with the button still down.
  kovui::Input mouse(int x, int y, bool down) {
    kovui::Input in;
    in.MouseX = x;
    in.MouseY = y;
    in.LeftDown = down;
    return in;
  }
  // The +3 names of the files on the disk, of those asked about.
  Paths diskFiles(const std::string& disk, const Paths& names = {"GAME.TAP", "NOTES.TXT"}) {
    // The image is loaded from its host file, not taken from the drive, so the answer shows what
    // was really written out.
    auto img = diskimg::LoadFromFile(disk);
    EXPECT_TRUE(img);
    Paths found;
    // The result follows the order of names, not that of the directory, so a test can compare it
    // with a fixed list whatever order the files were dropped in.
    for (const std::string& n : names)
      if (img && img->directory.FindFile(n)) found.push_back(n);
    return found;
  }
};

TEST_F(DrawerRig, APlus3LeavesTapesAndSnapshotsToTheLoaderButPutsAMixedDropOnTheDisk) {
  const std::string disk = plus3();
  const std::string tape = dir.Write("game.tap", std::vector<u8>{1, 2, 3});
  const std::string text = dir.Write("notes.txt", std::vector<u8>{'h', 'i'});
  // Both names are of kinds the machine loads itself, so the drawer declines and posts nothing.
  // shot.z80 is never created, so the refusal does not depend on the file being there.
  EXPECT_FALSE(drawer->TryDrop({tape, dir / "shot.z80"}, 320));
  EXPECT_FALSE(drawer->armed);
  EXPECT_EQ(drawer->seq, 0);

  // One file the machine cannot load is enough to send the whole drop to the disk, the tape
  // included.
  EXPECT_TRUE(drawer->TryDrop({text, tape}, 320));
  EXPECT_TRUE(drawer->armed);
  EXPECT_EQ(drawer->msg, "NOTES.TXT and GAME.TAP added to work.dsk in +3 Drive A");
  EXPECT_EQ(diskFiles(disk), (Paths{"GAME.TAP", "NOTES.TXT"}));
  // The drive reads the file again: the disk is the one on file, unmodified.
  EXPECT_FALSE(floppyDiskOf(m->io)->diskModified());
}

// What drops on the drive put on the disk, read back with cpmtools: a file
// dropped over one of its name keeps nothing of the old one (its last record
// is padded as a new file's is), and host names no +3DOS name can be are
// made into ones.
TEST_F(DrawerRig, DroppedFilesReadBackWithCPMTools) {
  if (!test::HaveCommands({"cpmls", "cpmcp", "fsck.cpm"})) GTEST_SKIP() << "cpmtools is needed (scripts/setup.sh)";
  const std::string disk = plus3();
  auto bytes = [](std::size_t n, u8 seed) {
    std::vector<u8> v(n);
    // The i / 253 term keeps the pattern from repeating every 256 bytes: at i = 256 the product
    // 1792 is 0 in a byte, but the quotient adds 1, giving seed + 1. A block copied to the wrong
    // place therefore shows.
    for (std::size_t i = 0; i < n; i++) v[i] = static_cast<u8>(seed + i * 7 + i / 253);
    return v;
  };
  // A second directory lets two host files share the name notes.txt, which is how the replacement
  // below comes about.
  std::filesystem::create_directory(dir / "new");
  const std::vector<u8> note = bytes(15, 'a');
  // The old file takes 24 records of 128 bytes and its replacement one, so anything left of it
  // would show in the size or in the padding.
  ASSERT_TRUE(drawer->TryDrop({dir.Write("notes.txt", bytes(3000, 'z'))}, 320));
  ASSERT_TRUE(drawer->TryDrop({dir.Write("new/notes.txt", note), dir.Write("fresh.txt", note)}, 320));
  EXPECT_EQ(drawer->msg, "NOTES.TXT and FRESH.TXT added to work.dsk in +3 Drive A");
  // In the expected names only the last dot is kept as the separator, and each character that
  // cannot stay becomes one underscore, a two-byte UTF-8 letter included. The last literal is
  // split because a hex escape would otherwise take the following letter a as another digit.
  const struct {
    const char* host;
    const char* onDisk;  // as cpmls lists it
  } odd[] = {
      {"a.b.c", "a_b.c"},
      {"my file.txt", "my_file.txt"},
      {"Lower.bin", "lower.bin"},
      {"x<y>.z", "x_y_.z"},
      {"s;c,d=e.t*t", "s_c_d_e.t_t"},
      {"[q]?:.a", "_q___.a"},
      {"\xc3\xb1"
       "and"
       "\xc3\xba.txt",
       "_and_.txt"},
  };
  Paths hosts;
  // The index sets both length and seed, 200 to 206 bytes with seeds 0 to 6, so contents swapped
  // between two files would be noticed.
  for (std::size_t i = 0; i < std::size(odd); i++) hosts.push_back(dir.Write(odd[i].host, bytes(200 + i, u8(i))));
  ASSERT_TRUE(drawer->TryDrop(hosts, 320));
  EXPECT_EQ(drawer->msg, "Seven files added to work.dsk in +3 Drive A");

  // The -T dsk option has cpmtools read the DSK container rather than a raw sector dump, and -f
  // names the disk layout to assume.
  const std::string cpm = " -f pcw -T dsk " + test::ShellQuote(disk);
  // With -n the checker repairs nothing, so the image read further down is still the one the
  // drawer wrote.
  const auto fsck = test::Shell("fsck.cpm -n" + cpm + " 2>&1");
  EXPECT_EQ(fsck.status, 0) << fsck.out;
  const auto list = test::Shell("cpmls" + cpm);
  ASSERT_EQ(list.status, 0) << list.out;
  auto copied = [&](const std::string& name) {
    const std::string out = dir / "out.bin";
    // The previous copy goes first; otherwise a failed cpmcp would leave the last file in place to
    // be compared as if it were this one.
    std::filesystem::remove(out);
    const auto copy = test::Shell("cpmcp" + cpm + " 0:" + test::ShellQuote(name) + " " + test::ShellQuote(out));
    EXPECT_EQ(copy.status, 0) << name << ": " << copy.out;
    auto got = ReadFile(out, 1 << 20);
    return got ? *got : std::vector<u8>{};
  };
  // One record: the 15 bytes, then the padding of a new file.
  const std::vector<u8> replaced = copied("notes.txt");
  // The directory counts length in 128-byte records, so a 15-byte file comes back as 128 bytes.
  ASSERT_EQ(replaced.size(), 128u);
  EXPECT_TRUE(std::equal(note.begin(), note.end(), replaced.begin()));
  EXPECT_EQ(replaced, copied("fresh.txt"));
  EXPECT_TRUE(std::all_of(replaced.begin() + 15, replaced.end(), [](u8 b) { return b == 0xE5; }))
      << "a formatted disk's filler";
  for (std::size_t i = 0; i < std::size(odd); i++) {
    SCOPED_TRACE(odd[i].host);
    // The newline is part of the search, so a listed name that merely begins with the expected one
    // does not match.
    EXPECT_NE(list.out.find(std::string(odd[i].onDisk) + "\n"), std::string::npos) << list.out;
    const std::vector<u8> want = bytes(200 + i, u8(i)), got = copied(odd[i].onDisk);
    // Only a lower bound holds for the size, as the copy is rounded up to whole records: 200 bytes
    // come back as 256.
    ASSERT_GE(got.size(), want.size());
    EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin()));
  }
}

TEST_F(DrawerRig, AMachineWithoutMediaTakesNothing) {
  // A text file is used because the machine does not load that kind itself, so the refusal comes
  // from there being no slot to take it.
  EXPECT_FALSE(drawer->TryDrop({dir / "notes.txt"}, 0));
  EXPECT_FALSE(drawer->copyToCard({dir / "notes.txt"}, 0));
  EXPECT_FALSE(drawer->armed);
}

TEST_F(DrawerRig, AnEmptyDriveSaysSoAndOpensForOneAndAHalfSeconds) {
  plus3(false);
  // The drop counts as handled although nothing is written, so the user is told why; the slot
  // carries the same reason.
  EXPECT_TRUE(drawer->TryDrop({dir / "notes.txt"}, 10));
  EXPECT_EQ(drawer->msg, "There is no disk in +3 Drive A, so nothing was added");
  ASSERT_EQ(drawer->slots.size(), 1u);
  EXPECT_EQ(drawer->slots[0].contents, "empty");
  EXPECT_EQ(drawer->slots[0].reason, "no disk in the drive");
  // Neither the mouse nor busy closes it before the time is up.
  t += 1400ms;
  EXPECT_TRUE(drawer->Update(true, mouse(0, 0, false)));
  EXPECT_FLOAT_EQ(drawer->anim, 1);
  // One nanosecond past the limit is enough to close it; at the limit itself it was still open.
  t += 1ns;
  EXPECT_FALSE(drawer->Update(false, mouse(0, 0, false)));
  t += 110ms;
  drawer->Update(false, mouse(0, 0, false));
  // Half the height is gone after 110 ms, so closing takes 220 ms in all and is worked out from
  // the clock, not from the number of updates.
  EXPECT_FLOAT_EQ(drawer->anim, 0.5f);
  t += 110ms;
  drawer->Update(false, mouse(0, 0, false));
  EXPECT_FLOAT_EQ(drawer->anim, 0);
}

TEST_F(DrawerRig, ADropOffTheCardsGoesToTheFirstSlotThatTakesFiles) {
  const std::string card = slot2(true);
  const std::string disk = plus3();
  const std::string text = dir.Write("notes.txt", std::vector<u8>{'h', 'i'});
  // Two cards on a 640-pixel window: 113-313 and 327-527.
  struct Case {
    int x;
    size_t slot;
  };
  // slotForDrop chooses among the slots already listed, and no drop has listed them yet.
  drawer->rebuildSlots();
  // Pixel 313 still belongs to the first card, while 314 to 326 is the gap. The gap and the
  // window's margins go to slot 1, because slot 0 is read-only and is skipped when no card was
  // hit.
  for (Case c : {Case{113, 0}, Case{313, 0}, Case{314, 1}, Case{326, 1}, Case{327, 1}, Case{527, 1}, Case{0, 1},
                 Case{-1, 1}, Case{639, 1}})
    EXPECT_EQ(drawer->slotForDrop(c.x), c.slot) << c.x;
  // Here x 200 lies on the read-only card, so the drop is refused there and not passed on to the
  // drive; 320 lies in the gap and reaches the disk.
  EXPECT_TRUE(drawer->TryDrop({text}, 200));
  EXPECT_EQ(drawer->msg, "SD slot 2 is read-only, so nothing was added");
  EXPECT_TRUE(drawer->TryDrop({text}, 320));
  EXPECT_EQ(drawer->msg, "NOTES.TXT added to work.dsk in +3 Drive A");
  EXPECT_EQ(diskFiles(disk), (Paths{"NOTES.TXT"}));
  (void)card;
}

TEST_F(DrawerRig, AReadOnlyCardAloneStillTakesTheDrop) {
  slot2(true);
  // A lone card spans 220 to 420, so x 5 misses it. With no slot able to take files, the drop
  // still goes to the read-only one, which gives the user a reason.
  EXPECT_TRUE(drawer->TryDrop({dir / "notes.txt"}, 5));
  EXPECT_EQ(drawer->msg, "SD slot 2 is read-only, so nothing was added");
  ASSERT_EQ(drawer->slots.size(), 1u);
  EXPECT_EQ(drawer->slots[0].contents, "games.img");
  EXPECT_EQ(drawer->slots[0].free, "");
}

TEST_F(DrawerRig, ACardSlotShowsItsSizeAndAnUnreadableFileAddsNothing) {
  const std::string card = slot2(false);
  // The write time is taken before the failed copy and compared after it: a source that cannot be
  // read has to stop the copy before the card file is touched.
  const auto before = std::filesystem::last_write_time(card);
  EXPECT_TRUE(drawer->copyToCard({dir / "missing.tap"}, -1));
  EXPECT_EQ(drawer->msg, "missing.tap could not be read, so nothing was added");
  ASSERT_EQ(drawer->slots.size(), 1u);
  // 2048 sectors of 512 bytes are 1,048,576 bytes, shown as 1 MB.
  EXPECT_EQ(drawer->slots[0].free, "1 MB");
  EXPECT_TRUE(drawer->slots[0].target);
  EXPECT_EQ(std::filesystem::last_write_time(card), before);
  // A file that is no card cannot be written.
  const std::string tape = dir.Write("game.tap", std::vector<u8>{1});
  EXPECT_TRUE(drawer->copyToCard({tape}, -1));
  // Only the start of the message is fixed here, as the reason after the colon is the card
  // writer's own.
  EXPECT_TRUE(drawer->msg.starts_with("Could not write to SD slot 2: ")) << drawer->msg;
}

TEST_F(DrawerRig, ADragOfMoreThanSixPixelsOpensAndTheReleaseCloses) {
  plus3();
  struct Case {
    int dx, dy;
    bool open;
  };
  // Each axis is compared by itself: 6 and 6 together are about 8.5 pixels of travel and still do
  // not open the drawer, while 7 on one axis does.
  for (Case c : {Case{6, 6, false}, Case{-6, 0, false}, Case{7, 0, true}, Case{0, -7, true}, Case{7, 7, true}}) {
    SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
    // The press sets the point the drag is measured from, and the release at the end of a case
    // lets the next one start afresh.
    EXPECT_FALSE(drawer->Update(false, mouse(100, 100, true)));
    EXPECT_EQ(drawer->Update(false, mouse(100 + c.dx, 100 + c.dy, true)), c.open);
    EXPECT_FALSE(drawer->Update(false, mouse(100 + c.dx, 100 + c.dy, false)));
  }
  // Busy closes it at once and keeps it closed.
  drawer->Update(false, mouse(100, 100, true));
  EXPECT_TRUE(drawer->Update(false, mouse(120, 100, true)));
  EXPECT_FALSE(drawer->Update(true, mouse(120, 100, true)));
  // The button is still held and the pointer moves another 20 pixels, which would open the drawer
  // if it were not busy.
  EXPECT_FALSE(drawer->Update(true, mouse(140, 100, true)));
}

TEST_F(DrawerRig, TheRowIsCentred) {
  // Cards are 200 pixels wide with 14 between them. One card starts at (640 - 200) / 2 = 220; two
  // take 414 pixels and start at (640 - 414) / 2 = 113.
  EXPECT_EQ(slotRowX(1, 640), 220);
  EXPECT_EQ(slotRowX(2, 640), 113);
  EXPECT_EQ(slotRowX(2, 640) + 214 + 200, 527);
  // The open drawer's panel on a 640-pixel window with one slot: 206 to 434.
  plus3();
  drawer->Update(false, mouse(100, 100, true));
  drawer->Update(false, mouse(100, 120, true));
  // A second is enough for the opening animation to end, and the next Update brings it to its
  // final position before the drawing is measured.
  t += 1s;
  drawer->Update(false, mouse(100, 120, true));
  kovui::RecordingRenderer r;
  drawer->Draw(r, 640, 480, kovui::DarkTheme());
  ASSERT_FALSE(device.draws.empty());
  float lo = 1e9, hi = -1e9;
  // The panel is the first thing drawn, so the extremes of its vertices are its edges: 14 pixels
  // beyond the card on each side, 220 - 14 and 420 + 14.
  for (const auto& v : device.draws[0].vertices) {
    lo = std::min(lo, v.x);
    hi = std::max(hi, v.x);
  }
  EXPECT_NEAR(lo, 206, 1);
  EXPECT_NEAR(hi, 434, 1);
  // The label sits 10 pixels into the card at x 220.
  const auto draws = r.Draws();
  ASSERT_FALSE(draws.empty());
  EXPECT_EQ(draws[0].text, "+3 Drive A");
  EXPECT_EQ(draws[0].x1, 230);
  EXPECT_EQ(draws[0].scale, 2);
}

// The drawer's card and the disks window give a disk file the same size:
// the program's own formatted disk, 194,816 bytes, is 190 KB in both.
TEST_F(DrawerRig, TheDrawerAndTheDisksWindowGiveADiskTheSameSize) {
  const std::string disk = plus3();
  // The size is a 256-byte file header plus 40 tracks of a 256-byte header and nine 512-byte
  // sectors: 256 + 40 * 4864 = 194,816. Divided by 1024 that is 190.25, shown as 190 KB.
  ASSERT_EQ(std::filesystem::file_size(disk), 194816u);
  drawer->rebuildSlots();
  ASSERT_EQ(drawer->slots.size(), 1u);
  EXPECT_EQ(drawer->slots[0].free, "190 KB");
  // The lookup returns this machine for whatever number it is given, which is how the row can say
  // that the disk is in the drive.
  auto w = newDisksWindow(
      *m, 1, [](const std::string&) { return 1; }, [this](int) { return m.get(); });
  ASSERT_EQ(w->disks.size(), 1u);
  EXPECT_EQ(w->row(w->disks[0]), "work.dsk                    190 KB  EDSK 40x1  in the drive");
}

// Under a fixed menu bar the open drawer hangs below the bar's strip, as it
// hangs below the window's top edge without one: the panel 8 pixels down,
// the card's label 30.
TEST_F(DrawerRig, TheOpenDrawerHangsBelowAFixedBar) {
  plus3();
  auto dm = NewDisplayManager(&m->screen);
  drawer->display = dm.get();
  drawer->Update(false, mouse(100, 100, true));
  drawer->Update(false, mouse(100, 120, true));
  t += 1s;
  drawer->Update(false, mouse(100, 120, true));
  for (const i64 strip : {0, 24, 48}) {
    SCOPED_TRACE(strip);
    // Setting both heights alike stands for a bar that is fixed and fully shown. With 24 the
    // panel's top is at 32 and the label at 54.
    dm->reservedTopHeight = dm->barOverlay = strip;
    // Without the clear, draws[0] would still be the panel of the previous strip height.
    device.draws.clear();
    kovui::RecordingRenderer r;
    drawer->Draw(r, 640, 480, kovui::DarkTheme());
    ASSERT_FALSE(device.draws.empty());
    float top = 1e9;
    for (const auto& v : device.draws[0].vertices) top = std::min(top, v.y);
    EXPECT_NEAR(top, float(strip + 8), 1);
    const auto draws = r.Draws();
    ASSERT_FALSE(draws.empty());
    EXPECT_EQ(draws[0].text, "+3 Drive A");
    EXPECT_EQ(draws[0].y1, strip + 30);
  }
}

TEST(MountMessages, CardMessagesNameTheFilesOrCountThem) {
  const mountSlot slot{.label = "SD slot 2", .path = "/cards/games.img"};
  // Up to three files are named by the last part of their path. Four are counted in words and
  // thirteen in digits.
  const std::pair<Paths, std::string> cases[] = {
      {{"/a/jet.tap"}, "jet.tap has been added to games.img in SD slot 2"},
      {{"/a/jet.tap", "b.z80"}, "jet.tap and b.z80 have been added to games.img in SD slot 2"},
      {{"/a/jet.tap", "b.z80", "c.txt"}, "jet.tap, b.z80 and c.txt have been added to games.img in SD slot 2"},
      {{"1", "2", "3", "4"}, "Four files have been added to games.img in SD slot 2"},
      {Paths(13, "x"), "13 files have been added to games.img in SD slot 2"},
  };
  for (const auto& [files, want] : cases) EXPECT_EQ(mountSuccessMsg(files, slot), want);
  // A path of "." yields no image name, so the message names the slot alone.
  EXPECT_EQ(mountSuccessMsg({"a"}, mountSlot{.label = "SD slot 2", .path = "."}), "a has been added to SD slot 2");
}

TEST(MountMessages, FloppyMessagesRaiseTheFirstLetter) {
  const mountSlot slot{.label = "+3 Drive A", .kind = kSlotDrive, .path = "/d/work.dsk"};
  // Only the first letter of the sentence is raised: abc.txt becomes Abc.txt when it leads, and a
  // leading digit stays as it is.
  const std::pair<Paths, std::string> cases[] = {
      {{"LOADER"}, "LOADER added to work.dsk in +3 Drive A"},
      {{"abc.txt", "B"}, "Abc.txt and B added to work.dsk in +3 Drive A"},
      {{"1A", "B", "C"}, "1A, B and C added to work.dsk in +3 Drive A"},
      {{"A", "B", "C", "D", "E"}, "Five files added to work.dsk in +3 Drive A"},
  };
  for (const auto& [names, want] : cases) EXPECT_EQ(floppySuccessMsg(names, slot), want);
}

TEST(MountMessages, OnlyTheElevenKindsAreLoadedByTheMachine) {
  EXPECT_TRUE(allMachineLoadable(
      {"a.SCR", "b.tvs", "c.sna", "d.z80", "e.szx", "f.rzx", "g.dsk", "h.tap", "i.tzx", "j.nex", "k.tms"}));
  // An empty list is not loadable, although "every name qualifies" would hold for it trivially.
  EXPECT_FALSE(allMachineLoadable({}));
  EXPECT_FALSE(allMachineLoadable({"a.tap", "b.txt"}));
  // The extension is that of the last path part; a directory called x.tap does not count.
  EXPECT_FALSE(allMachineLoadable({"/x.tap/readme"}));
}

TEST_F(DrawerRig, SayPostsEvenARepeatedMessage) {
  // seq goes up for each message even when the text is unchanged, which tells a repeat apart from
  // no news.
  drawer->say("hello");
  drawer->say("hello");
  EXPECT_EQ(drawer->seq, 2);
  EXPECT_EQ(drawer->msg, "hello");
  ASSERT_NE(drawer->toast, nullptr);
  drawer->Tick(640, 480, 0.02f);
  EXPECT_TRUE(drawer->toast->active);
  EXPECT_EQ(drawer->toast->text, "hello");
}

// HALT; LD HL,0x5C3B; BIT 5,(HL): the browser's idle loop.
constexpr u8 kIdleLoop[] = {0x76, 0x21, 0x3B, 0x5C, 0xCB, 0x6E};

TEST_F(DrawerRig, TheRemountKeysReachTheBrowser) {
  std::vector<u8> rom(16384, 0);
  // The loop is planted at 0x1234 here and at 0x100 in the card test, so the drawer has to find it
  // by its bytes and not by a fixed address.
  std::copy(std::begin(kIdleLoop), std::end(kIdleLoop), rom.begin() + 0x1234);
  m->memory.LoadROM(rom);
  // Without a boot chain nothing is armed.
  drawer->armRemount();
  EXPECT_EQ(drawer->remountPhase, 0);
  m->next = std::make_unique<NextBootChain>();
  drawer->armRemount();
  EXPECT_EQ(drawer->remountPhase, 1);
  std::vector<std::pair<int, u8>> keys;  // (tick, LAST_K) whenever it changes
  // 23560 is the LAST_K system variable and 23611 is FLAGS, whose bit 5 says that a new key is
  // waiting.
  m->memory.Write(23560, 0);
  m->memory.Write(23611, 0x0C);
  for (int tick = 1; tick <= 100; tick++) {
    const u8 before = m->memory.Read(23560);
    drawer->Tick(640, 480, 0.02f);
    const u8 k = m->memory.Read(23560);
    if (k != before) {
      keys.emplace_back(tick, k);
      // Posting a key may only set bit 5 of FLAGS: 0x0C becomes 0x2C. Writing 0x0C back then plays
      // the browser having taken the key.
      EXPECT_EQ(m->memory.Read(23611), 0x2C) << tick;
      m->memory.Write(23611, 0x0C);
    }
  }
  // The keys are m (109) at tick 2 and y (121) at tick 83, which is 81 ticks of 0.02 s or 1.62 s
  // later. After the second key the phase and the machine pointer are cleared.
  EXPECT_EQ(keys, (std::vector<std::pair<int, u8>>{{2, 109}, {83, 121}}));
  EXPECT_EQ(drawer->remountPhase, 0);
  EXPECT_EQ(drawer->remountZX, nullptr);
}

TEST_F(DrawerRig, FilesReachTheRootOfARealCardAndTheBrowserIsToldToLookAgain) {
  if (nextcard::test::Shell("command -v mkfs.vfat && command -v mdir").status != 0)
    GTEST_SKIP() << "mkfs.vfat and mdir are needed (dosfstools, mtools)";
  // A FAT32 partition at 1 MiB behind a master boot record.
  // The card's builder picks FAT32 clusters of 4 KB on a card this size.
  constexpr u32 kStart = 2048, kSectors = 573440 - kStart;
  const std::string part = dir / "part.img", card = dir / "card.img";
  // mkfs.vfat takes its size in blocks of 1 KiB, two sectors each, hence the halving: 571,392
  // sectors are 285,696 blocks.
  ASSERT_EQ(nextcard::test::Shell("mkfs.vfat -F 32 -C " + part + " " + std::to_string(kSectors / 2)).status, 0);
  {
    std::vector<u8> head = nextcard::test::MBR(0x0C, kStart, kSectors);
    // The boot record is padded to 2048 sectors, exactly 1 MiB, so that the partition can follow
    // it directly.
    head.resize(size_t(kStart) * 512, 0);
    std::ofstream(card, std::ios::binary)
        .write(reinterpret_cast<const char*>(head.data()), std::streamsize(head.size()));
  }
  // seek=1 with 1 MiB blocks writes the partition straight after the head, and notrunc keeps the
  // boot record already in the file.
  ASSERT_EQ(
      nextcard::test::Shell("dd if=" + part + " of=" + card + " bs=1M seek=1 conv=sparse,notrunc status=none").status,
      0);
  slot2(false, card);
  std::vector<u8> rom(16384, 0);
  std::copy(std::begin(kIdleLoop), std::end(kIdleLoop), rom.begin() + 0x100);
  m->memory.LoadROM(rom);
  m->next = std::make_unique<NextBootChain>();

  const std::string a = dir.Write("jet.tap", std::vector<u8>(3000, 7));
  const std::string b = dir.Write("notes.txt", std::vector<u8>{'h', 'i'});
  EXPECT_TRUE(drawer->copyToCard({a, b}, -1));
  EXPECT_EQ(drawer->msg, "jet.tap and notes.txt have been added to card.img in SD slot 2");
  EXPECT_EQ(drawer->remountPhase, 1);
  // The @@1M suffix points mtools at the partition inside the card image. The exact listing also
  // shows that no helper file stays in the root.
  const auto list = nextcard::test::Shell("MTOOLS_SKIP_CHECK=1 mdir -b -i '" + card + "@@1M' ::/");
  EXPECT_EQ(list.out, "::/jet.tap\n::/notes.txt\n");
  EXPECT_EQ(nextcard::test::Shell("MTOOLS_SKIP_CHECK=1 mtype -i '" + card + "@@1M' ::/notes.txt").out, "hi");
  // The card is in slot 2 again, as it was.
  EXPECT_EQ(SecondCardPath(*m), card);
  // The card has to come back writable, as it was inserted, or a later drop would be refused.
  EXPECT_FALSE(DivMMCOf(*m)->card2.protected_);
}

}  // namespace
}  // namespace tarvo
