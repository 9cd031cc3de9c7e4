/*
 * Feeds hand-built Input frames to a Dialog and checks the returned status together with the
 * dialog's own fields. homeFS builds a small tree in memory, and shown makes a dialog on it and
 * draws it once. That Draw matters, because presses are tested against rectangles it lays out; a
 * test that changes the layout draws again before pressing a moved target. The input helpers make
 * one frame each, so a sequence of steps is a sequence of Update calls.
 */
#include <gtest/gtest.h>

#include "kovui/dialog.hpp"
#include "kovui/dialog_fakefs_test.hpp"
#include "kovui/recording_renderer.hpp"

namespace kovui {
namespace {

using testing::bundleE;
using testing::dirE;
using testing::FakeFS;
using testing::FakeHiddenFS;
using testing::fileE;

// Pass FakeHiddenFS to get a file system that can list ".hid". Each call builds a new tree, so a
// test may change its folders freely.
template <class F = FakeFS>
std::shared_ptr<F> homeFS() {
  auto fs = std::make_shared<F>();
  fs->folders["/"] = {dirE("home")};
  fs->folders["/home"] = {dirE("me")};
  // Listed as: games/, sub/, a.tap, b.tap, pack.bun
  fs->folders["/home/me"] = {fileE("a.tap"), fileE("b.tap"),      dirE("games"),
                             dirE("sub"),    bundleE("pack.bun"), fileE(".hid")};
  fs->folders["/home/me/games"] = {fileE("manic.tap")};
  // Reading the bundle needs this key as well as the flag bundleE sets on the entry; the two must
  // name the same path.
  fs->containers["/home/me/pack.bun"] = {fileE("Level1")};
  return fs;
}

// A dialog drawn once on a 1280 x 720 screen, so that presses hit.
std::unique_ptr<Dialog> shown(DialogConfig c, RecordingRenderer& r) {
  // A test that brings its own file system keeps it; the others get the standard tree.
  if (!c.FS) c.FS = homeFS();
  auto d = NewDialog(std::move(c));
  d->Draw(r, 1280, 720, DarkTheme());
  return d;
}

Input keys(std::initializer_list<Key> ks, bool cmd = false, bool shift = false, bool alt = false) {
  Input in;
  in.Keys = ks;
  in.Cmd = cmd, in.Shift = shift, in.Alt = alt;
  return in;
}

// Characters and keys land in the same frame, which lets a test check that text is taken before
// Enter or Tab acts.
Input typed(std::u32string_view text, std::initializer_list<Key> ks = {}) {
  Input in = keys(ks);
  in.Chars.assign(text.begin(), text.end());
  return in;
}

Input shortcut(char32_t c, bool shift = false) {
  // Cmd must be set, since Update looks at shortcuts only while it is held.
  Input in = keys({}, true, shift);
  in.Shortcuts = {c};
  return in;
}

Input press(int x, int y, double dt = 0) {
  Input in;
  in.MouseX = x, in.MouseY = y;
  // A new press is also a held button in that frame, so both flags are set.
  in.LeftPressed = in.LeftDown = true;
  in.Dt = static_cast<float>(dt);
  return in;
}

// One pixel inside the corner, so the rectangle must be at least two pixels wide and high.
Input pressIn(Rect r, double dt = 0) { return press(r.X + 1, r.Y + 1, dt); }

// Gives the row in the listing as currently sorted and filtered, so -1 can also mean that the
// entry is filtered out.
int indexOf(const Dialog& d, const std::string& name) {
  for (std::size_t i = 0; i < d.entries.size(); ++i) {
    if (d.entries[i].Name == name) return static_cast<int>(i);
  }
  return -1;
}

TEST(DialogKeys, SaveTypedNameAsksBeforeReplacing) {
  // The first pass saves at once, as no file has the name; the second has to get through the
  // replace question.
  for (const bool exists : {false, true}) {
    auto fs = homeFS();
    if (exists) fs->folders["/home/me"].push_back(fileE("game.tvs"));
    DialogConfig cfg;
    cfg.Mode = ModeSave;
    cfg.DefaultExt = "tvs";
    cfg.FS = fs;
    RecordingRenderer r;
    auto d = shown(cfg, r);
    // The typed name has no ending, so DefaultExt makes it "game.tvs", which is the name that must
    // be looked up in the folder.
    Status st = d->Update(typed(U"game", {Key::Enter}));
    if (exists) {
      ASSERT_EQ(st, Status::Open);
      EXPECT_EQ(d->confirm, "/home/me/game.tvs");
      EXPECT_EQ(d->Result(), "");
      // An edit drops the question; the same name asks again.
      d->Update(typed(U"x"));
      // Restores the name to "game", yet the question must stay dropped: the edit counts, not the
      // resulting text.
      d->Update(keys({Key::Backspace}));
      EXPECT_EQ(d->confirm, "");
      // The first Enter only asks again; the second, with the question standing, accepts.
      EXPECT_EQ(d->Update(keys({Key::Enter})), Status::Open);
      st = d->Update(keys({Key::Enter}));
    }
    EXPECT_EQ(st, Status::Accepted) << exists;
    EXPECT_EQ(d->Result(), "/home/me/game.tvs") << exists;
  }
}

TEST(DialogKeys, Escape) {
  // The first case has popup and question together, showing that one Escape removes just the upper
  // layer.
  struct Case {
    std::string name;
    bool popup, confirm;
    bool wantPopup, wantConfirm;
    Status want;
  } cases[] = {
      {"closes the popup only", true, true, false, true, Status::Open},
      {"drops the replace question", false, true, false, false, Status::Open},
      {"cancels", false, false, false, false, Status::Cancelled},
  };
  for (const Case& c : cases) {
    DialogConfig cfg;
    cfg.FilterSets = {{"Tapes", {"tap"}, ""}};
    RecordingRenderer r;
    auto d = shown(cfg, r);
    d->popup = c.popup;
    if (c.confirm) d->confirm = "/home/me/a.tap";
    // The repeated Escape counts once, and Down would select a row if the frame were not cut
    // short.
    EXPECT_EQ(d->Update(keys({Key::Escape, Key::Escape, Key::Down})), c.want) << c.name;
    EXPECT_EQ(d->popup, c.wantPopup) << c.name;
    EXPECT_EQ(!d->confirm.empty(), c.wantConfirm) << c.name;
    EXPECT_EQ(d->sel, -1) << c.name;  // nothing else of the frame is used
  }
}

TEST(DialogKeys, Navigation) {
  // The rows are games, sub, a.tap, b.tap and pack.bun. In the "enter before up" case a.tap stays
  // selected because Enter ends the frame; otherwise Up would move to sub.
  struct Case {
    std::string name;
    std::string select;     // entry selected first, "" for none
    std::string typedName;  // put in the name field as typed
    Input in;
    std::string wantSel;  // "" for none
    std::string wantDir;
  } cases[] = {
      {"down", "games", "", keys({Key::Down}), "sub", "/home/me"},
      {"up stops at the first row", "games", "", keys({Key::Up}), "games", "/home/me"},
      {"page down without a selection", "", "", keys({Key::PageDown}), "games", "/home/me"},
      {"page down stops at the last row", "games", "", keys({Key::PageDown}), "pack.bun", "/home/me"},
      {"one step per key and frame", "games", "", keys({Key::Down, Key::Down}), "sub", "/home/me"},
      {"enter before up", "a.tap", "x/y", keys({Key::Up, Key::Enter}), "a.tap", "/home/me"},
      {"alt down does nothing", "games", "", keys({Key::Down}, false, false, true), "games", "/home/me"},
      {"alt up goes to the parent", "games", "", keys({Key::Up}, false, false, true), "", "/home"},
      {"enter opens a folder", "games", "", keys({Key::Enter}), "", "/home/me/games"},
  };
  for (const Case& c : cases) {
    RecordingRenderer r;
    auto d = shown({}, r);
    if (!c.select.empty()) d->selectIndex(indexOf(*d, c.select));
    // Set after the selection, so that the name field and the selected row can disagree.
    if (!c.typedName.empty()) d->setName(c.typedName, true);
    EXPECT_EQ(d->Update(c.in), Status::Open) << c.name;
    EXPECT_EQ(d->sel < 0 ? "" : d->entries[d->sel].Name, c.wantSel) << c.name;
    EXPECT_EQ(d->Dir(), c.wantDir) << c.name;
  }
}

TEST(DialogKeys, AltUpLeavesAContainer) {
  DialogConfig cfg;
  cfg.StartContainer = "/home/me/pack.bun";
  RecordingRenderer r;
  auto d = shown(cfg, r);
  // The dialog must have started inside the bundle, or the step up would prove nothing.
  ASSERT_EQ(d->container, "/home/me/pack.bun");
  d->Update(keys({Key::Up}, false, false, true));
  EXPECT_EQ(d->container, "");
  EXPECT_EQ(d->Dir(), "/home/me");
  // Row 4 is the last of the five: leaving the bundle shows its folder again, still holding it.
  EXPECT_EQ(indexOf(*d, "pack.bun"), 4);
}

TEST(DialogKeys, Shortcuts) {
  struct Case {
    std::string name;
    bool hiddenFS;
    Input in;
    bool wantHidden, wantDetails;
    int wantFilter;
  } cases[] = {
      {"cmd h, hidden-aware", true, shortcut('h'), true, false, 0},
      {"cmd h, no hidden entries", false, shortcut('h'), false, false, 0},
      {"cmd d", false, shortcut('d'), false, true, 0},
      {"cmd tab", false, keys({Key::Tab}, true), false, false, 1},
      {"cmd shift tab wraps", false, keys({Key::Tab}, true, true), false, false, 2},
  };
  for (const Case& c : cases) {
    DialogConfig cfg;
    // The dialog adds a set of its own to these two, so stepping back from 0 wraps to 2.
    cfg.FilterSets = {{"Everything", {}, ""}, {"Bundles", {"bun"}, ""}};
    if (c.hiddenFS) cfg.FS = homeFS<FakeHiddenFS>();
    RecordingRenderer r;
    auto d = shown(cfg, r);
    d->Update(c.in);
    EXPECT_EQ(d->View().ShowHidden, c.wantHidden) << c.name;
    EXPECT_EQ(d->View().Details, c.wantDetails) << c.name;
    EXPECT_EQ(d->View().Filter, c.wantFilter) << c.name;
    // Checks the listing itself, so a switch that flips without the folder being read again would
    // fail.
    EXPECT_EQ(indexOf(*d, ".hid") >= 0, c.wantHidden) << c.name;
  }
}

TEST(DialogKeys, CmdLSelectsTheWholeName) {
  DialogConfig cfg;
  // The accented letter takes two bytes in UTF-8, so a caret counted in bytes would end at 6
  // instead of 5.
  cfg.Name = "h\xC3\xA9llo";
  RecordingRenderer r;
  auto d = shown(cfg, r);
  d->Update(keys({Key::Left}));
  d->Update(shortcut('l'));
  EXPECT_EQ(d->ed.anchor, 0);
  EXPECT_EQ(d->ed.caret, 5);
  d->Update(typed(U"z"));  // typing replaces the selection
  EXPECT_EQ(d->name, "z");
}

TEST(DialogKeys, TabCompletes) {
  RecordingRenderer r;
  auto d = shown({}, r);
  // "games" is the sole entry beginning with "ga", so it completes fully, with the slash that
  // marks a folder.
  d->Update(typed(U"ga", {Key::Tab}));
  EXPECT_EQ(d->name, "games/");
}

TEST(DialogPopup, KeysAndPresses) {
  DialogConfig cfg;
  cfg.FilterSets = {{"Tapes", {"tap"}, ""}, {"Bundles", {"bun"}, ""}};  // and All files
  RecordingRenderer r;
  auto d = shown(cfg, r);
  ASSERT_EQ(d->sets.size(), 3u);
  d->Update(pressIn(d->filterRect));
  ASSERT_TRUE(d->popup);
  // The popup opens on the filter in use, not on the row last pointed at.
  EXPECT_EQ(d->popupSel, 0);
  d->Update(keys({Key::Up}));  // wraps to the last set
  EXPECT_EQ(d->popupSel, 2);
  EXPECT_EQ(d->sel, -1);  // the list does not see the keys
  d->Update(keys({Key::Enter}));
  EXPECT_FALSE(d->popup);
  EXPECT_EQ(d->View().Filter, 2);

  d->Update(pressIn(d->filterRect));
  // Rows of the popup exist to be pressed only after a Draw made while it is open.
  d->Draw(r, 1280, 720, DarkTheme());
  ASSERT_EQ(d->popupRows.size(), 3u);
  d->Update(pressIn(d->popupRows[1]));
  EXPECT_FALSE(d->popup);
  EXPECT_EQ(d->View().Filter, 1);

  d->Update(pressIn(d->filterRect));
  d->Update(press(0, 0));  // outside the popup and the panel: only closes it
  EXPECT_FALSE(d->popup);
  EXPECT_EQ(d->View().Filter, 1);
  // The same press without a popup would cancel the dialog; here the popup uses it up.
  EXPECT_EQ(d->status, 0);
}

TEST(DialogMouse, Presses) {
  struct Case {
    std::string name;
    bool draw;
    // A pointer to member, because the rectangle has no position until the dialog of that case has
    // been drawn.
    Rect Dialog::*target;  // pressed at its top-left corner + 1
    Status want;
    std::string wantDir;
  } cases[] = {
      {"before the first draw", false, &Dialog::listRect, Status::Cancelled, "/home/me"},
      {"cancel", true, &Dialog::cancRect, Status::Cancelled, "/home/me"},
      {"disabled ok", true, &Dialog::okRect, Status::Open, "/home/me"},
      {"up", true, &Dialog::upRect, Status::Open, "/home"},
      {"status line (in the panel)", true, &Dialog::statusRect, Status::Open, "/home/me"},
  };
  for (const Case& c : cases) {
    RecordingRenderer r;
    // Built without shown, which would draw it and spoil the first case.
    auto d = NewDialog([] {
      DialogConfig cfg;
      cfg.FS = homeFS();
      return cfg;
    }());
    if (c.draw) d->Draw(r, 1280, 720, DarkTheme());
    // Before a Draw the panel covers nothing, so a press at any point counts as outside and
    // cancels.
    const Rect target = c.draw ? (*d).*c.target : Rect{300, 300, 1, 1};
    EXPECT_EQ(d->Update(pressIn(target)), c.want) << c.name;
    EXPECT_EQ(d->Dir(), c.wantDir) << c.name;
    EXPECT_EQ(d->err, "") << c.name;
    // A closed dialog repeats its outcome, so Down returns Open exactly in the cases that left it
    // open.
    EXPECT_EQ(d->Update(keys({Key::Down})) == Status::Open, c.want == Status::Open) << c.name;
    if (c.want != Status::Open) {
      EXPECT_EQ(d->sel, -1) << c.name;
    }  // a closed dialog takes no input
  }
  RecordingRenderer r;
  auto d = shown({}, r);
  EXPECT_EQ(d->Update(press(5, 5)), Status::Cancelled);  // outside the panel
}

TEST(DialogMouse, DoublePressOnTheClock) {
  struct Case {
    std::string name;
    // A limit of 0 selects the default, which the first two cases place between 0.4 and 0.6
    // seconds; a negative one switches the limit off, so even 30 seconds pass.
    double limit, gap;
    int secondRow;
    std::string wantDir;
    int wantSel;
  } cases[] = {
      {"0.4 s opens", 0, 0.4, 0, "/home/me/games", -1},
      {"0.6 s only selects", 0, 0.6, 0, "/home/me", 0},
      {"another row only selects", 0, 0.1, 1, "/home/me", 1},
      {"no limit", -1, 30, 0, "/home/me/games", -1},
  };
  for (const Case& c : cases) {
    DialogConfig cfg;
    cfg.DoubleClickSeconds = c.limit;
    RecordingRenderer r;
    auto d = shown(cfg, r);
    // Two pixels into the row, which the division by rowH in the mouse code turns back into the
    // same row number.
    const auto rowAt = [&](int row) { return press(d->listRect.X + 20, d->listRect.Y + row * d->rowH + 2, 0); };
    Input first = rowAt(0), second = rowAt(c.secondRow);
    first.Dt = 0.25f;  // the clock runs before the press
    // The clock advances before the press is handled, so the second frame's Dt is the whole time
    // between the presses.
    second.Dt = static_cast<float>(c.gap);
    d->Update(first);
    // A single press must select without opening, or the second press would hit another folder's
    // listing.
    ASSERT_EQ(d->sel, 0) << c.name;
    d->Update(second);
    EXPECT_EQ(d->Dir(), c.wantDir) << c.name;
    EXPECT_EQ(d->sel, c.wantSel) << c.name;
  }
}

TEST(DialogMouse, WheelOverTheList) {
  // A negative wheel scrolls down by that many rows and the fraction is dropped: 2.9 from row 5
  // goes up 2 to row 3. The result is held within 0 and 30 - 19 = 11.
  struct Case {
    float wheel;
    bool overList;
    int start, want;
  } cases[] = {
      {0.5f, true, 0, 0}, {-3, true, 0, 3}, {-99, true, 0, 11}, {2.9f, true, 5, 3}, {-3, false, 0, 0},
  };
  auto fs = homeFS();
  fs->folders["/home/me"].clear();
  for (int i = 0; i < 30; ++i) fs->folders["/home/me"].push_back(fileE("f" + std::to_string(i)));
  for (const Case& c : cases) {
    DialogConfig cfg;
    cfg.FS = fs;
    RecordingRenderer r;
    auto d = shown(cfg, r);
    ASSERT_EQ(d->visibleRows, 19);  // 30 entries: at most 11 rows scrolled
    d->scroll = c.start;
    Input in;
    in.Wheel = c.wheel;
    // The second position has the same height but lies in the side panel, so only the horizontal
    // place differs.
    in.MouseX = c.overList ? d->listRect.X + 5 : d->sideRect.X + 5;
    in.MouseY = d->listRect.Y + 5;
    d->Update(in);
    EXPECT_EQ(d->scroll, c.want) << c.wheel;
    EXPECT_EQ(d->sel, -1) << c.wheel;
  }
}

TEST(DialogMouse, HeadsPlacesSwitchesAndNameField) {
  DialogConfig cfg;
  cfg.View.Details = true;
  cfg.FS = homeFS<FakeHiddenFS>();
  RecordingRenderer r;
  auto d = shown(cfg, r);
  ASSERT_EQ(d->cols.size(), 3u);
  // The columns are Name, Size and Modified while details are shown, so index 1 is Size.
  d->Update(pressIn(d->cols[1].rect));  // Size
  EXPECT_EQ(d->View().Sort, SortSize);
  // Pressing the head already sorted by turns the order round instead of choosing it anew.
  d->Update(pressIn(d->cols[1].rect));
  EXPECT_TRUE(d->View().Descending);

  // This switch reacts only with a file system that can list hidden entries, hence FakeHiddenFS
  // above.
  d->Update(pressIn(d->hiddenRect));
  EXPECT_TRUE(d->View().ShowHidden);
  d->Update(pressIn(d->detailsRect));
  EXPECT_FALSE(d->View().Details);

  d->setName("abcdef", true);
  d->hint = "No match";
  const Rect text = d->nameTextRect();
  // Characters are 16 wide here, so the press is 35 into the text, nearer to the boundary at 32
  // than to the one at 48.
  Input in = press(text.X + 2 * 16 + 3, text.Y + 2);  // nearest the boundary after two characters
  EXPECT_EQ(d->Update(in), Status::Open);
  EXPECT_EQ(d->ed.caret, 2);
  EXPECT_EQ(d->hint, "");

  // Details were switched off since the last Draw, so the layout is refreshed before a place is
  // pressed.
  d->Draw(r, 1280, 720, DarkTheme());
  ASSERT_EQ(d->places[1].Path, "/");
  d->Update(pressIn(d->placeRects[1]));
  EXPECT_EQ(d->Dir(), "/");
  EXPECT_EQ(d->name, "");  // open mode clears the name on a place
}

}  // namespace
}  // namespace kovui
