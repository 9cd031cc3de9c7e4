// The command-line actions on the Next's cards, run as a process in a
// folder of the test's own with stand-in boot files.
#include <filesystem>

#include <gtest/gtest.h>

#include "app/next/boot/boot_testing.hpp"
#include "base/shell_testing.hpp"
#include "base/temp_dir_testing.hpp"
#include "pkg/nextcard/nextcard_testing.hpp"
#include "tests/process.hpp"

namespace tarvo::e2e {
namespace {

namespace fs = std::filesystem;
using nextcard::test::Shell;

// Succeeds only when the shell finds both mdir and mcopy, since rootFiles needs the first and
// fileOnCard the second; mlabel is asked for separately in NEED_FAT_TOOLS.
bool haveMtools() { return Shell("command -v mdir && command -v mcopy").status == 0; }
#define NEED_MTOOLS() \
  if (!haveMtools()) GTEST_SKIP() << "mtools is needed (scripts/setup.sh)"
// A macro and not a function, because GTEST_SKIP returns from the function it stands in: it has to
// be written in the test body itself, ahead of any step that uses the tools.
#define NEED_FAT_TOOLS()                                                        \
  if (!haveMtools() || !test::HaveCommands({"fsck.fat", "mkfs.fat", "mlabel"})) \
  GTEST_SKIP() << "mtools and dosfstools are needed (scripts/setup.sh)"

// What fsck.fat finds to mend on a card the program wrote: nothing.
std::vector<std::string> fsck(const std::string& card, const test::TempDir& dir) {
  return nextcard::test::FsckFindings(card, dir / "part.img");
}
// The empty list that fsck results are compared with, so that a failing EXPECT_EQ prints the
// findings themselves.
const std::vector<std::string> kSound;

// A working folder with the boot files in next/ and a home of its own.
struct Place {
  // Declared first because boot and env are built from it; members are initialised in the order of
  // their declaration.
  test::TempDir dir{"cards"};
  std::string boot = dir / "next";
  std::vector<std::string> env{"HOME=" + (dir / "home")};
  Place() { test::writeBootFiles(boot); }
  // Runs in the test's folder, so relative arguments such as "a.nex" or "next" resolve there and
  // the messages name relative paths. HOME is the only variable the program receives.
  ProcessResult run(const std::vector<std::string>& args) const {
    return runProcess(TARVO_EXE, "tarvo", args, dir.Path(), &env);
  }
};

// "@@1M" makes mtools start 1 MiB into the image, where the partition begins: sector 2048 * 512
// bytes = 1048576. The image path is quoted here; args goes to the shell as it is, so callers
// quote their own paths.
std::string mtools(const std::string& tool, const std::string& img, const std::string& args) {
  return "MTOOLS_SKIP_CHECK=1 " + tool + " -i '" + img + "@@1M' " + args;
}

// The files in the card's root, as "NAME SIZE" lines of mdir's short listing.
std::string rootFiles(const std::string& img) { return Shell(mtools("mdir", img, "-b ::/")).out; }

std::string fileOnCard(const std::string& img, const std::string& name, const std::string& work) {
  const std::string out = work + "/out.bin";
  // A copy left by an earlier call must not be read as this call's answer.
  fs::remove(out);
  // Kept distinct from "", which is what an empty file on the card gives.
  if (Shell(mtools("mcopy", img, "-n '::/" + name + "' '" + out + "'")).status != 0) return "<missing>";
  return slurp(out);
}

TEST(CardCommands, ExamplesMakeTheOwnCardAndASecondRunReplacesThemOnly) {
  NEED_FAT_TOOLS();
  Place p;
  const std::string card = p.boot + "/tarvo-card.img";
  auto r = p.run({"-next-examples"});
  ASSERT_EQ(r.code, 0) << r.err;
  // 280 MB: 280 * 1024 * 1024 = 293601280.
  EXPECT_EQ(fs::file_size(card), 293601280u);
  EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "next/tarvo-card.img:");
  for (const char* name : {"gallop.nex", "fuji.nex", "orbit.nex"}) {
    EXPECT_NE(rootFiles(card).find(std::string("::/") + name), std::string::npos) << rootFiles(card);
    EXPECT_NE(r.err.find(std::string("  ") + name + "  16896 bytes\n"), std::string::npos) << r.err;
  }
  EXPECT_TRUE(r.err.ends_with(
      "A Next that boots NextZXOS now starts with this card in its second slot. In the Browser, D changes the drive; "
      "ENTER on a .nex file starts it.\n"));
  const std::string original = fileOnCard(card, "gallop.nex", p.dir.Path());
  // Stops the test here if the file is absent: "<missing>" is 9 characters long, and as the
  // reference it would match another failed read later.
  ASSERT_EQ(original.size(), 16896u);
  EXPECT_EQ(fsck(card, p.dir), kSound);

  // Someone changes an example and adds a file of their own.
  (void)p.dir.Write("gallop.nex", std::string_view("changed"));
  (void)p.dir.Write("mine.txt", std::string_view("mine"));
  // With -o mtools overwrites gallop.nex, which is already on the card, without asking.
  ASSERT_EQ(
      Shell(mtools("mcopy", card, "-o '" + (p.dir / "gallop.nex") + "' '" + (p.dir / "mine.txt") + "' ::/")).status, 0);
  // Shows that the change took hold; otherwise the comparison with the original after the second
  // run would prove nothing.
  ASSERT_EQ(fileOnCard(card, "gallop.nex", p.dir.Path()), "changed");
  r = p.run({"-next-examples"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(fileOnCard(card, "gallop.nex", p.dir.Path()), original);
  EXPECT_EQ(fileOnCard(card, "mine.txt", p.dir.Path()), "mine");
  EXPECT_EQ(fs::file_size(card), 293601280u);
  EXPECT_EQ(fsck(card, p.dir), kSound);
}

TEST(CardCommands, AddPutsTheListedFilesOnTheOwnCard) {
  NEED_FAT_TOOLS();
  Place p;
  const std::string card = p.boot + "/tarvo-card.img";
  (void)p.dir.Write("a.nex", std::string_view("AAAA"));
  (void)p.dir.Write("b.nex", std::string_view("BB"));
  // A lone comma splits into nothing but empty names, which counts as no files, and no card may be
  // made for it.
  auto lone = p.run({"-next-add", ","});
  EXPECT_EQ(lone.code, 1);
  EXPECT_EQ(lone.err, "Error: no files to put on the card\n");
  EXPECT_FALSE(fs::exists(card));

  // The blank entry between the commas is dropped, leaving two files reported in the order given.
  auto r = p.run({"-next-add", "a.nex, ,b.nex"});
  ASSERT_EQ(r.code, 0) << r.err;
  // Cut before the closing hint, which starts with "A Next", so only the card's name and the list
  // of files are compared.
  EXPECT_EQ(r.err.substr(0, r.err.find("A Next")), "next/tarvo-card.img:\n  a.nex  4 bytes\n  b.nex  2 bytes\n");
  EXPECT_EQ(fileOnCard(card, "a.nex", p.dir.Path()), "AAAA");
  EXPECT_EQ(fileOnCard(card, "b.nex", p.dir.Path()), "BB");
  EXPECT_EQ(fsck(card, p.dir), kSound);
  // Added to again, the card is rewritten whole.
  (void)p.dir.Write("c.nex", std::string_view("C"));
  ASSERT_EQ(p.run({"-next-add", "c.nex"}).code, 0);
  EXPECT_EQ(fileOnCard(card, "c.nex", p.dir.Path()), "C");
  EXPECT_EQ(fsck(card, p.dir), kSound);

  // A file that cannot be read stops it before the card is touched.
  ASSERT_EQ(Shell("touch -d '2001-01-01' '" + card + "'").status, 0);
  const auto before = fs::last_write_time(card);
  // The readable file comes first, so a program that copied files one by one would have changed
  // the card before it met the missing one.
  auto bad = p.run({"-next-add", "a.nex,missing.nex"});
  EXPECT_EQ(bad.code, 1);
  EXPECT_EQ(bad.err, "Error: open missing.nex: no such file or directory\n");
  EXPECT_EQ(fs::last_write_time(card), before);
}

TEST(CardCommands, NewCardNamesTheImageAndRefusesAnExistingFile) {
  NEED_FAT_TOOLS();
  Place p;
  fs::create_directory(p.dir / "dir.d");
  struct Case {
    std::string arg, made;
  };
  // A name without an extension gains .img and one with an extension is kept. In "dir.d/card" the
  // dot belongs to the folder, so .img is still added.
  const Case cases[] = {{"mycard", "mycard.img"}, {"my.card", "my.card"}, {"dir.d/card", "dir.d/card.img"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    auto r = p.run({"-next-new-card", c.arg});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Made " + c.made + ": an empty FAT32 card, 280 MB\n");
    EXPECT_EQ(fs::file_size(p.dir / c.made), 293601280u);
    EXPECT_EQ(fsck(p.dir / c.made, p.dir), kSound);
    // A FAT label is padded with spaces to 11 characters: NEXT and seven spaces.
    EXPECT_EQ(Shell(mtools("mlabel", p.dir / c.made, "-s ::")).out, " Volume label is NEXT       \n");
  }
  // The loop's first case made mycard.img, so the refusal goes by the completed name and not by
  // the argument as typed.
  auto again = p.run({"-next-new-card", "mycard"});
  EXPECT_EQ(again.code, 1);
  EXPECT_EQ(again.err, "Error: mycard.img is already there\n");
  EXPECT_FALSE(fs::exists(p.dir / "mycard.img.part"));
}

TEST(CardCommands, BootableFindsTheCardInTheBootFolderAndCopiesTheSystem) {
  NEED_FAT_TOOLS();
  Place p;
  auto made = p.run({"-next-new-card", "next/card01"});
  ASSERT_EQ(made.code, 0) << made.err;
  // The working folder holds no card01.img; the bare name is found in next/, with the extension
  // added.
  auto r = p.run({"-next-bootable", "card01", "-next-files", "next"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The eight stand-in files hold a few hundred bytes, counted as 1 KB.
  EXPECT_EQ(r.err, "next/card01.img can boot a Next now: 8 files, 1 KB, copied from next/next-card.img\n");
  const std::string list = Shell(mtools("mdir", p.boot + "/card01.img", "-/ -b ::/")).out;
  for (const char* f :
       {"TBBLUE.FW", "machines/next/config.ini", "machines/next/menu.def", "machines/next/enNextZX.rom",
        "machines/next/enAltZX.rom", "machines/next/enNxtmmc.rom", "machines/next/keymap.bin", "nextzxos/enSystem.sys"})
    EXPECT_NE(list.find(std::string("::/") + f + "\n"), std::string::npos) << f << "\n" << list;
  EXPECT_EQ(fsck(p.boot + "/card01.img", p.dir), kSound);

  // Elsewhere no boot files are found.
  const std::string elsewhere = p.dir / "elsewhere";
  fs::create_directory(elsewhere);
  // Place::run would use the folder that holds next/, so these runs get a working folder and a
  // HOME of their own.
  const std::vector<std::string> env{"HOME=" + elsewhere};
  // The first action given runs: -next-bootable before -next-add, -next-add
  // before -version.
  auto none = runProcess(TARVO_EXE, "tarvo", {"-next-bootable", "card01", "-next-add=a,b"}, elsewhere, &env);
  EXPECT_EQ(none.code, 1);
  EXPECT_EQ(none.err,
            "Error: the Next's boot files are not in place (none were found); start a Next on its own once, or run "
            "with -next-firmware setup, and they are fetched\n");
  auto add = runProcess(TARVO_EXE, "tarvo", {"-next-add=a,b", "-version"}, elsewhere, &env);
  EXPECT_EQ(add.code, 1);
  EXPECT_EQ(add.out, "");
  EXPECT_EQ(add.err,
            "Error: the Next's boot files were not found: get them first (the GUI offers to when the Next is chosen; "
            "-next-firmware setup does it from the command line)\n");
}

// A card the user made and labelled keeps its label when it is made
// bootable, and FAT checkers find nothing to mend on it.
TEST(CardCommands, BootableKeepsTheLabelOfTheUsersCard) {
  NEED_FAT_TOOLS();
  Place p;
  const std::string card = p.dir / "mycard.img";
  // 573440 sectors * 512 bytes = 293601280, the size of the program's own cards; sector 2048 is
  // the 1 MiB offset that mtools() reads from.
  constexpr u32 kSectors = 573440, kStart = 2048;
  {
    // The image object lives only in this block, so it is gone before mkfs.fat opens the same
    // file.
    auto img = nextcard::CreateImage(card, u64{kSectors} * 512);
    ASSERT_TRUE(img);
    ASSERT_TRUE((*img)->WriteAt(nextcard::test::MBR(0x0C, kStart, kSectors - kStart), 0));
  }
  // mkfs.fat takes the offset in sectors but the size in 1 KB blocks, hence the division: (573440
  // - 2048) / 2 = 285696. At 8 sectors a cluster that gives roughly 71,000 clusters, above the
  // 65,525 that FAT32 needs.
  const auto mkfs =
      Shell("mkfs.fat -F 32 -s 8 -n USERCARD --offset 2048 '" + card + "' " + std::to_string((kSectors - kStart) / 2));
  ASSERT_EQ(mkfs.status, 0) << mkfs.out;
  auto r = p.run({"-next-bootable", "mycard.img", "-next-files", "next"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Shell(mtools("mlabel", card, "-s ::")).out, " Volume label is USERCARD   \n");
  // FAT keeps the label twice, in the root directory and in the boot sector, and one can change
  // without the other, so both are checked.
  EXPECT_EQ(nextcard::test::BootLabel(card), "USERCARD   ");
  EXPECT_EQ(fsck(card, p.dir), kSound);
}

}  // namespace
}  // namespace tarvo::e2e
