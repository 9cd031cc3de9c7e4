#include <gtest/gtest.h>

#include "kovui/dialog_fakefs_test.hpp"
#include "kovui/dialog_model.hpp"

namespace kovui {
namespace {

using testing::bundleE;
using testing::dirE;
using testing::FakeFS;
using testing::FakeHiddenFS;
using testing::fileE;

std::shared_ptr<FakeHiddenFS> homeFS() {
  auto fs = std::make_shared<FakeHiddenFS>();
  fs->folders["/"] = {dirE("home")};
  fs->folders["/home"] = {dirE("me")};
  fs->folders["/home/me"] = {fileE("jetpac.tap"), dirE("games"),      fileE(".secret"),   fileE("Game.tap"),
                             fileE("game.TAP"),   fileE("Saved.tvs"), bundleE("pack.bun")};
  fs->folders["/home/me/games"] = {fileE("manic.tap")};
  fs->containers["/home/me/pack.bun"] = {fileE("Level1"), dirE("sub")};
  return fs;
}

DialogModel dialog(Mode mode, std::shared_ptr<const FS> fs = homeFS()) {
  DialogConfig c;
  c.Mode = mode;
  c.FS = std::move(fs);
  c.DefaultExt = "tvs";
  return NewDialogModel(c);
}

// Puts text in the name field as a typed name, as a configured name is (no
// type-ahead), and presses Enter.
void typeEnter(DialogModel& d, const std::string& text) {
  d.setName(text, true);
  d.enter();
}

int indexOf(const DialogModel& d, const std::string& name) {
  for (std::size_t i = 0; i < d.entries.size(); ++i) {
    if (d.entries[i].Name == name) return static_cast<int>(i);
  }
  return -1;
}

TEST(DialogAccept, SaveAddsTheExtensionAndAsksBeforeReplacing) {
  auto fs = homeFS();
  auto d = dialog(ModeSave, fs);
  typeEnter(d, "game");
  EXPECT_EQ(d.status, 1);
  EXPECT_EQ(d.result, "/home/me/game.tvs");

  fs->folders["/home/me"].push_back(fileE("game.tvs"));
  auto e = dialog(ModeSave, fs);
  typeEnter(e, "game");
  EXPECT_EQ(e.status, 0);
  EXPECT_EQ(e.confirm, "/home/me/game.tvs");
  e.editedName("game");  // an edit drops the question: the next Enter asks again
  EXPECT_TRUE(e.confirm.empty());
  e.enter();
  EXPECT_EQ(e.status, 0);
  e.enter();
  EXPECT_EQ(e.status, 1);
  EXPECT_EQ(e.result, "/home/me/game.tvs");

  DialogConfig quiet;
  quiet.Mode = ModeSave;
  quiet.FS = fs;
  quiet.NoOverwriteConfirm = true;
  auto q = NewDialogModel(quiet);
  typeEnter(q, "saved.TVS");  // one listed file differs only in case: its spelling is used
  EXPECT_EQ(q.status, 1);
  EXPECT_EQ(q.result, "/home/me/Saved.tvs");
}

TEST(DialogAccept, TypedPaths) {
  struct Case {
    Mode mode;
    std::string text;
    int status;
    std::string result, dir, err;
  } cases[] = {
      {ModeOpen, "JETPAC.TAP", 1, "/home/me/jetpac.tap", "/home/me", ""},
      {ModeOpen, "GAME.tap", 0, "", "/home/me", "Not found: /home/me/GAME.tap"},  // two case-only matches
      {ModeOpen, "~", 0, "", "/home/me", ""},
      {ModeOpen, "~/games/manic.tap", 1, "/home/me/games/manic.tap", "/home/me", ""},
      {ModeOpen, "  \"/home/me/games/manic.tap\" ", 1, "/home/me/games/manic.tap", "/home/me", ""},
      {ModeOpen, "file:///home/me/games/manic%2Etap", 1, "/home/me/games/manic.tap", "/home/me", ""},
      {ModeOpen, "/", 0, "", "/", ""},
      {ModeOpen, "games", 0, "", "/home/me/games", ""},
      {ModeOpen, ".secret", 1, "/home/me/.secret", "/home/me", ""},  // hidden files are found when typed
      {ModeOpen, "/nowhere/x", 0, "", "/home/me", "No such folder: /nowhere"},
      {ModeOpen, "zzz", 0, "", "/home/me", "Not found: /home/me/zzz"},
      {ModeSave, "jetpac.tap/", 0, "", "/home/me", "Not a folder: jetpac.tap"},
      {ModeSave, "nope/", 0, "", "/home/me", "No such folder: /home/me/nope"},
      {ModeSave, "games/new", 1, "/home/me/games/new.tvs", "/home/me", ""},
  };
  for (const auto& c : cases) {
    auto d = dialog(c.mode);
    typeEnter(d, c.text);
    EXPECT_EQ(d.status, c.status) << c.text;
    EXPECT_EQ(d.result, c.result) << c.text;
    EXPECT_EQ(d.dir, c.dir) << c.text;
    EXPECT_EQ(d.err, c.err) << c.text;
  }
}

TEST(DialogAccept, FolderClearsTheName) {
  auto d = dialog(ModeSave);
  typeEnter(d, "games");
  EXPECT_EQ(d.dir, "/home/me/games");
  EXPECT_TRUE(d.name.empty());
  EXPECT_FALSE(d.typed);
}

TEST(DialogAccept, TypeAheadSelectsAndEnterOpensTheSelection) {
  auto d = dialog(ModeOpen);
  d.editedName("GAME.tap");  // two names differ from it only in case: the first is selected
  EXPECT_EQ(d.entries[d.sel].Name, "Game.tap");
  d.editedName("JET");
  ASSERT_GE(d.sel, 0);
  EXPECT_EQ(d.entries[d.sel].Name, "jetpac.tap");
  EXPECT_EQ(d.name, "JET");  // the name field is left alone
  d.enter();
  EXPECT_EQ(d.status, 1);
  EXPECT_EQ(d.result, "/home/me/jetpac.tap");

  auto e = dialog(ModeOpen);
  e.editedName("ga");
  EXPECT_EQ(e.entries[e.sel].Name, "games");  // folders come first
  e.editedName("q");
  EXPECT_EQ(e.sel, -1);
  e.selectIndex(1);
  e.editedName("~/x");  // not a name to look ahead for: the selection stays
  EXPECT_EQ(e.sel, 1);
}

TEST(DialogAccept, ConfiguredNameCountsAsTyped) {
  DialogConfig c;
  c.FS = homeFS();
  c.Name = "jetpac.tap";
  auto d = NewDialogModel(c);
  EXPECT_TRUE(d.typed);
  EXPECT_EQ(d.ed.caret, 10);
  d.selectIndex(0);  // games: in open mode a folder clears the name
  EXPECT_TRUE(d.name.empty());
  auto e = NewDialogModel(c);
  e.sel = 0;  // a folder selected without touching the name: Enter acts on the name
  e.enter();
  EXPECT_EQ(e.result, "/home/me/jetpac.tap");
}

TEST(DialogAccept, CanAccept) {
  auto open = dialog(ModeOpen);
  EXPECT_FALSE(open.canAccept());
  open.selectIndex(0);  // games
  EXPECT_FALSE(open.canAccept());
  open.moveSel(+100);  // last row
  EXPECT_EQ(open.sel, static_cast<int>(open.entries.size()) - 1);
  open.selectIndex(indexOf(open, "pack.bun"));  // a container
  EXPECT_FALSE(open.canAccept());
  open.moveSel(+1);  // a file, name copied but not typed
  EXPECT_EQ(open.name, "Saved.tvs");
  EXPECT_FALSE(open.typed);
  EXPECT_TRUE(open.canAccept());
  open.editedName("   ");
  EXPECT_TRUE(open.canAccept());  // the selected file still counts

  auto save = dialog(ModeSave);
  EXPECT_FALSE(save.canAccept());
  save.selectIndex(0);  // a folder leaves the name alone in save mode
  EXPECT_FALSE(save.canAccept());
  save.selectIndex(1);
  EXPECT_TRUE(save.typed);
  EXPECT_TRUE(save.canAccept());
}

TEST(DialogAccept, EnterOnSelections) {
  auto d = dialog(ModeOpen);
  d.enter();  // nothing selected, nothing typed
  EXPECT_EQ(d.status, 0);
  d.moveSel(+1);  // no selection yet: the first row
  EXPECT_EQ(d.sel, 0);
  d.enter();  // games
  EXPECT_EQ(d.dir, "/home/me/games");
  d.goUp();
  EXPECT_EQ(d.dir, "/home/me");
  d.selectIndex(indexOf(d, "pack.bun"));
  d.enter();
  EXPECT_EQ(d.container, "/home/me/pack.bun");
  EXPECT_EQ(d.entries[0].Name, "sub");
  d.moveSel(+1);  // no selection yet: the first row, the folder member
  d.enter();      // which is not browsed
  EXPECT_EQ(d.status, 0);
  d.moveSel(+1);
  d.enter();
  EXPECT_EQ(d.status, 1);
  EXPECT_EQ(d.result, "/home/me/pack.bun#Level1");

  auto s = dialog(ModeSave);
  s.selectIndex(0);
  s.enter();  // empty name in save mode opens the folder
  EXPECT_EQ(s.dir, "/home/me/games");
}

TEST(DialogAccept, InsideAContainer) {
  auto open = dialog(ModeOpen);
  open.openPlace({"Bundle", "/home/me"});
  ASSERT_TRUE(open.setContainer("/home/me/pack.bun"));
  struct Case {
    Mode mode;
    std::string text;
    std::string result, err;
  } cases[] = {
      {ModeOpen, "level1", "/home/me/pack.bun#Level1", ""},
      {ModeOpen, "sub", "", "No entry named sub"},
      {ModeOpen, "nothing", "", "No entry named nothing"},
      {ModeOpen, "a/b", "", "Inside a bundle, type an entry name"},
      {ModeSave, "new", "/home/me/pack.bun#new", ""},
      {ModeSave, "a/b", "", "Inside a bundle, type an entry name"},
  };
  for (const auto& c : cases) {
    auto d = dialog(c.mode);
    ASSERT_TRUE(d.setContainer("/home/me/pack.bun"));
    typeEnter(d, c.text);
    EXPECT_EQ(d.result, c.result) << c.text;
    EXPECT_EQ(d.err, c.err) << c.text;
  }
  open.goUp();
  EXPECT_TRUE(open.container.empty());
  EXPECT_EQ(open.dir, "/home/me");
}

TEST(DialogAccept, SelectionScrollsIntoView) {
  auto fs = homeFS();
  fs->folders["/n"] = {fileE("f1"), fileE("f2"), fileE("f3"), fileE("f4"), fileE("f5"), fileE("f6")};
  DialogConfig c;
  c.FS = fs;
  c.StartDir = "/n";
  auto d = NewDialogModel(c);
  d.visibleRows = 3;
  d.selectIndex(4);
  EXPECT_EQ(d.scroll, 2);  // the row becomes the last visible one
  d.moveSel(-3);
  EXPECT_EQ(d.sel, 1);
  EXPECT_EQ(d.scroll, 1);  // the row becomes the first visible one
  d.moveSel(-5);
  EXPECT_EQ(d.sel, 0);
  d.selectIndex(6);  // not a row: nothing changes
  EXPECT_EQ(d.sel, 0);
  d.scroll = 5;
  d.sel = -1;
  d.rebuild();
  EXPECT_EQ(d.scroll, 3);  // held within 0 .. entries - visible rows
}

TEST(DialogAccept, PlacesAndUpClearTheNameInOpenMode) {
  auto d = dialog(ModeOpen);
  d.setName("x", true);
  d.openPlace({"Games", "/home/me/games"});
  EXPECT_EQ(d.dir, "/home/me/games");
  EXPECT_TRUE(d.name.empty());
  d.setName("x", true);
  d.openPlace({"Gone", "/gone"});
  EXPECT_EQ(d.err, "open /gone: no such file or directory");
  EXPECT_EQ(d.dir, "/home/me/games");
  EXPECT_EQ(d.name, "x");
  d.goUp();
  EXPECT_EQ(d.dir, "/home/me");
  EXPECT_TRUE(d.err.empty());
  EXPECT_TRUE(d.name.empty());

  auto s = dialog(ModeSave);
  s.setName("keep", true);
  s.goUp();
  EXPECT_EQ(s.dir, "/home");
  EXPECT_EQ(s.name, "keep");
}

TEST(DialogAccept, PatternTypedAsAName) {
  auto d = dialog(ModeOpen);
  typeEnter(d, "*.tvs");
  EXPECT_EQ(d.custom, "*.tvs");
  EXPECT_TRUE(d.name.empty());
  ASSERT_EQ(d.entries.size(), 3u);  // folders and containers stay
  EXPECT_EQ(d.entries[2].Name, "Saved.tvs");
}

TEST(DialogAccept, ValidateCanRefuse) {
  DialogConfig c;
  c.FS = homeFS();
  c.Validate = [](std::string_view path) { return path.ends_with(".tap") ? std::string("tapes are read-only") : ""; };
  auto d = NewDialogModel(c);
  typeEnter(d, "jetpac.tap");
  EXPECT_EQ(d.status, 0);
  EXPECT_EQ(d.err, "tapes are read-only");
  typeEnter(d, "Saved.tvs");
  EXPECT_EQ(d.status, 1);
  d.finish("/other");  // once accepted, the status and result stay
  EXPECT_EQ(d.result, "/home/me/Saved.tvs");
}

TEST(DialogAccept, RecentView) {
  auto fs = homeFS();
  DialogConfig c;
  c.FS = fs;
  c.Recent = {"/home/me/games/manic.tap", "", "/home/me/gone.tap", "/elsewhere/x.tap"};
  auto d = NewDialogModel(c);
  d.openPlace(d.places[0]);
  ASSERT_TRUE(d.recent);
  ASSERT_EQ(d.entries.size(), 3u);
  EXPECT_EQ(d.entries[0].Detail, "~/games");
  EXPECT_EQ(d.entries[1].Detail, "~");
  EXPECT_EQ(d.entries[2].Detail, "/elsewhere");
  d.selectIndex(1);
  d.enter();
  EXPECT_EQ(d.err, "No longer there: gone.tap");
  d.selectIndex(0);
  d.enter();
  EXPECT_EQ(d.status, 1);
  EXPECT_EQ(d.result, "/home/me/games/manic.tap");

  c.Mode = ModeSave;
  c.DefaultExt = "tvs";
  auto s = NewDialogModel(c);
  s.openPlace(s.places[0]);
  s.selectIndex(0);
  s.openSelection();  // only fills the name
  EXPECT_EQ(s.name, "manic.tap");
  EXPECT_EQ(s.status, 0);
  s.enter();
  EXPECT_EQ(s.status, 1);
  EXPECT_EQ(s.result, "/home/me/manic.tap");  // saved in the folder shown before

  c.Recent = {""};
  auto empty = NewDialogModel(c);
  empty.showRecent();
  EXPECT_EQ(empty.hint, "Nothing here yet");
}

TEST(DialogComplete, Names) {
  auto fs = homeFS();
  fs->folders["/c"] = {fileE("Game1"), fileE("game2"), dirE("Gadgets"), fileE("other"), fileE(".galaxy")};
  fs->folders["/c/Gadgets"] = {fileE("zx81.p"), fileE("zxspin.tap")};
  fs->folders["/g"] = {fileE("Game1"), fileE("game2")};
  fs->folders["/m"] = {fileE("m1"), fileE("m2"), fileE("m3"), fileE("m4"), fileE("m5"), fileE("m6")};
  struct Case {
    std::string dir, name;
    int caret;
    std::string want, hint, err;
    int wantCaret;
  } cases[] = {
      {"/g", "ga", 2, "Game", "", "", 4},
      {"/g", "game", 4, "game", "2 matches: Game1  game2", "", 4},
      {"/c", "gam", 3, "Game", "", "", 4},
      {"/c", "gad", 3, "Gadgets/", "", "", 8},
      {"/c", "Gadgets/zx", 10, "Gadgets/zx", "2 matches: zx81.p  zxspin.tap", "", 10},
      {"/c", "Gadgets/zxs.bak", 11, "Gadgets/zxspin.tap.bak", "", "", 18},  // the tail after the caret stays
      {"/c", ".g", 2, ".g", "No match", "", 2},                             // the list shown hides hidden names
      {"/c", "./.g", 4, "./.galaxy", "", "", 9},  // a listed folder shows them for a dotted stem
      {"/c", "q", 1, "q", "No match", "", 1},
      {"/c", "nope/x", 6, "nope/x", "", "No such folder: /c/nope", 6},
      {"/m", "m", 1, "m", "6 matches: m1  m2  m3  m4  m5  ...", "", 1},
  };
  for (const auto& c : cases) {
    DialogConfig cfg;
    cfg.FS = fs;
    cfg.StartDir = c.dir;
    auto d = NewDialogModel(cfg);
    d.setName(c.name, true);
    d.ed.caret = c.caret;
    d.complete();
    EXPECT_EQ(d.name, c.want) << c.name;
    EXPECT_EQ(d.hint, c.hint) << c.name;
    EXPECT_EQ(d.err, c.err) << c.name;
    EXPECT_EQ(d.ed.caret, c.wantCaret) << c.name;
    EXPECT_EQ(d.ed.anchor, c.wantCaret) << c.name;
  }
}

TEST(DialogComplete, FromTheHomeFolderInTheRecentView) {
  DialogConfig cfg;
  cfg.FS = homeFS();
  cfg.Recent = {"/elsewhere/x.tap"};
  auto d = NewDialogModel(cfg);
  d.showRecent();
  d.setName("~/gam", true);
  d.complete();  // games, Game.tap and game.TAP: spelled as the first, the folder
  EXPECT_EQ(d.name, "~/game");
  d.setName("jet", true);
  d.complete();  // the Recent view completes against the folder shown before it
  EXPECT_EQ(d.name, "jetpac.tap");
}

}  // namespace
}  // namespace kovui

namespace kovui {
namespace {

using testing::dirE;
using testing::FakeFS;
using testing::fileE;

TEST(DialogPress, DoublePressWithinTheLimitOpens) {
  auto fs = std::make_shared<FakeFS>();
  fs->folders["/p"] = {dirE("sub"), fileE("a"), fileE("b")};
  fs->folders["/p/sub"] = {fileE("inner")};
  struct Case {
    double limitSetting, gap;
    bool opens;
  } cases[] = {{0, 0.4, true}, {0, 0.6, false}, {0.25, 0.3, false}, {-1, 100, true}};
  for (const auto& c : cases) {
    DialogConfig cfg;
    cfg.FS = fs;
    cfg.StartDir = "/p";
    cfg.DoubleClickSeconds = c.limitSetting;
    auto d = NewDialogModel(cfg);
    d.clock = 10;
    d.pressRow(0);
    EXPECT_EQ(d.sel, 0);
    d.clock += c.gap;
    d.pressRow(0);
    EXPECT_EQ(d.dir, c.opens ? "/p/sub" : "/p") << c.limitSetting << " " << c.gap;
  }

  DialogConfig cfg;
  cfg.FS = fs;
  cfg.StartDir = "/p";
  auto d = NewDialogModel(cfg);
  d.pressRow(1);
  d.pressRow(2);  // another row: only selects
  EXPECT_EQ(d.status, 0);
  EXPECT_EQ(d.sel, 2);
  d.pressRow(7);  // past the last entry: nothing, and no press remembered
  EXPECT_EQ(d.lastIdx, 2);
  d.pressRow(2);
  EXPECT_EQ(d.status, 1);
  EXPECT_EQ(d.result, "/p/b");
  EXPECT_EQ(d.lastIdx, -1);
}

TEST(DialogAccept, NamesThatAreNotUTF8) {
  auto fs = std::make_shared<FakeFS>();
  fs->folders["/u"] = {fileE("bad\xff.tap"), fileE("bad\xfe.tap"), fileE("BAD\xfe.TAP")};
  DialogConfig cfg;
  cfg.FS = fs;
  cfg.StartDir = "/u";
  auto d = NewDialogModel(cfg);
  ASSERT_EQ(d.entries.size(), 3u);
  d.setName("bad", true);
  d.complete();  // the bytes after "bad" differ: no longer common start
  EXPECT_EQ(d.name, "bad");
  EXPECT_EQ(d.hint.substr(0, 11), "3 matches: ");
  d.setName("bad\xfe.TAP", true);  // no exact name, two case-blind ones: none is meant
  d.enter();
  EXPECT_EQ(d.err, "Not found: /u/bad\xfe.TAP");
  d.setName("bad\xff.TAP", true);  // one case-blind name: spelled as listed
  d.enter();
  EXPECT_EQ(d.result, "/u/bad\xff.tap");
}

TEST(DialogPress, WheelScrollsWholeRowsWithinTheList) {
  auto fs = std::make_shared<FakeFS>();
  fs->folders["/w"] = {fileE("1"), fileE("2"), fileE("3"), fileE("4"), fileE("5")};
  DialogConfig cfg;
  cfg.FS = fs;
  cfg.StartDir = "/w";
  auto d = NewDialogModel(cfg);
  d.visibleRows = 2;
  struct Case {
    double wheel;
    int want;
  } steps[] = {{-1.9, 1}, {-0.5, 1}, {-10, 3}, {2.2, 1}, {5, 0}};
  for (const auto& s : steps) {
    d.scrollWheel(s.wheel);
    EXPECT_EQ(d.scroll, s.want) << s.wheel;
  }
  EXPECT_EQ(d.sel, -1);
}

}  // namespace
}  // namespace kovui
