/*
 * Tests the rows and actions of the Storage menu and of the cards window it opens. storageMenuSpec
 * builds rows from a machine; a test either compares them as flat values or picks one by index,
 * then reads the effect from the machine's notices, from slot 2 and from files in a temporary
 * folder. The tests share one fixture, whose makeNext has to run before a test uses its Next. Two
 * tests follow changed rows into the drawn widget, and the last one puts a recording fake in place
 * of the services that start a Next.
 */
#include <filesystem>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/bar/menu_bar_testing.hpp"
#include "app/card/card_use.hpp"
#include "app/card/divmmc.hpp"
#include "app/disk/dsk.hpp"
#include "app/disk/fdc.hpp"
#include "app/machine/machine_test_util.hpp"
#include "app/next/boot/boot_testing.hpp"
#include "app/next/boot/chain.hpp"
#include "app/next/devices.hpp"

namespace tarvo {
namespace {

namespace fs = std::filesystem;

// The part of a menuEntry that a test can compare: a submenu is reduced to its number of rows, and
// actions and icons are left out. So {.label = "Recent Disks", .sub = 1} matches a row of that
// name with one submenu row, whatever that row says.
struct Row {
  std::string label;
  bool title = false, sep = false, disabled = false;
  size_t sub = 0;
  bool operator==(const Row&) const = default;
};
// GoogleTest prints values with this operator, so a failed comparison shows rows as text, such as
// {Disk Info sub 0}, and not as raw bytes.
std::ostream& operator<<(std::ostream& o, const Row& r) {
  return o << "{" << r.label << (r.title ? " title" : "") << (r.sep ? " sep" : "") << (r.disabled ? " off" : "")
           << " sub " << r.sub << "}";
}
// Keeps the order of the entries, so the index of a Row is also the index that pick takes.
std::vector<Row> rowsOf(const menuSpec& s) {
  std::vector<Row> out;
  for (const menuEntry& e : s) out.push_back({e.label, e.title, e.sep, e.disabled, e.sub.size()});
  return out;
}

const Row kSep{.sep = true};
const Row kNA{.label = "    N/A", .disabled = true};

// Members are destroyed in reverse order, so the Next goes before the temporary folder that holds
// its card files.
struct StorageMenuTest : test::BarFixture {
  RomFolder roms;
  test::TempDir files{"storage"};
  std::unique_ptr<Tarvo> next;
  std::vector<std::string> nextNotices;
  std::vector<std::pair<std::string, cardUse>> held;  // the cards of the other machines

  // A Next booting from files, with an empty slot 2.
  void makeNext() {
    // The files have to be there first, because the boot chain attached below is given the files
    // of this folder.
    test::writeBootFiles(files.Path());
    next = ModelMachine(roms, "next");
    AttachNext(*next);
    // An ASSERT macro returns from the function it stands in, which must therefore be void. That
    // is why the finished machine is left in next and not returned.
    ASSERT_TRUE(attachNextBootChain(*next, nextcard::In(files.Path()), false, false));
    next->OnNotice = [this](std::string_view t) { nextNotices.emplace_back(t); };
    // Numbers this machine 2, so an entry of held with machine 1 belongs to another machine.
    bar->machineNumber = [](const Tarvo&) { return i64{2}; };
    bar->cardUseOf = [this](const std::string& p) {
      // held is searched at the time of the call, so a test may add cards after makeNext. The
      // first entry with a matching path wins, and a default cardUse stands for a card that held
      // does not name.
      for (const auto& [path, at] : held)
        if (sameCardPath(p, path)) return at;
      return cardUse{};
    };
  }
};

TEST_F(StorageMenuTest, RowsByMachine) {
  // A 48K: neither drive nor card slots.
  EXPECT_EQ(rowsOf(bar->storageMenuSpec(*m)),
            (std::vector<Row>{{"Floppy Disk", true}, kNA, kSep, {"SD Card", true}, kNA}));

  // A +3: the ten floppy rows.
  auto plus3 = ModelMachine(roms, "plus3");
  // The drive and its controller are set up before the rows are read; the 48K above has neither
  // and gets N/A in their place.
  InstallDrive(*plus3);
  plus3->io.EnableFDC();
  EXPECT_EQ(rowsOf(bar->storageMenuSpec(*plus3)),
            (std::vector<Row>{{"Floppy Disk", true},
                              {"Load Disk..."},
                              {.label = "Recent Disks", .sub = 1},  // "No recent disks"
                              {"Manage Disks..."},
                              kSep,
                              {"Insert Blank Disk"},
                              {"Save Disk"},
                              {"Save Disk As..."},
                              {"Eject Disk"},
                              {"Disk Info"},
                              kSep,
                              {"SD Card", true},
                              kNA}));

  // A Next on the +3's ROMs: no boot chain, no drive.
  auto classic = ModelMachine(roms, "next");
  // AttachNext alone brings no card rows: until a boot chain is attached, the expected rows equal
  // those of the 48K.
  AttachNext(*classic);
  EXPECT_EQ(rowsOf(bar->storageMenuSpec(*classic)),
            (std::vector<Row>{{"Floppy Disk", true}, kNA, kSep, {"SD Card", true}, kNA}));

  // A Next with its card slots and slot 2 empty.
  makeNext();
  // Other tests pick from these 14 rows by index: 7 is the Slot 2 row, 11 removes its card, 12
  // holds the sizes of a new card and 13 is Card Info. A row added or moved here shifts those
  // numbers.
  EXPECT_EQ(rowsOf(bar->storageMenuSpec(*next)),
            (std::vector<Row>{{"Floppy Disk", true},
                              {.label = "    Mount DSK as Drive A...", .disabled = true},
                              {.label = "    Mount DSK as Drive B...", .disabled = true},
                              {.label = "    Unmount Drive", .disabled = true},
                              kSep,
                              {"SD Card", true},
                              {.label = "Slot 1: next-card.img", .disabled = true},
                              {.label = "Slot 2: empty", .disabled = true},
                              {"Insert Card in Slot 2..."},
                              {"Manage Cards..."},
                              {"Insert Tarvo's Card (Examples)"},
                              {.label = "Remove Card from Slot 2", .disabled = true},
                              {.label = "New Empty Card", .sub = 2},
                              {"Card Info"}}));
  // Row keeps just the number of submenu rows, so this label is checked on the spec itself.
  EXPECT_EQ(bar->storageMenuSpec(*next)[12].sub[1].label, "1 GB");
}

// Storage > Card Info with a FAT16 card that mkfs.fat made in slot 2: its
// Contents row, with the reason the card cannot be read, is wider than the
// window's text, and the window shows every word of it in rows that fit.
TEST_F(StorageMenuTest, CardInfoShowsAllOfALongContentsRow) {
  // The shell's command -v gives a nonzero status when the tool is absent; the test is then
  // skipped and does not fail.
  if (std::system("command -v mkfs.fat >/dev/null 2>&1") != 0) GTEST_SKIP() << "mkfs.fat is not installed";
  makeNext();
  const std::string card = files / "fat16.img";
  // -C makes the image file, and 16384 counts blocks of 1024 bytes, so the card is 16 MiB. The
  // single quotes keep a path with spaces one argument.
  ASSERT_EQ(std::system(("mkfs.fat -C -F 16 '" + card + "' 16384 >/dev/null").c_str()), 0);
  ASSERT_TRUE(InsertSecondCard(*next, card, false));
  const menuSpec rows = bar->storageMenuSpec(*next);
  // Guards the index: if the rows move, the test stops here and does not pick some other row.
  ASSERT_EQ(rows[13].label, "Card Info");
  EXPECT_TRUE(pick(rows, *next, 13, -1));
  ASSERT_TRUE(bar->activeModal);
  kovui::TextModal& w = *bar->activeModal;
  const auto& lines = w.Lines();
  // Searches from the end, so the last such line is taken. This is the unwrapped text; w.rows,
  // used further down, holds the rows it was broken into.
  const auto line = std::find_if(lines.rbegin(), lines.rend(), [](const std::string& l) {
    return l.starts_with("  Contents        not a FAT32 card Tarvo can read: ");
  });
  ASSERT_NE(line, lines.rend());
  // Drops what was recorded before, so that Texts further down holds this drawing alone.
  rec->Reset();
  w.Draw(*rec, W, H, bar->theme);
  // A precondition of the test: a line that fits the body needs no wrapping, and the checks below
  // would prove nothing.
  ASSERT_GT(rec->TextWidth(*line, w.effScale), w.body.W) << *line;

  // The rows from the one the line starts, word by word, give the line.
  const auto words = [](std::string_view s) {
    std::vector<std::string> out;
    // For the last word find gives npos, which min turns into the size. With "  a bc" the first
    // word runs from 2 to 3 and the second from 4 to min(npos, 6) = 6; the next search finds
    // nothing and ends the loop. Runs of spaces yield no empty words.
    for (std::size_t at = 0; (at = s.find_first_not_of(' ', at)) != std::string_view::npos;) {
      const std::size_t end = std::min(s.find(' ', at), s.size());
      out.emplace_back(s.substr(at, end - at));
      at = end;
    }
    return out;
  };
  const std::vector<std::string> want = words(*line);
  const auto first = std::ranges::find_if(w.rows, [](const std::string& r) {
    return r.starts_with("  Contents        not a FAT32 card Tarvo can read: ");
  });
  ASSERT_NE(first, w.rows.end());
  std::vector<std::string> got;
  const auto texts = rec->Texts();
  // Walks on until it has as many words as the line. A lost word either pulls in words of the rows
  // that follow or leaves got short, and in both cases the comparison after the loop fails.
  for (auto r = first; r != w.rows.end() && got.size() < want.size(); ++r) {
    EXPECT_LE(rec->TextWidth(*r, w.effScale), w.body.W) << *r;
    EXPECT_NE(std::ranges::find(texts, *r), texts.end()) << "not drawn: " << *r;
    // The label column is 2 spaces, the 8 letters of Contents and 8 spaces, 18 characters in all,
    // so a continued row needs 18 leading spaces to stand under the value.
    if (r != first) {
      EXPECT_TRUE(r->starts_with(std::string(18, ' '))) << "not under the value: " << *r;
    }
    for (std::string& word : words(*r)) got.push_back(std::move(word));
  }
  EXPECT_EQ(got, want);
  EXPECT_GT(std::distance(first, w.rows.end()), 1);
}

// A refused card has to leave slot 2 empty and give exactly one notice with the reason. Both cards
// are tried by name and through a symbolic link, because a plain comparison of path strings would
// let the link pass.
TEST_F(StorageMenuTest, CardsRefusedForSlotTwo) {
  makeNext();
  // The slot-1 card, by its own name and through a link.
  fs::create_symlink(files / "next-card.img", files / "alias.img");
  for (const std::string& p : {files / "next-card.img", files / "alias.img"}) {
    nextNotices.clear();
    bar->insertCard(*next, p);
    EXPECT_EQ(nextNotices, std::vector<std::string>{"That is the card in slot 1"}) << p;
    // An empty path stands for an empty slot 2.
    EXPECT_EQ(SecondCardPath(*next), "");
  }
  // A card that machine 1 holds, and a link to it.
  ASSERT_TRUE(newEmptyCard(files / "theirs.img", kSmallCardBytes));
  fs::create_symlink(files / "theirs.img", files / "link.img");
  // Held in slot 2 of machine 1, as the expected notice spells out.
  held.push_back({files / "theirs.img", {1, 2}});
  // The notice uses the name that was asked for: for link.img it says link.img and not the file
  // behind it.
  for (const std::string name : {"theirs.img", "link.img"}) {
    nextNotices.clear();
    bar->insertCard(*next, files / name);
    EXPECT_EQ(nextNotices,
              std::vector<std::string>{name + " is in slot 2 of machine 1: a card is in one machine at a time"});
    EXPECT_EQ(SecondCardPath(*next), "");
  }
}

TEST_F(StorageMenuTest, ANewCardIsMadeAndPutIn) {
  makeNext();
  // The name comes without an extension and the card becomes big.img. Making the card and putting
  // it in give one notice each, in that order.
  bar->newCard(*next, files / "big", kLargeCardBytes);
  EXPECT_EQ(nextNotices, (std::vector<std::string>{
                             "Made the card big.img, empty, 1024 MB",
                             "big.img is in slot 2 (write-protected: false). NextZXOS sees the change after M and then "
                             "Y in its Browser (remount), or after a reset."}));
  EXPECT_EQ(SecondCardPath(*next), files / "big.img");
  EXPECT_EQ(fs::file_size(files / "big.img"), u64(kLargeCardBytes));
  nextNotices.clear();
  // A file of this name exists by now, so making it has to fail with a single notice and no second
  // one about slot 2. The reason after the colon is left open.
  bar->newCard(*next, files / "big.img", kSmallCardBytes);
  ASSERT_EQ(nextNotices.size(), 1u);
  EXPECT_TRUE(nextNotices[0].starts_with("The card big.img could not be made: ")) << nextNotices[0];

  // Remove Card from Slot 2 through the rows.
  const menuSpec rows = bar->storageMenuSpec(*next);
  EXPECT_EQ(rows[7].label, "Slot 2: big.img");
  nextNotices.clear();
  EXPECT_TRUE(pick(rows, *next, 11, -1));
  EXPECT_EQ(SecondCardPath(*next), "");
  EXPECT_EQ(nextNotices, std::vector<std::string>{"Slot 2 is empty. NextZXOS sees the change after M and then Y in "
                                                  "its Browser (remount), or after a reset."});
}

TEST_F(StorageMenuTest, TheOwnCardIsMadeOnce) {
  makeNext();
  bar->insertOwnCard(*next);
  const std::string own = files / "tarvo-card.img";
  // One notice for making the card and one for putting it in; the second call below may give just
  // the latter.
  ASSERT_EQ(nextNotices.size(), 2u);
  EXPECT_EQ(nextNotices[0], "Made the card tarvo-card.img with the example programs on it");
  EXPECT_EQ(SecondCardPath(*next), own);
  struct stat before {};
  ASSERT_EQ(::stat(own.c_str(), &before), 0);
  // Empties the slot while the card's file stays in the folder, where the next call has to find
  // it.
  RemoveSecondCard(*next);
  nextNotices.clear();
  bar->insertOwnCard(*next);
  struct stat after {};
  ASSERT_EQ(::stat(own.c_str(), &after), 0);
  // The same inode shows that no new file took the old one's place, and the unchanged nanoseconds
  // of the modification time speak against a rewrite.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(nextNotices, std::vector<std::string>{"tarvo-card.img is in slot 2 (write-protected: false). NextZXOS "
                                                  "sees the change after M and then Y in its Browser (remount), or "
                                                  "after a reset."});
  EXPECT_EQ(SecondCardPath(*next), own);
}

TEST_F(StorageMenuTest, WithoutADeckTheCardsWindowStillKnowsThisMachinesCards) {
  makeNext();
  // With an empty function nobody can say which cards other machines hold, so the window has to
  // learn of the card in slot 1 from the machine it is given.
  bar->cardUseOf = nullptr;
  bar->openCards(*next);
  ASSERT_TRUE(bar->cards);
  rec->Reset();
  EXPECT_TRUE(bar->cards->update({}, *rec, W, H));
  bar->cards->draw(*rec, W, H, bar->theme);
  bool inUse = false;
  // The name and the use stand at the two ends of one text; whatever lies between them is left
  // open.
  for (const std::string& t : rec->Texts())
    inUse = inUse || (t.starts_with("next-card.img ") && t.ends_with("slot 1 here"));
  EXPECT_TRUE(inUse);
}

TEST_F(StorageMenuTest, TheWidgetKeepsItsItemsUntilTheRowsChange) {
  makeNext();
  bar->refreshStorageMenu(*next);
  // A reference into the widget's configuration, so the refreshes below are seen through it
  // without another lookup.
  auto& storage = bar->widget->cfg.Items[kMenuStorage];
  EXPECT_EQ(storage.Label, "Storage");
  ASSERT_EQ(storage.Items.size(), 14u);
  // A marker that the menu's own rows do not contain: it survives a refresh that leaves the items
  // alone and is overwritten by one that sets them.
  storage.Items[0].Label = "untouched";
  bar->refreshStorageMenu(*next);
  EXPECT_EQ(storage.Items[0].Label, "untouched");
  // Open the Storage drop-down, then change slot 2: both get the new rows.
  bar->widget->openIndex = kMenuStorage;
  // Puts the widget in the state of an open drop-down. The open menu has items in a cfg of its
  // own, so a refresh has to reach both places.
  bar->widget->menu = kovui::NewMenu({storage.Items, {}, 2});
  ASSERT_TRUE(newEmptyCard(files / "two.img", kSmallCardBytes));
  ASSERT_TRUE(InsertSecondCard(*next, files / "two.img", false));
  bar->refreshStorageMenu(*next);
  EXPECT_EQ(storage.Items[0].Label, "Floppy Disk");
  EXPECT_EQ(storage.Items[7].Label, "Slot 2: two.img");
  EXPECT_EQ(bar->widget->menu->cfg.Items[7].Label, "Slot 2: two.img");
  // One line an item, with a tab for each level of depth: the label, whether it is disabled,
  // another flag, and the number of its subitems. B has two, so it ends in 2 and is followed by x
  // and y; the blank item under y still gets a line, with two tabs.
  EXPECT_EQ(storageSignature({{.Label = "A", .Disabled = true},
                              {.Label = "B", .SubItems = {{.Label = "x"}, {.Label = "y", .SubItems = {{}}}}}}),
            "A|true|false|0\nB|false|false|2\n\tx|false|false|0\n\ty|false|false|1\n\t\t|false|false|0\n");
}

// The rows of a submenu are part of what the Storage menu shows: the recent
// disks in another order give the widget the new rows, the drop-down's open
// submenu too.
TEST_F(StorageMenuTest, NewSubmenuRowsReachTheWidget) {
  auto plus3 = ModelMachine(roms, "plus3");
  InstallDrive(*plus3);
  plus3->io.EnableFDC();
  const std::string a = files.Write("a.dsk", std::vector<u8>(kRawDiskBytes, 0xE5));
  const std::string b = files.Write("b.dsk", std::vector<u8>(kRawDiskBytes, 0xE5));
  bar->recentFiles = {a, b};
  bar->refreshStorageMenu(*plus3);
  auto& storage = bar->widget->cfg.Items[kMenuStorage];
  // Row 2 is Recent Disks. at() throws when that row is absent, where the index operator would be
  // undefined behaviour.
  const auto recentRows = [](const std::vector<kovui::Item>& rows) {
    std::vector<std::string> out;
    for (const kovui::Item& i : rows.at(2).SubItems) out.push_back(i.Label);
    return out;
  };
  ASSERT_EQ(recentRows(storage.Items), (std::vector<std::string>{"a.dsk", "b.dsk"}));
  bar->widget->openIndex = kMenuStorage;
  bar->widget->menu = kovui::NewMenu({storage.Items, {}, 2});
  bar->widget->menu->openSubmenu(2);
  const std::string before = storageSignature(storage.Items);

  // The same two files in another order leave the labels and row counts of the top level as they
  // were. A signature that ignored submenu rows would not change here, and the widget would keep
  // the old order.
  bar->recentFiles = {b, a};
  bar->refreshStorageMenu(*plus3);
  EXPECT_NE(storageSignature(storage.Items), before);
  EXPECT_EQ(recentRows(storage.Items), (std::vector<std::string>{"b.dsk", "a.dsk"}));
  ASSERT_TRUE(bar->widget->menu->subMenu);
  EXPECT_EQ(bar->widget->menu->subMenu->cfg.Items.at(0).Label, "b.dsk");
}

// The must form: the Next's boot card is in machine 1, so machine 2 chooses
// a card of its own, boots from it and becomes a Next.
class FakeNext final : public nextStartServices {
 public:
  // The steps whose order a test checks go into calls; the remaining methods return fixed values
  // and leave no trace there.
  void detachNextBootChain(Tarvo&) override { calls.push_back("detach"); }
  bool switchModelLive(Tarvo&, const std::string& key, const std::string&) override {
    // Recorded before the outcome is decided, so a refused switch shows in calls too.
    calls.push_back("switch " + key);
    return !refuse;
  }
  nextFilesFound locateNextFiles(const std::string&) override { return found; }
  Result<std::string> nextDownloadDir(const std::string&) override { return std::string("/none"); }
  Result<bool> attachNextBootChain(Tarvo&, const nextcard::Files& f, bool, bool) override {
    // Just the file name is kept, because the temporary folder's path is not known beforehand.
    calls.push_back("attach " + fs::path(f.Card).filename().string());
    return false;
  }
  void requestHardReset(Tarvo&) override {}
  std::string describeNextChain(Tarvo&) override { return "chain"; }
  Result<std::string> insertOwnOrGivenCard(Tarvo&, const std::string&, bool) override { return std::string(); }
  std::unique_ptr<nextSetupWindow> openSetup(const std::string&, const std::string&,
                                             const nextDownloadAddresses&) override {
    return nullptr;
  }
  nextFilesFound found;
  bool refuse = false;  // the switch fails, as when the model's ROMs cannot be read
  std::vector<std::string> calls;
};

// switchModel does not switch by itself here: it opens the cards window and returns false, and the
// choice made there drives the services. Their order has to be detach, switch, attach, and a
// failed switch ends it before the attach.
TEST_F(StorageMenuTest, ANextWhoseCardIsTakenBootsFromACardChosenInTheWindow) {
  FakeNext fake;
  test::writeBootFiles(files.Path());
  nextcard::Node root = nextcard::test::SystemCardRoot();
  // Filled with a system card's tree, since the card chosen in the window is the one to boot from.
  ASSERT_TRUE(nextcard::NewCard(files / "spare.img", static_cast<i64>(nextcard::kOwnCardBytes), root));
  fake.found = {.usable = true, .files = nextcard::In(files.Path())};
  bar->nextServices = &fake;
  bar->nextCard2 = "none";
  bar->machineNumber = [](const Tarvo&) { return i64{2}; };
  // The folder's boot card sits in slot 1 of machine 1, which is what forces the choice of another
  // card.
  held.push_back({files / "next-card.img", {1, 1}});
  bar->cardUseOf = [this](const std::string& p) {
    for (const auto& [path, at] : held)
      if (sameCardPath(p, path)) return at;
    return cardUse{};
  };
  const auto ticked = [this] {
    std::vector<std::string> out;
    for (const auto& [k, on] : bar->modelChecked)
      if (on && *on) out.push_back(k);
    return out;
  };
  // A machine that cannot become a Next (its ROMs cannot be read) takes no
  // card and keeps its tick.
  for (const bool refuse : {false, true}) {
    SCOPED_TRACE(refuse ? "refused" : "switched");
    fake.calls.clear();
    fake.refuse = refuse;
    // Both passes share one bar, so the ticks go back to 48k, the model of m. The map may hold
    // null pointers, hence the check.
    for (auto& [k, on] : bar->modelChecked)
      if (on) *on = k == "48k";
    EXPECT_FALSE(bar->switchModel(*m, "next"));
    EXPECT_TRUE(fake.calls.empty());
    ASSERT_TRUE(bar->cards);
    rec->Reset();
    EXPECT_TRUE(bar->cards->update({}, *rec, W, H));
    bar->cards->draw(*rec, W, H, bar->theme);
    const auto texts = rec->Texts();
    EXPECT_NE(std::ranges::find(texts, "SD CARDS: A CARD FOR THIS NEXT"), texts.end());
    EXPECT_NE(std::ranges::find(texts, "next-card.img is in machine 1, slot 1. Two machines cannot"), texts.end());
    // The list is next-card.img, spare.img: down to spare.img and Enter boots it.
    EXPECT_TRUE(bar->cards->update({.Keys = {kovui::Key::Down}}, *rec, W, H));
    // true from update keeps the window open after Down; false after Enter says that it is done.
    EXPECT_FALSE(bar->cards->update({.Keys = {kovui::Key::Enter}}, *rec, W, H));
    if (refuse) {
      EXPECT_EQ(fake.calls, (std::vector<std::string>{"detach", "switch next"}));
      EXPECT_EQ(ticked(), std::vector<std::string>{"48k"});
    } else {
      EXPECT_EQ(fake.calls, (std::vector<std::string>{"detach", "switch next", "attach spare.img"}));
      EXPECT_EQ(ticked(), std::vector<std::string>{"next"});
    }
    // Without this, the next pass would still find the old window, and its check that switchModel
    // opened one would prove nothing.
    bar->cards.reset();
  }
}

}  // namespace
}  // namespace tarvo
