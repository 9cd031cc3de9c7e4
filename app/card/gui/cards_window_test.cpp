/*
 * Drives the cards window against real image files in temporary folders, by button ids, keys and
 * mouse presses, with a renderer that records what is drawn. A typical test prepares the files,
 * opens the window, selects a card by name and then calls act or runs a frame. Copies and
 * make-bootable tasks run on their own thread, so finish has to wait for them before their result
 * is checked. The outcome is read from the note, the rows, the machine's slots and the files on
 * disk. The tests at the end call copyCard and listCards without a window.
 */
#include "app/card/gui/cards_window.hpp"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/card/divmmc.hpp"
#include "app/machine/machine_test_util.hpp"
#include "app/next/boot/boot_testing.hpp"
#include "app/next/boot/chain.hpp"
#include "app/next/devices.hpp"
#include "base/path.hpp"
#include "base/temp_dir_testing.hpp"
#include "kovui/recording_renderer.hpp"
#include "kovui/theme.hpp"

namespace tarvo {
namespace {

namespace fs = std::filesystem;

// A card file and the answer the window gets when it asks who holds it; {2, 1} reads as machine 2,
// slot 1.
struct Held {
  std::string path;
  cardUse at;
};

// The windows are locals of the test bodies, so they are gone, their tasks joined, before the
// fixture closes out and drops the machine and the folder.
struct CardsWindowTest : ::testing::Test {
  test::TempDir dir{"cards"};
  std::unique_ptr<Tarvo> m = NewTarvo(kAudioBackendSilent);
  std::vector<Held> held;  // what the other machines hold
  kovui::RecordingRenderer rec{8, 8};
  std::FILE* out = std::tmpfile();
  const int W = 1280, H = 800;

  ~CardsWindowTest() override { std::fclose(out); }

  // Machine 1 is m; held names the cards of the others.
  std::unique_ptr<cardsWindow> open(std::string folder = "") {
    // Reads held and the machine anew at each call, so a test can change either after opening the
    // window. The other machines are asked first, then slot 1 and slot 2 of this one; an empty
    // answer means the card is free.
    auto use = [this](const std::string& p) -> cardUse {
      for (const Held& h : held)
        if (sameCardPath(p, h.path)) return h.at;
      if (const nextChain* c = chainOf(*m); c && sameCardPath(p, c->files.Card)) return {1, 1};
      if (sameCardPath(p, SecondCardPath(*m))) return {1, 2};
      return {};
    };
    auto w = newCardsWindow(*m, 1, folder.empty() ? dir.Path() : folder, false, use);
    w->out = out;
    // A first frame fills the heading, the buttons and the rectangles, which tests read straight
    // after open, and leaves a drawing in rec.
    frame(*w, {});
    return w;
  }
  // Clears the recording first, so rec holds the drawing of this frame alone. The result is that
  // of Update: 0 stay open, 1 close, 2 boot.
  int frame(cardsWindow& w, kovui::Input in) {
    rec.Reset();
    const int st = w.Update(rec, W, H, in);
    w.Draw(rec, W, H, kovui::DarkTheme());
    return st;
  }
  // The buttons are rebuilt first because tests change the selection or held without running a
  // frame. An id that is not on the bar counts as disabled.
  static bool enabled(cardsWindow& w, std::string_view id) {
    w.setButtons();
    for (const auto& b : w.buttons.Buttons)
      if (b.ID == id) return !b.Disabled;
    return false;
  }
  static std::vector<std::string> enabledIDs(cardsWindow& w) {
    w.setButtons();
    std::vector<std::string> ids;
    for (const auto& b : w.buttons.Buttons)
      if (!b.Disabled) ids.push_back(b.ID);
    return ids;
  }
  // Sets the list index directly, without input. A failed ASSERT_TRUE leaves only this helper, so
  // the calling test goes on after it.
  static void select(cardsWindow& w, const std::string& name) {
    for (size_t i = 0; i < w.cards.size(); i++)
      if (fs::path(w.cards[i].path).filename() == name) w.list.Selected = static_cast<int>(i);
    ASSERT_TRUE(w.selected() && fs::path(w.selected()->path).filename() == name) << name;
  }
  // Waits (bounded) for the running task to end, then takes its result.
  void finish(cardsWindow& w) {
    // Waits at most 12000 times 10 ms, two minutes. The flag is set by the task's thread, hence
    // the lock; a stopped copy sets it too. The frame afterwards lets Update call finishCopy,
    // which writes the note and renews the list.
    for (int i = 0; i < 12000; i++) {
      {
        std::lock_guard lock(w.mu);
        if (w.copied) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    frame(w, {});
  }
  std::vector<std::string> names(const cardsWindow& w) const {
    std::vector<std::string> n;
    for (const cardEntry& e : w.cards) n.push_back(fs::path(e.path).filename().string());
    return n;
  }
  std::string printed() {
    // A stream that was written to must be flushed or repositioned before it is read. The int in
    // the loop keeps EOF apart from the byte 255.
    std::fflush(out);
    std::rewind(out);
    std::string s;
    for (int c; (c = std::fgetc(out)) != EOF;) s += static_cast<char>(c);
    return s;
  }
};

TEST_F(CardsWindowTest, AnEmptyFolderOffersOnlyTheAlwaysEnabledButtonsAndNewCardsCountUp) {
  auto w = open();
  bool said = false;
  for (const std::string& t : rec.Texts()) said = said || t.starts_with("No card images in ");
  EXPECT_TRUE(said);
  EXPECT_EQ(enabledIDs(*w), (std::vector<std::string>{"new-small", "new-large", "other", "close"}));
  // Actions that need a selected card do nothing on an empty list: they keep the window open and
  // leave no note.
  for (std::string_view id : {"boot", "slot2", "remove", "copy", "rename", "delete", "bootable"})
    EXPECT_EQ(w->act(id), 0) << id;
  EXPECT_TRUE(w->note.empty());
  EXPECT_EQ(w->act("new-small"), 0);
  EXPECT_EQ(w->note, "Made card.img, empty, 280 MB.");
  EXPECT_EQ(w->act("new-small"), 0);
  EXPECT_EQ(w->note, "Made card-2.img, empty, 280 MB.");
  // The newer card comes first because '-' sorts before '.', so card.img is at index 1. The new
  // card is selected wherever it lands.
  EXPECT_EQ(names(*w), (std::vector<std::string>{"card-2.img", "card.img"}));
  EXPECT_EQ(fs::path(w->selected()->path).filename(), "card-2.img");
  EXPECT_EQ(w->row(w->cards[1]), fmt::format("{:<26}   280 MB  data   free", "card.img"));
  EXPECT_EQ(w->act("close"), 1);
}

// Holds the standard card in machine 2, then frees it by clearing held; the same window must offer
// other buttons without being reopened.
TEST_F(CardsWindowTest, ACardOfAnotherMachineCanOnlyBeCopied) {
  test::writeBootFiles(dir.Path());
  held.push_back({dir / "next-card.img", {2, 1}});
  auto w = open();
  select(*w, "next-card.img");
  EXPECT_EQ(enabledIDs(*w), (std::vector<std::string>{"copy", "new-small", "new-large", "other", "close"}));
  EXPECT_EQ(w->row(w->cards[0]), fmt::format("{:<26}   280 MB  boots  machine 2, slot 1", "next-card.img"));
  // Free again: the standard card can be deleted (and booted) but not renamed.
  held.clear();
  EXPECT_TRUE(enabled(*w, "delete"));
  EXPECT_TRUE(enabled(*w, "boot"));
  EXPECT_FALSE(enabled(*w, "rename"));
  EXPECT_FALSE(enabled(*w, "slot2"));  // this machine has no card slots
  // The action only opens the question, so the file is still there at this point.
  EXPECT_EQ(w->act("delete"), 0);
  ASSERT_TRUE(w->ask);
  EXPECT_TRUE(w->ask->standard);
}

// Slot 1 gets next-card.img from the boot chain and slot 2 gets spare.img, which carries a system
// of its own and so can be booted.
TEST_F(CardsWindowTest, TheCardInSlotTwoHereBootsAfterItIsTakenOut) {
  RomFolder roms;
  m = ModelMachine(roms, "next");
  AttachNext(*m);
  test::writeBootFiles(dir.Path());
  nextcard::Node root = nextcard::test::SystemCardRoot();
  ASSERT_TRUE(nextcard::NewCard(dir / "spare.img", static_cast<i64>(nextcard::kOwnCardBytes), root));
  ASSERT_TRUE(attachNextBootChain(*m, nextcard::In(dir.Path()), false, false));
  ASSERT_TRUE(InsertSecondCard(*m, dir / "spare.img", false));
  auto w = open();
  EXPECT_EQ(w->head[1], "Slot 1 (boots from it): next-card.img");
  EXPECT_EQ(w->head[2], "Slot 2: spare.img");
  select(*w, "spare.img");
  EXPECT_EQ(w->row(*w->selected()), fmt::format("{:<26}   280 MB  boots  slot 2 here", "spare.img"));
  EXPECT_EQ(w->buttons.Buttons[0].Label, "Restart from it");
  EXPECT_TRUE(enabled(*w, "remove"));
  EXPECT_FALSE(enabled(*w, "delete"));
  // Enter runs the boot action. Slot 2 must already be empty when 2 is returned, with the path
  // kept in bootCard for the host to boot from.
  EXPECT_EQ(frame(*w, {.Keys = {kovui::Key::Enter}}), 2);
  EXPECT_EQ(w->bootCard, dir / "spare.img");
  EXPECT_EQ(SecondCardPath(*m), "");
}

// A card without a system may still go in slot 2. The test checks the machine's own slot as well
// as the note, in both directions.
TEST_F(CardsWindowTest, ACardPutInSlotTwoAndTakenOut) {
  RomFolder roms;
  m = ModelMachine(roms, "next");
  AttachNext(*m);
  test::writeBootFiles(dir.Path());
  ASSERT_TRUE(attachNextBootChain(*m, nextcard::In(dir.Path()), false, false));
  ASSERT_TRUE(newEmptyCard(dir / "data.img", kSmallCardBytes));
  auto w = open();
  select(*w, "data.img");
  EXPECT_EQ(w->act("slot2"), 0);
  EXPECT_EQ(w->note,
            "data.img is in slot 2 (write-protected: false). NextZXOS sees the change after M and then Y "
            "in its Browser (remount), or after a reset.");
  EXPECT_EQ(SecondCardPath(*m), dir / "data.img");
  EXPECT_EQ(w->act("remove"), 0);
  EXPECT_EQ(w->note,
            "Slot 2 is empty. NextZXOS sees the change after M and then Y in its Browser (remount), or "
            "after a reset.");
  EXPECT_EQ(SecondCardPath(*m), "");
}

TEST_F(CardsWindowTest, ACopyDiffersFromItsSourceOnlyInItsSignatureAndIsFree) {
  test::writeBootFiles(dir.Path());
  (void)dir.Write("next-card-2.img", std::string("taken"));
  held.push_back({dir / "next-card.img", {2, 1}});
  auto w = open();
  select(*w, "next-card.img");
  EXPECT_EQ(w->act("copy"), 0);
  EXPECT_EQ(w->note, "Copying next-card.img to next-card-3.img.");
  finish(*w);
  EXPECT_EQ(w->note, "next-card-3.img is a copy, free to use.");
  EXPECT_EQ(fs::path(w->selected()->path).filename(), "next-card-3.img");
  EXPECT_EQ(w->where(w->selected()->path), "free");
  EXPECT_TRUE(w->selected()->system);
  const std::string cmd = "cmp -l '" + (dir / "next-card.img") + "' '" + (dir / "next-card-3.img") + "'";
  std::FILE* p = ::popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::vector<long> at;
  // With -l, cmp prints one line per differing byte: the offset in decimal and the two byte values
  // in octal.
  for (long off, a, b; std::fscanf(p, "%ld %lo %lo", &off, &a, &b) == 3;) at.push_back(off);
  ::pclose(p);
  // An exact copy would pass the loop below without a single check, so at least one byte has to
  // differ. Offsets 441 to 444 counted from 1 are bytes 440 to 443 from 0, the four bytes of the
  // disk signature in the master boot record.
  ASSERT_FALSE(at.empty());
  for (long off : at) EXPECT_TRUE(off >= 441 && off <= 444) << off;  // cmp counts from 1
}

TEST_F(CardsWindowTest, StoppingACopyKeepsNothing) {
  test::writeBootFiles(dir.Path());
  auto w = open();
  EXPECT_EQ(w->act("copy"), 0);
  w->setButtons();
  // The one button while a copy runs (it cannot end before 280 pieces).
  ASSERT_EQ(w->buttons.Buttons.size(), 1u);
  EXPECT_EQ(w->buttons.Buttons[0].Label, "Stop copying");
  // Escape returns 0 here, not 1: with a task running it stops the copy and does not close the
  // window.
  EXPECT_EQ(frame(*w, {.Keys = {kovui::Key::Escape}}), 0);
  finish(*w);
  EXPECT_EQ(w->note, "The copy was stopped; nothing was kept.");
  EXPECT_FALSE(fs::exists(dir / "next-card-2.img"));
  EXPECT_EQ(names(*w), (std::vector<std::string>{"next-card.img"}));
}

TEST_F(CardsWindowTest, MakingADataCardBootable) {
  test::writeBootFiles(dir.Path());
  ASSERT_TRUE(newEmptyCard(dir / "data.img", kSmallCardBytes));
  auto w = open();
  select(*w, "data.img");
  EXPECT_FALSE(w->selected()->system);
  bool hint = false;
  // These texts come from the frame drawn by open. data.img sorts before next-card.img, so it was
  // the selected row and its reason was shown.
  for (const std::string& t : rec.Texts()) hint = hint || t.starts_with("It does not boot a Next: ");
  EXPECT_TRUE(hint);
  // The files come from the standard card, the one bootable card in the folder.
  EXPECT_EQ(w->systemSource(), dir / "next-card.img");
  EXPECT_EQ(w->act("bootable"), 0);
  EXPECT_EQ(w->note, "Making data.img bootable.");
  finish(*w);
  EXPECT_EQ(w->note,
            "data.img boots a Next now: the 8 files NextZXOS needs to start were put on it. What it held "
            "is still there.");
  EXPECT_TRUE(w->selected()->system);
  EXPECT_FALSE(w->making);
}

// The name column is 26 characters wide. A name of 27 keeps its first 25 and ends in '~', here 23
// letters plus ".i"; a name of 26 fits whole. The window has no machine and no use function, and
// row has to work without them.
TEST_F(CardsWindowTest, LongNamesAreCut) {
  const std::string name27 = std::string(23, 'a') + ".img";
  const std::string name26 = std::string(22, 'b') + ".img";
  cardsWindow w;
  EXPECT_EQ(w.row({.path = "/x/" + name27}).substr(0, 27), std::string(23, 'a') + ".i~ ");
  EXPECT_EQ(w.row({.path = "/x/" + name26}).substr(0, 27), name26 + " ");
}

TEST_F(CardsWindowTest, RenamingAndDeletingThroughTheQuestion) {
  test::TempDir elsewhere{"cards-outside"};
  ASSERT_TRUE(newEmptyCard(elsewhere / "mine.img", kSmallCardBytes));
  (void)dir.Write("other.img", std::string("o"));
  auto w = open();
  w->extra.push_back(elsewhere / "mine.img");
  w->refresh();
  select(*w, "mine.img");

  // Escape, and then "No" in the confirmation, leave the card as it was.
  EXPECT_EQ(w->act("rename"), 0);
  ASSERT_TRUE(w->ask);
  // The question offers the name without its .img ending, and the answers below are given the same
  // way.
  EXPECT_EQ(w->ask->text, "mine");
  EXPECT_EQ(frame(*w, {.Keys = {kovui::Key::Escape}}), 0);
  EXPECT_FALSE(w->ask);
  EXPECT_EQ(w->note, "Not renamed: mine.img is as it was.");
  (void)w->act("rename");
  w->ask->text = "other";
  frame(*w, {.Keys = {kovui::Key::Enter}});
  ASSERT_TRUE(w->ask);
  EXPECT_EQ(w->ask->why, "");  // another folder: other.img is not there
  EXPECT_EQ(w->ask->kind, kAskConfirm);
  // The button rectangles exist because the frame above also drew the confirmation. The press is
  // aimed at the middle of the first button, "No".
  const kovui::Rect no = w->ask->modal->buttonRects.at(0);
  frame(*w, {.MouseX = no.X + no.W / 2, .MouseY = no.Y + no.H / 2, .LeftDown = true, .LeftPressed = true});
  EXPECT_FALSE(w->ask);
  EXPECT_EQ(w->note, "Not renamed: mine.img is as it was.");

  // A rename keeps the outside card listed under its new name.
  (void)w->act("rename");
  w->ask->text = "ours";
  // The first Enter accepts the name and brings up the confirmation, the second one confirms it.
  frame(*w, {.Keys = {kovui::Key::Enter}});
  frame(*w, {.Keys = {kovui::Key::Enter}});
  EXPECT_FALSE(w->ask);
  EXPECT_EQ(w->note, "mine.img is now called ours.img.");
  // The folder's cards come before the added ones, so ours.img follows other.img for that reason
  // and not only by its name.
  EXPECT_EQ(names(*w), (std::vector<std::string>{"other.img", "ours.img"}));
  EXPECT_EQ(fs::path(w->selected()->path).filename(), "ours.img");

  // The word in small letters is refused; in capitals the card goes.
  (void)w->act("delete");
  w->ask->text = "delete";
  frame(*w, {.Keys = {kovui::Key::Enter}});
  ASSERT_TRUE(w->ask);
  EXPECT_EQ(w->ask->why, "That is not DELETE: type it in capitals, exactly.");
  bool shown = false;
  for (const kovui::Call& c : rec.Draws())
    shown = shown || (c.text.starts_with("That is not DELETE") && c.c == kovui::DarkTheme().DirText);
  EXPECT_TRUE(shown);
  w->ask->text = "DELETE";
  frame(*w, {.Keys = {kovui::Key::Enter}});
  EXPECT_FALSE(w->ask);
  EXPECT_EQ(w->note, "ours.img is deleted.");
  EXPECT_EQ(names(*w), (std::vector<std::string>{"other.img"}));
  EXPECT_FALSE(fs::exists(elsewhere / "ours.img"));
  // The two abandoned renames print nothing, and the deletion names the card by its new path.
  EXPECT_EQ(printed(), "Card renamed: " + (elsewhere / "mine.img") + " to " + (elsewhere / "ours.img") +
                           "\nCard deleted: " + (elsewhere / "ours.img") + "\n");
}

// The source is 3 MiB, so a full copy takes three pieces. The callback asks for a stop during the
// first report, and exactly one report must arrive.
TEST(CopyCard, StopsWithoutLeavingATargetAndNeverOverwrites) {
  test::TempDir dir{"copycard"};
  const std::string src = dir.Write("src.img", std::string(3 << 20, 'x'));
  std::stop_source stop;
  int reports = 0;
  auto r = copyCard(stop.get_token(), src, dir / "a.img", [&](i64 done, i64 total) {
    EXPECT_EQ(total, 3 << 20);
    // Report n must say n MiB done: the first is 1 << 20, or 1048576.
    EXPECT_EQ(done, i64{++reports} << 20);
    stop.request_stop();
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Kind(), &ErrCancelled);
  EXPECT_EQ(reports, 1);
  EXPECT_FALSE(fs::exists(dir / "a.img"));

  const std::string there = dir.Write("b.img", std::string("keep"));
  // An empty stop token never asks for a stop, and a null progress function is allowed.
  auto refused = copyCard({}, src, there, nullptr);
  ASSERT_FALSE(refused);
  EXPECT_EQ(plainError(refused.error()), "File exists");
  // The four bytes of "keep" are still there: a refused copy neither truncates nor deletes a
  // target it did not create.
  EXPECT_EQ(fs::file_size(there), 4u);

  ASSERT_TRUE(copyCard({}, src, dir / "c.img", nullptr));
  EXPECT_EQ(fs::file_size(dir / "c.img"), 3u << 20);

  // A pipe named like a card is refused at once instead of waiting for a writer.
  ASSERT_EQ(::mkfifo((dir / "pipe.img").c_str(), 0600), 0);
  auto pipe = copyCard({}, dir / "pipe.img", dir / "d.img", nullptr);
  ASSERT_FALSE(pipe);
  EXPECT_EQ(plainError(pipe.error()), "not an ordinary file");
  EXPECT_FALSE(fs::exists(dir / "d.img"));
}

TEST(ListCards, FolderImagesInOrderThenExtrasEachOnce) {
  test::TempDir dir{"listcards"};
  (void)dir.Write("b.img", std::string("b"));
  (void)dir.Write("a.img", std::string("a"));
  (void)dir.Write("c.IMG", std::string("c"));
  (void)dir.Write("notes.txt", std::string("n"));
  test::TempDir other{"listcards-other"};
  const std::string x = other.Write("x.dat", std::string("x"));
  // Of the four extra paths only x.dat is added. a.img and ./b.img are already listed from the
  // folder, the second recognised despite its spelling, and missing.img does not exist. An added
  // file needs no .img ending, while in the folder c.IMG is passed over because the ending must be
  // in small letters.
  const auto list = listCards(dir.Path(), {x, dir / "a.img", dir / "./b.img", other / "missing.img"});
  std::vector<std::string> got;
  for (const cardEntry& e : list) got.push_back(e.path);
  EXPECT_EQ(got, (std::vector<std::string>{dir / "a.img", dir / "b.img", x}));
  // A file of one byte is still listed, with its real size and the reason it does not boot.
  EXPECT_FALSE(list[0].system);
  EXPECT_EQ(list[0].size, 1);
  EXPECT_FALSE(list[0].why.empty());
}

}  // namespace
}  // namespace tarvo
