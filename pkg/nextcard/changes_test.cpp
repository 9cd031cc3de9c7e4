/*
 * Tests the operations that change an existing card, on real image files in a temporary folder. A
 * test makes a card from a Node tree with newCard, runs one operation, then opens the card again
 * and compares names, contents or raw bytes. Refused and cancelled operations must leave the card
 * byte for byte as it was, with no .part file beside it. Where dosfstools and mtools are
 * installed, outside programs also judge the result, and tests that depend on them are skipped
 * otherwise.
 */
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/file.hpp"
#include "base/temp_dir_testing.hpp"
#include "pkg/nextcard/nextcard_testing.hpp"

namespace nextcard {
namespace {

using test::Shell;

bool haveTools() { return Shell("command -v fsck.fat && command -v mdir").status == 0; }
// This has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper it
// would end the helper and not the test.
#define NEED_TOOLS() \
  if (!haveTools()) GTEST_SKIP() << "dosfstools and mtools are needed (scripts/setup.sh)"

std::vector<u8> changesBytesOf(std::string_view s) { return {s.begin(), s.end()}; }

// Uses EXPECT because the ASSERT macros return without a value and do not compile in a function
// that returns one. The path is returned even if making the card failed.
std::string newCard(const tarvo::test::TempDir& dir, std::string_view name, Node root) {
  const std::string path = dir / name;
  auto r = NewCard(path, static_cast<i64>(kOwnCardBytes), root);
  EXPECT_TRUE(r) << r.error().Message();
  return path;
}

// The card's tree, read back.
struct Opened {
  // Kept together with vol, because contentOf reads file data from the image long after openCard
  // has returned.
  std::unique_ptr<ImageFile> img;
  Volume vol;
};
Opened openCard(const std::string& path) {
  auto img = OpenImage(path);
  EXPECT_TRUE(img) << img.error().Message();
  auto vol = Open(**img);
  EXPECT_TRUE(vol) << vol.error().Message();
  return {std::move(*img), std::move(*vol)};
}

// A missing or unreadable file gives a marker text in place of its content, so a failed comparison
// shows which of the two it was.
std::string contentOf(const Opened& c, std::string_view path) {
  const Node* n = c.vol.Root.Find(path);
  if (!n) return "<missing>";
  auto data = c.vol.ReadFile(*n);
  return data ? std::string(data->begin(), data->end()) : "<unreadable>";
}

std::vector<u8> fileBytes(const std::string& path) {
  // The limit is twice the size of a new card, which leaves room for the image that a test below
  // extends by a second partition.
  auto b = tarvo::ReadFile(path, 2 * kOwnCardBytes);
  EXPECT_TRUE(b);
  return b.value_or(std::vector<u8>{});
}

TEST(AddFiles, ReplacesAFileOfTheSameNameAndKeepsItsName) {
  NEED_TOOLS();
  tarvo::test::TempDir dir("changes");
  Node root = NewDir("");
  root.AddDir("docs").Add("readme.txt", changesBytesOf("old"));
  root.Add("keep.bin", changesBytesOf("kept"));
  const std::string card = newCard(dir, "card.img", std::move(root));
  const auto before = IdentityOfFile(card);

  // The name differs from the one on the card only in case, and the folder is given with slashes
  // at both ends. Both must still lead to docs/readme.txt, without a second file or folder being
  // made.
  const File f{"README.TXT", changesBytesOf("new content")};
  auto r = AddFiles({}, card, "/docs/", std::span(&f, 1));
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_FALSE(std::filesystem::exists(card + ".part"));
  const Opened c = openCard(card);
  const Node* docs = c.vol.Root.Find("docs");
  ASSERT_NE(docs, nullptr);
  ASSERT_EQ(docs->Children.size(), 1u);
  EXPECT_EQ(docs->Children[0]->Name, "readme.txt");
  EXPECT_EQ(contentOf(c, "docs/readme.txt"), "new content");
  EXPECT_EQ(contentOf(c, "keep.bin"), "kept");
  auto after = IdentityOfFile(card);
  ASSERT_TRUE(before && after);
  EXPECT_EQ(before->Compare(*after), 2) << "the rewrite keeps sector 0";
  // An empty list means that fsck.fat found nothing to complain about.
  EXPECT_EQ(test::FsckFindings(card, dir / "part.img"), std::vector<std::string>{});
}

TEST(AddFiles, RefusedChangesLeaveTheCardAsItWas) {
  tarvo::test::TempDir dir("changes");
  Node root = NewDir("");
  root.Add("games", changesBytesOf("a file"));
  root.AddDir("box").AddDir("sub");
  const std::string card = newCard(dir, "card.img", std::move(root));
  // An old modification time, so that a rewrite would show.
  ASSERT_EQ(Shell("touch -d '2001-01-01 00:00:00' '" + card + "'").status, 0);
  const auto mtime = std::filesystem::last_write_time(card);
  const std::vector<u8> before = fileBytes(card);

  struct Case {
    std::string folder, name, err;
  };
  // The first case meets a file on the way to the folder, and the last a folder where the file
  // should go, matched without regard to case. An empty folder stands for the root, so the two
  // cases between them fail on the name alone.
  const Case cases[] = {
      {"games/new", "x.nex", "the card has a file called games where the folder would go"},
      {"", "a:b", "not a name a file on the card can have: a:b"},
      {"", "", "not a name a file on the card can have: "},
      {"box", "SUB", "the card has a folder called SUB where the file would go"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    const File f{c.name, changesBytesOf("x")};
    auto r = AddFiles({}, card, c.folder, std::span(&f, 1));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), c.err);
    EXPECT_EQ(std::filesystem::last_write_time(card), mtime);
    // The change is refused before the new image is created, so there is not even a leftover to
    // remove.
    EXPECT_FALSE(std::filesystem::exists(card + ".part"));
  }
  // Compared once after the loop, since no case may have altered the card.
  EXPECT_EQ(fileBytes(card), before);
}

TEST(AddTree, MakesTheFoldersOfEachPath) {
  NEED_TOOLS();
  tarvo::test::TempDir dir("changes");
  const std::string card = newCard(dir, "card.img", NewDir(""));
  // The first path begins with a slash and needs two folders that do not exist yet. The second has
  // no folder at all and belongs in the root.
  const std::vector<File> files{{"/machines/next/config.ini", changesBytesOf("timing=0\n")},
                                {"top.txt", changesBytesOf("t")}};
  ASSERT_TRUE(AddTree({}, card, files, nullptr));
  const Opened c = openCard(card);
  ASSERT_NE(c.vol.Root.Find("machines"), nullptr);
  EXPECT_TRUE(c.vol.Root.Find("machines")->IsDir());
  EXPECT_TRUE(c.vol.Root.Find("machines/next")->IsDir());
  EXPECT_EQ(contentOf(c, "machines/next/config.ini"), "timing=0\n");
  EXPECT_EQ(contentOf(c, "top.txt"), "t");
  EXPECT_EQ(test::FsckFindings(card, dir / "part.img"), std::vector<std::string>{});
}

TEST(RewriteCard, AssignsShortNameTailsAfreshInDirectoryOrder) {
  tarvo::test::TempDir dir("changes");
  Node root = NewDir("");
  // Another writer numbered these two the other way round.
  Node& a = root.Add("longfilename one.txt", changesBytesOf("1"));
  Node& b = root.Add("longfilename two.txt", changesBytesOf("2"));
  // Short names set beforehand are kept when the card is made, which is what lets the test start
  // from an unusual numbering.
  a.Short = test::Short11("LONGFI~2TXT");
  b.Short = test::Short11("LONGFI~1TXT");
  a.hasLong = b.hasLong = true;
  const std::string card = newCard(dir, "card.img", std::move(root));
  {
    const Opened c = openCard(card);
    // Makes sure the card really starts with the swapped tails. Without that, the checks after the
    // rewrite would pass even if nothing had been renumbered.
    ASSERT_EQ(c.vol.Root.Children[0]->Short, test::Short11("LONGFI~2TXT"));
  }
  const File f{"new.txt", changesBytesOf("n")};
  ASSERT_TRUE(AddFiles({}, card, "", std::span(&f, 1)));
  const Opened c = openCard(card);
  ASSERT_EQ(c.vol.Root.Children.size(), 3u);
  // The folder order is unchanged, so the first file now gets ~1 and the second ~2. The content
  // check at the end shows that each name still leads to its own data.
  EXPECT_EQ(c.vol.Root.Children[0]->Short, test::Short11("LONGFI~1TXT"));
  EXPECT_EQ(c.vol.Root.Children[1]->Short, test::Short11("LONGFI~2TXT"));
  EXPECT_EQ(contentOf(c, "longfilename one.txt"), "1");
}

TEST(RewriteCard, KeepsWhatLiesOutsideThePartition) {
  tarvo::test::TempDir dir("changes");
  const std::string card = newCard(dir, "card.img", NewDir(""));
  // A second partition after the first, and bytes in the gap before it.
  constexpr u64 kTail = 64 * 1024;
  const u64 size = kOwnCardBytes + kTail;
  // Growing the file only adds zeros, which a rewrite would leave unwritten anyway. The tail is
  // therefore filled with a pattern below.
  std::filesystem::resize_file(card, size);
  {
    auto f = OpenImageRW(card);
    ASSERT_TRUE(f);
    std::vector<u8> tail(kTail);
    // The values run from 1 to 251 and never hit zero. As 251 does not divide 512, neighbouring
    // sectors differ, and one copied to the wrong place would show.
    for (size_t i = 0; i < tail.size(); ++i) tail[i] = static_cast<u8>(i % 251 + 1);
    // Byte 700 is in the tail's second sector. A sector with some zeros in it still has to be
    // copied whole.
    tail[700] = 0;  // zero runs inside it too
    ASSERT_TRUE((*f)->WriteAt(tail, kOwnCardBytes));
    const std::vector<u8> gap(512, 0xA5);
    ASSERT_TRUE((*f)->WriteAt(gap, 5 * kSectorBytes));
    // An entry of the partition table has its type at byte 4, the first sector at 8 and the number
    // of sectors at 12, both little-endian. The tail has 65536 / 512 = 128 sectors, so byte 12
    // becomes 0x80 and the three after it 0.
    std::array<u8, 16> entry{};
    entry[4] = 0x83;
    for (int i = 0; i < 4; ++i) {
      entry[8 + i] = static_cast<u8>((kOwnCardBytes / kSectorBytes) >> (8 * i));
      entry[12 + i] = static_cast<u8>((kTail / kSectorBytes) >> (8 * i));
    }
    // The table starts at byte 446 and its entries are 16 bytes long, so this is the second one.
    // The first, which describes the FAT32 partition, is left as it is.
    ASSERT_TRUE((*f)->WriteAt(entry, 446 + 16));
  }
  // Read only after the gap, the tail and the table entry are written, so these are the bytes the
  // rewrite has to preserve.
  const std::vector<u8> before = fileBytes(card);
  const File f{"a.nex", changesBytesOf("program")};
  ASSERT_TRUE(AddFiles({}, card, "/", std::span(&f, 1)));
  const std::vector<u8> after = fileBytes(card);
  ASSERT_EQ(after.size(), size);
  EXPECT_TRUE(std::equal(before.begin(), before.begin() + 2048 * kSectorBytes, after.begin()))
      << "sector 0 and the gap before the partition";
  EXPECT_TRUE(std::equal(before.begin() + static_cast<long>(kOwnCardBytes), before.end(),
                         after.begin() + static_cast<long>(kOwnCardBytes)))
      << "the second partition";
  EXPECT_EQ(contentOf(openCard(card), "a.nex"), "program");
}

// The target starts with a file of its own, which has to survive beside the system files. The
// number returned must be the sum of the system file sizes and leave that file out.
TEST(MakeBootable, CopiesTheSystemFilesAndKeepsWhatIsThere) {
  NEED_TOOLS();
  tarvo::test::TempDir dir("changes");
  const std::string standard = newCard(dir, "next-card.img", test::SystemCardRoot());
  Node mine = NewDir("");
  mine.Add("mine.txt", changesBytesOf("mine"));
  const std::string target = newCard(dir, "target.img", std::move(mine));

  auto copied = MakeBootable({}, standard, target, nullptr);
  ASSERT_TRUE(copied) << copied.error().Message();
  const Opened s = openCard(standard), t = openCard(target);
  i64 total = 0;
  for (std::string_view p : SystemFiles) {
    SCOPED_TRACE(p);
    EXPECT_EQ(contentOf(t, p), contentOf(s, p));
    total += static_cast<i64>(contentOf(s, p).size());
  }
  EXPECT_EQ(*copied, total);
  EXPECT_EQ(contentOf(t, "mine.txt"), "mine");
  EXPECT_EQ(test::FsckFindings(target, dir / "part.img"), std::vector<std::string>{});
}

// A card keeps the label it had, in its boot sector and its root folder
// alike; one the program made before with "NEXT" in its boot sector alone
// gets the root's label entry too.
TEST(MakeBootable, TheCardKeepsItsOwnLabel) {
  NEED_TOOLS();
  // NEED_TOOLS looks for fsck.fat and mdir only, and this test also runs mkfs.fat and mlabel.
  if (!tarvo::test::HaveCommands({"mkfs.fat", "mlabel"})) GTEST_SKIP() << "dosfstools and mtools are needed";
  // Two cards are formatted by another program, with and without a label. The third is made here
  // and then altered to look like an older one.
  enum class Made { MkfsLabelled, MkfsPlain, OldBuild };
  const struct {
    const char* name;
    Made made;
    std::string bootLabel, shown;
  } cases[] = {
      {"labelled USERCARD by mkfs.fat", Made::MkfsLabelled, "USERCARD   ", " Volume label is USERCARD   \n"},
      {"made by mkfs.fat without a label", Made::MkfsPlain, "NO NAME    ", " Volume has no label\n"},
      {"made by the program before, NEXT in the boot sector alone", Made::OldBuild, "NEXT       ",
       " Volume label is NEXT       \n"},
  };
  constexpr u32 kSectors = static_cast<u32>(kOwnCardBytes / kSectorBytes);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tarvo::test::TempDir dir("changes");
    const std::string standard = newCard(dir, "next-card.img", test::SystemCardRoot());
    std::string target = dir / "user.img";
    if (c.made == Made::OldBuild) {
      target = newCard(dir, "user.img", NewDir(""));
      // Strike out the root's label entry, the first of its first cluster.
      auto v = openCard(target);
      // The position is worked out while the card is open for reading. The image is then let go
      // before the file is opened again for writing.
      const u64 at = v.vol.geo.clusterOffset(v.vol.geo.rootCluster);
      v.img.reset();
      auto f = OpenImageRW(target);
      ASSERT_TRUE(f);
      // 0xE5 in the first byte of a folder entry marks it as deleted.
      ASSERT_TRUE((*f)->WriteAt(std::vector<u8>{0xE5}, at));
      // fsck.fat must object at this point, or the card would not have the mismatch that the copy
      // is expected to settle.
      ASSERT_NE(test::FsckFindings(target, dir / "part.img"), std::vector<std::string>{});
    } else {
      {
        auto img = CreateImage(target, kOwnCardBytes);
        ASSERT_TRUE(img);
        // mkfs.fat is told to format only the space inside the partition, so the table pointing
        // there has to be written separately.
        ASSERT_TRUE((*img)->WriteAt(test::MBR(0x0C, kNewCardStart, kSectors - kNewCardStart), 0));
      }
      const std::string name = c.made == Made::MkfsLabelled ? "-n USERCARD " : "";
      // The offset is given in sectors, but the size in blocks of 1 KiB, hence the division by 2.
      // Eight sectors to a cluster gives the same 4096-byte clusters that the builder uses.
      const auto mkfs = Shell("mkfs.fat -F 32 -s 8 " + name + "--offset 2048 '" + target + "' " +
                              std::to_string((kSectors - kNewCardStart) / 2));
      ASSERT_EQ(mkfs.status, 0) << mkfs.out;
    }

    auto copied = MakeBootable({}, standard, target, nullptr);
    ASSERT_TRUE(copied) << copied.error().Message();
    EXPECT_EQ(test::FsckFindings(target, dir / "part.img"), std::vector<std::string>{});
    EXPECT_EQ(test::BootLabel(target), c.bootLabel);
    // The partition begins at sector 2048, which is 1 MiB into the image, so mlabel is pointed
    // there with @@1M. It reports the root folder's label, while BootLabel above covers the one in
    // the boot sector.
    EXPECT_EQ(Shell("MTOOLS_SKIP_CHECK=1 mlabel -s -i '" + target + "@@1M' ::").out, c.shown);
    EXPECT_EQ(openCard(target).vol.Label, c.bootLabel == "NO NAME    " ? kNoLabel : test::Short11(c.bootLabel));
  }
}

TEST(MakeBootable, RefusesTheStandardCardItselfAndACancelledCopyChangesNothing) {
  tarvo::test::TempDir dir("changes");
  const std::string standard = newCard(dir, "next-card.img", test::SystemCardRoot());
  const std::string link = dir / "link.img";
  // The link has another path but leads to the same file, so comparing names would not notice it.
  std::filesystem::create_symlink(standard, link);
  auto same = MakeBootable({}, standard, link, nullptr);
  ASSERT_FALSE(same);
  EXPECT_EQ(same.error().Message(), "that is the card the files would be copied from");

  const std::string target = newCard(dir, "target.img", NewDir(""));
  const std::vector<u8> before = fileBytes(target);
  std::stop_source stop;
  // The stop is requested before the call. The standard card is still read, but the rewrite of the
  // target gives up before the rename and removes its .part file.
  stop.request_stop();
  auto r = MakeBootable(stop.get_token(), standard, target, nullptr);
  ASSERT_FALSE(r);
  EXPECT_TRUE(tarvo::Is(r.error(), tarvo::ErrCancelled)) << r.error().Message();
  EXPECT_EQ(fileBytes(target), before);
  EXPECT_FALSE(std::filesystem::exists(target + ".part"));
}

TEST(MakeBootable, NamesWhatTheStandardCardLacks) {
  tarvo::test::TempDir dir("changes");
  const std::string target = newCard(dir, "target.img", NewDir(""));
  Node noFW = test::SystemCardRoot();
  // Relies on SystemCardRoot listing the firmware first.
  noFW.Children.erase(noFW.Children.begin());  // TBBLUE.FW
  const std::string a = newCard(dir, "a.img", std::move(noFW));
  Node noKeymap = test::SystemCardRoot();
  Node* next = noKeymap.Find("machines/next");
  ASSERT_NE(next, nullptr);
  std::erase_if(next->Children, [](const auto& n) { return n->Name == "keymap.bin"; });
  const std::string b = newCard(dir, "b.img", std::move(noKeymap));
  struct Case {
    std::string standard, err;
  };
  // Card a fails at the separate firmware check. Card b has the firmware and gets as far as the
  // loop over the system files, which names the first one missing. Both stop before the target is
  // opened, so they can share it.
  const Case cases[] = {
      {a, "the card to copy the system from, " + a + ", is not usable: the card has no TBBLUE.FW, the firmware"},
      {b, "the card to copy the system from has no machines/next/keymap.bin"},
  };
  for (const Case& c : cases) {
    auto r = MakeBootable({}, c.standard, target, nullptr);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), c.err);
  }
}

TEST(Leftovers, ListsFilesOnlyAndCleanupRemovesThem) {
  tarvo::test::TempDir dir("leftovers");
  // A folder with the name of a leftover must be neither listed nor removed.
  std::filesystem::create_directory(dir / "distribution.zip");
  const std::string part = dir.Write("next-card.img.part", std::string_view("12345"));
  // The finished card differs from the leftover only by the missing .part ending, and it has to
  // stay.
  dir.Write("next-card.img", std::string_view("the card stays"));
  const std::vector<Leftover> found = Leftovers(dir.Path());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].Path, part);
  EXPECT_EQ(found[0].Size, 5);

  auto removed = Cleanup(dir.Path());
  ASSERT_TRUE(removed);
  ASSERT_EQ(removed->size(), 1u);
  EXPECT_EQ((*removed)[0].Path, part);
  EXPECT_FALSE(std::filesystem::exists(part));
  EXPECT_TRUE(std::filesystem::exists(dir / "next-card.img"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "distribution.zip"));
}

}  // namespace
}  // namespace nextcard

#undef NEED_TOOLS
