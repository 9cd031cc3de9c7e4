/*
 * Checks the search for boot files, the choice of a download folder, the start-up decision, and
 * attaching and detaching the chain on real machines. The folder tests run inside a
 * test::EmptySearch and then add folders or NEXT_FILES step by step, so each result can be put
 * down to one source. The machine tests write small boot files into a temporary folder, attach
 * them and look at memory, the DivMMC and the process's own open files. Counting open files shows
 * that a card was really closed, which the machine's state alone would not prove.
 */
#include "app/next/boot/chain.hpp"

#include <filesystem>

#include <gtest/gtest.h>
#include <unistd.h>

#include "app/card/divmmc.hpp"
#include "app/machine/headless.hpp"
#include "app/machine/machine_test_util.hpp"
#include "app/next/boot/boot_testing.hpp"
#include "app/next/devices.hpp"

namespace tarvo {
namespace {

namespace fs = std::filesystem;

// How many of this process's open files are the file at path.
int openFilesOf(const std::string& path) {
  // Each entry of /proc/self/fd is a link to an open file, so counting the links that equal the
  // path counts its open descriptors. The comparison is on the text of the path, so it must be
  // spelled as the kernel reports it: absolute and without symbolic links. A link that cannot be
  // read gives an empty path and is not counted.
  int n = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc/self/fd", ec)) {
    std::error_code lec;
    if (fs::read_symlink(e.path(), lec) == fs::path(path)) n++;
  }
  return n;
}

TEST(LocateNextFiles, TakesNextFilesFirstAndPassesOverAFolderThatIsNotUsable) {
  test::EmptySearch search;
  const test::TempDir& dir = search.dir();
  const std::string env = dir / "from-env", good = dir / "next", bad = dir / "bad";
  test::writeBootFiles(env);
  test::writeBootFiles(good);
  // This folder holds all three files, so it gets as far as the usability check, and fails there
  // because its boot ROM has 100 bytes.
  test::writeBootFiles(bad, test::markerBootROM(100));

  ::setenv("NEXT_FILES", env.c_str(), 1);
  NextFilesFound found = locateNextFiles("");
  EXPECT_TRUE(found.found);
  EXPECT_EQ(found.files.Dir, env);
  EXPECT_EQ(found.files.Card, env + "/next-card.img");
  // With no option value the variable heads the list, because empty entries are dropped rather
  // than kept as blanks.
  EXPECT_EQ(nextFilesDirs("").front(), env);

  // The option is searched before the variable, so the bad folder is tried first, its reason is
  // recorded, and the search goes on to env.
  found = locateNextFiles(bad);
  EXPECT_TRUE(found.found);
  EXPECT_EQ(found.files.Dir, env) << "the folder that fails the check is passed over";
  EXPECT_EQ(found.why, bad + ": nextboot.rom is 100 bytes, not the 8192 of an 8K ROM");

  // The check is a function value: a refusing one finds nothing, and the
  // hint names the first folder it refused.
  ::unsetenv("NEXT_FILES");
  // Both the bad folder and ./next hold the files and are refused here; the reason names the bad
  // one because it was tried first.
  found = locateNextFiles(bad, [](const std::string&) -> Result<void> { return Failf("refused"); });
  EXPECT_FALSE(found.found);
  EXPECT_EQ(found.why, bad + ": refused");
  const std::string hint = nextSetupHint("tarvo-headless", found.why);
  // Only the first line is compared, since the text after it depends on the download folder.
  EXPECT_EQ(hint.substr(0, hint.find('\n')), "Next boot files found but not usable: " + bad + ": refused");
}

TEST(LocateNextFiles, FindsNothingInAnEmptyWorld) {
  test::EmptySearch search;
  const NextFilesFound found = locateNextFiles("");
  EXPECT_FALSE(found.found);
  // An empty reason tells "no folder had the files" from "a folder had them but was refused", and
  // it leaves the first line of the hint out.
  EXPECT_EQ(found.why, "");
  EXPECT_EQ(nextSetupHint("tarvo-headless", ""),
            "No usable Next boot files found (nextboot.rom, enNxtmmc.rom, next-card.img): the Next runs with the "
            "+3's ROMs.\n  To download them once into " +
                search.dir() / "config/tarvo/next" +
                " and boot NextZXOS from then on:  tarvo-headless -next-firmware setup");
}

TEST(NextDownloadDir, PrefersTheOptionThenTheEnvironmentThenTheWorkingFolder) {
  test::EmptySearch search;
  // Neither "given" nor "/somewhere" below is created: the option and the variable are returned
  // without a look at the disk.
  EXPECT_EQ(nextDownloadDir("given").value_or(""), "given");
  EXPECT_EQ(nextDownloadDir("").value_or(""), search.dir() / "config/tarvo/next");
  // Making the folder is what changes the answer from the per-user folder to "next".
  fs::create_directory(search.dir() / "next");
  EXPECT_EQ(nextDownloadDir("").value_or(""), "next");
  ::setenv("NEXT_FILES", "/somewhere", 1);
  EXPECT_EQ(nextDownloadDir("").value_or(""), "/somewhere");
}

TEST(WantNextBootChain, OnlyAPlainNextBootsItsFirmware) {
  struct Case {
    const char* name;
    std::string model;
    void (*set)(NextStartOptions&);
    bool want;
  };
  // Each row from the third on changes one option of a plain Next, so a condition dropped from
  // wantNextBootChain fails the row named after it.
  const Case cases[] = {
      {"plain next", "next", [](NextStartOptions&) {}, true},
      {"a +3", "plus3", [](NextStartOptions&) {}, false},
      {"-next-classic", "next", [](NextStartOptions& o) { o.nextClassic = true; }, false},
      {"-bootrom", "next", [](NextStartOptions& o) { o.bootrom = "b.rom"; }, false},
      {"-divmmc-rom", "next", [](NextStartOptions& o) { o.divmmcROM = "d.rom"; }, false},
      {"-sdcard", "next", [](NextStartOptions& o) { o.sdcard = "c.img"; }, false},
      {"-snapshot", "next", [](NextStartOptions& o) { o.snapshot = "s.tvs"; }, false},
      {"-bin", "next", [](NextStartOptions& o) { o.bin = "p.bin"; }, false},
      {"-tape", "next", [](NextStartOptions& o) { o.tape = "t.tap"; }, false},
      {"-scr", "next", [](NextStartOptions& o) { o.scr = "s.scr"; }, false},
  };
  for (const Case& c : cases) {
    // Fresh options for each row, so that one row's setting cannot decide the next.
    NextStartOptions o;
    c.set(o);
    EXPECT_EQ(wantNextBootChain(c.model, o), c.want) << c.name;
  }
}

TEST(AttachNextBootChain, TheBootROMIsItsFirst8KAndTheRestZero) {
  RomFolder roms;
  test::TempDir dir("chain");
  // One size above the 8192 bytes of the boot ROM, to see the file cut, and one below, to see the
  // remainder filled with zeros.
  for (size_t size : {size_t{9000}, size_t{100}}) {
    SCOPED_TRACE(size);
    std::vector<u8> rom(size);
    // The values run from 1 to 253 and start again (index 252 gives 253, index 253 gives 1), so no
    // file byte is zero and the filler cannot be mistaken for file content.
    for (size_t i = 0; i < size; ++i) rom[i] = static_cast<u8>(i % 253 + 1);
    const std::string folder = dir / std::to_string(size);
    test::writeBootFiles(folder, rom);
    auto m = ModelMachine(roms, "next");
    AttachNext(*m);
    auto wp = attachNextBootChain(*m, nextcard::In(folder), false, false);
    ASSERT_TRUE(wp) << wp.error().Message();
    EXPECT_FALSE(*wp);
    for (size_t i = 0; i < m->memory.bootROM.size(); ++i) ASSERT_EQ(m->memory.bootROM[i], i < size ? rom[i] : 0) << i;
    EXPECT_TRUE(m->memory.bootROMEnabled());
    EXPECT_TRUE(NextOf(*m)->memory.nextCfg.active);
    EXPECT_NE(DivMMCOf(*m), nullptr);
  }
}

TEST(AttachNextBootChain, AFailingAttachKeepsTheOldChain) {
  RomFolder roms;
  test::TempDir dir("chain");
  const std::string first = dir / "first", broken = dir / "broken";
  test::writeBootFiles(first);
  test::writeBootFiles(broken);
  // Both ROMs stay readable, so the attach fails only at the card, after it has already read the
  // other files.
  fs::remove(broken + "/next-card.img");
  auto m = ModelMachine(roms, "next");
  AttachNext(*m);
  ASSERT_TRUE(attachNextBootChain(*m, nextcard::In(first), false, false));
  auto r = attachNextBootChain(*m, nextcard::In(broken), false, false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "open " + broken + "/next-card.img: no such file or directory");
  ASSERT_NE(chainOf(*m), nullptr);
  EXPECT_EQ(chainOf(*m)->files.Dir, first);
  // One open descriptor means the old card was neither closed nor opened a second time by the
  // failed attempt.
  EXPECT_EQ(openFilesOf(first + "/next-card.img"), 1);
}

TEST(AttachNextBootChain, ASecondChainClosesTheFirstCardAndDeletesItsScratchFolder) {
  RomFolder roms;
  test::TempDir dir("chain");
  const std::string first = dir / "first", second = dir / "second", scratch = dir / "scratch";
  test::writeBootFiles(first);
  test::writeBootFiles(second);
  fs::create_directory(scratch);
  (void)dir.Write("scratch/run.nex", std::string_view("x"));
  (void)dir.Write("first/tarvo-card.img", std::string_view("not opened yet"));
  auto m = ModelMachine(roms, "next");
  AttachNext(*m);
  ASSERT_TRUE(attachNextBootChain(*m, nextcard::In(first), false, false));
  // Set by hand after the attach, the way bootNEXScratch does it, because attaching starts with an
  // empty scratchDir.
  chainOf(*m)->scratchDir = scratch;
  // The file is plain text and no card image, yet inserting it succeeds: opening the file is
  // enough here.
  ASSERT_TRUE(InsertSecondCard(*m, first + "/tarvo-card.img", false));
  EXPECT_EQ(openFilesOf(first + "/next-card.img"), 1);
  EXPECT_EQ(openFilesOf(first + "/tarvo-card.img"), 1);

  // Attaching over a chain detaches the old one first, which must empty both slots and delete the
  // scratch folder.
  ASSERT_TRUE(attachNextBootChain(*m, nextcard::In(second), false, false));
  EXPECT_EQ(openFilesOf(first + "/next-card.img"), 0);
  EXPECT_EQ(openFilesOf(first + "/tarvo-card.img"), 0) << "slot 2 is emptied";
  EXPECT_EQ(openFilesOf(second + "/next-card.img"), 1);
  EXPECT_FALSE(fs::exists(scratch));

  detachNextBootChain(*m);
  EXPECT_EQ(openFilesOf(second + "/next-card.img"), 0);
  EXPECT_EQ(m->next, nullptr);
  EXPECT_EQ(DivMMCOf(*m), nullptr);
  EXPECT_FALSE(m->memory.bootROMLoaded());
  EXPECT_FALSE(NextOf(*m)->memory.nextCfg.active);
  EXPECT_FALSE(m->cpu.M1Hook);
}

// A fresh Next with the chain runs the boot ROM from address 0; so does one
// hard-reset through register 0x02 afterwards.
TEST(AttachNextBootChain, TheNextRunsTheBootROMAfterAttachAndAfterAHardReset) {
  RomFolder roms;
  test::TempDir dir("chain");
  test::writeBootFiles(dir.Path());
  auto made = NewHeadlessMachine("next", roms.path);
  ASSERT_TRUE(made) << made.error().Message();
  Tarvo& m = **made;
  NextDevices& nx = AttachNext(m);
  // The marker starts from zero so that the values read later come from the boot ROM.
  m.memory.Write(test::kBootMarker, 0);
  ASSERT_TRUE(attachNextBootChain(m, nextcard::In(dir.Path()), false, false));
  // Attaching does not reset the machine, so without this the processor would go on from where it
  // was.
  m.cpu.Reset();
  RunFrames(m, 2);
  EXPECT_EQ(m.memory.Read(test::kBootMarker), 1);

  nx.nextRegWriteDirect(0x02, 0x02);  // a hard reset
  RunFrames(m, 2);
  // The marker was 1 after the first start; reading 2 shows that the reset ran the boot ROM again,
  // not that an old value was left in memory.
  EXPECT_EQ(m.memory.Read(test::kBootMarker), 2);
  EXPECT_EQ(nx.GetNextRegister(0x02), 2);
}

TEST(InsertOwnOrGivenCard, FillsSlot2OnlyOnANextWithAChain) {
  RomFolder roms;
  test::TempDir dir("chain");
  test::writeBootFiles(dir.Path());
  const std::string own = dir / "tarvo-card.img";
  auto m = ModelMachine(roms, "next");
  AttachNext(*m);
  // The "?" stands in for an error, so an error cannot pass for the empty message of a success.
  EXPECT_EQ(insertOwnOrGivenCard(*m, "", false).value_or("?"), "") << "no chain";
  ASSERT_TRUE(attachNextBootChain(*m, nextcard::In(dir.Path()), false, false));
  EXPECT_EQ(insertOwnOrGivenCard(*m, "", false).value_or("?"), "") << "no own card yet";
  EXPECT_EQ(SecondCardPath(*m), "");

  nextcard::Node root = nextcard::NewDir("");
  ASSERT_TRUE(nextcard::NewCard(own, static_cast<i64>(nextcard::kOwnCardBytes), root));
  // The own card exists by now, so the empty slot is the work of "none".
  EXPECT_EQ(insertOwnOrGivenCard(*m, "none", false).value_or("?"), "");
  EXPECT_EQ(SecondCardPath(*m), "");
  EXPECT_EQ(insertOwnOrGivenCard(*m, "", false).value_or("?"), "Second SD card: " + own + " (write-protected: false)");
  EXPECT_EQ(SecondCardPath(*m), own);
  EXPECT_EQ(insertOwnOrGivenCard(*m, "", true).value_or("?"), "Second SD card: " + own + " (write-protected: true)");
  // A card Tarvo cannot read goes in with a warning, and a notice in a
  // window.
  const std::string junk = dir.Write("junk.img", std::string_view("a card"));
  std::vector<std::string> notices;
  m->OnNotice = [&notices](std::string_view s) { notices.emplace_back(s); };
  // The same sentence is expected twice: after "Warning: " in the returned message, and alone as
  // the notice.
  const std::string said =
      "The card in slot 2, junk.img, is not a FAT32 card Tarvo can read: the image has no partition table; it is in "
      "the slot all the same";
  EXPECT_EQ(insertOwnOrGivenCard(*m, junk, false).value_or("?"),
            "Second SD card: " + junk + " (write-protected: false)\nWarning: " + said);
  EXPECT_EQ(SecondCardPath(*m), junk);
  EXPECT_EQ(notices, std::vector<std::string>{said});
  // A card named by the user and not there is an error, unlike a missing own card, which is passed
  // over without a message.
  auto missing = insertOwnOrGivenCard(*m, dir / "missing.img", false);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "open " + dir / "missing.img" + ": no such file or directory");
}

TEST(DescribeNextChain, NamesTheFolderTheFixedNamesAndTheCard) {
  // Nothing has to exist at /x/next, as the text is built from the names alone.
  EXPECT_EQ(describeNextChain(nextcard::In("/x/next"), true),
            "Next boot chain attached from /x/next: nextboot.rom, enNxtmmc.rom, next-card.img (write-protected: true)");
}

}  // namespace
}  // namespace tarvo
