/*
 * Checks the chooser's state with no input or drawing involved: every test builds an in-memory
 * tree, makes a model from a configuration over it and reads the model's public fields after a few
 * calls. modelHomeFS supplies that tree, config wraps it in a configuration, and names and labels
 * reduce results to strings so that content and order are compared together. Expected lists mostly
 * derive from the six entries of /home/me, so a change to that folder shifts the expectations of
 * many tests.
 */
#include "kovui/dialog_model.hpp"

#include <gtest/gtest.h>

#include "kovui/dialog_fakefs_test.hpp"

namespace kovui {
namespace {

using testing::bundleE;
using testing::dirE;
using testing::FakeFS;
using testing::FakeHiddenFS;
using testing::fileE;

// T picks the fake: FakeFS, or FakeHiddenFS for the tests that need hidden entries listed. Each
// call returns a separate tree, so a test may add folders without affecting another.
template <class T = FakeFS>
std::shared_ptr<T> modelHomeFS() {
  auto fs = std::make_shared<T>();
  // Listed out of order and with mixed case, so an ordered result in a test shows that the model
  // did the sorting.
  fs->folders["/home/me"] = {fileE("b.tap"), dirE("games"),  fileE(".profile"),
                             fileE("a.z80"), fileE("c.TZX"), bundleE("pack.bun")};
  fs->folders["/home/me/games"] = {fileE("jet.tap")};
  fs->folders["/"] = {dirE("home")};
  // Only pack.bun can be read as a container; StartContainer relies on b.tap having no members
  // here.
  fs->containers["/home/me/pack.bun"] = {fileE("zeta"), fileE("Alpha"), dirE("sub")};
  return fs;
}

// Everything but the FS stays at its default: open mode, no filter sets, no start folder.
DialogConfig config(std::shared_ptr<const FS> fs) {
  DialogConfig c;
  c.FS = std::move(fs);
  return c;
}

std::vector<std::string> names(const std::vector<Entry>& es) {
  std::vector<std::string> out;
  for (const auto& e : es) out.push_back(e.Name);
  return out;
}

std::vector<std::string> labels(const std::vector<Place>& ps) {
  std::vector<std::string> out;
  for (const auto& p : ps) out.push_back(p.Label);
  return out;
}

// Folders come first, then files and containers mixed by name; .profile is missing because the
// plain fake does not show hidden entries.
TEST(DialogModel, StartsInTheHomeFolderWithDefaults) {
  auto d = NewDialogModel(config(modelHomeFS()));
  EXPECT_EQ(d.cfg.Title, "Open");
  EXPECT_EQ(d.cfg.Labels.OpenHint, "Type or paste a path");
  EXPECT_EQ(d.cfg.Labels.Replace, "REPLACE");
  EXPECT_EQ(d.dir, "/home/me");
  EXPECT_EQ(names(d.entries), (std::vector<std::string>{"games", "a.z80", "b.tap", "c.TZX", "pack.bun"}));
  EXPECT_EQ(d.sel, -1);
  EXPECT_EQ(d.status, 0);
  EXPECT_TRUE(d.err.empty());

  DialogConfig save = config(modelHomeFS());
  save.Mode = ModeSave;
  // "games" becomes /work/games, not /home/me/games, so the listing fails. The model is still
  // usable, with an empty dir and the FS's text in err.
  save.StartDir = "games";  // relative: made absolute against the working folder
  auto s = NewDialogModel(save);
  EXPECT_EQ(s.cfg.Title, "Save");
  EXPECT_TRUE(s.dir.empty());
  EXPECT_EQ(s.err, "open /work/games: no such file or directory");
  EXPECT_TRUE(s.entries.empty());
}

// Absent places give the FS's own Home and Root, while a present but empty list removes them.
// Recent comes first whenever recent files are configured, and the extra places come last.
TEST(DialogModel, Places) {
  struct Case {
    std::optional<std::vector<Place>> places;
    std::vector<std::string> recent;
    std::vector<std::string> want;
  } cases[] = {
      {std::nullopt, {}, {"Home", "Root", "Extra"}},
      {std::vector<Place>{}, {}, {"Extra"}},
      {std::vector<Place>{}, {"/home/me/a.z80"}, {"Recent", "Extra"}},
      {std::vector<Place>{{"Mine", "/m"}}, {"/x"}, {"Recent", "Mine", "Extra"}},
  };
  for (const auto& c : cases) {
    DialogConfig cfg = config(modelHomeFS());
    cfg.Places = c.places;
    cfg.Recent = c.recent;
    cfg.ExtraPlaces = {{"Extra", "/extra"}};
    auto d = NewDialogModel(cfg);
    EXPECT_EQ(labels(d.places), c.want);
    if (!c.recent.empty()) {
      EXPECT_EQ(d.places[0].Path, recentPlace);
    }
  }
  // Six letters plus the leading zero byte; building the string without an explicit length would
  // stop at that byte and give an empty one.
  EXPECT_EQ(recentPlace.size(), 7u);
}

// Plain Filters give one unnamed set with no all-files set after it. The starting index is clamped
// to the sets in use: with three sets 7 becomes 2 and -3 becomes 0, and with no sets 5 becomes 0.
TEST(DialogModel, FilterSetsAndActiveSet) {
  struct Case {
    std::vector<std::string> filters;
    std::vector<FilterSet> sets;
    bool noAll;
    int filter;
    std::vector<std::string> wantNames;
    int wantFilter;
  } cases[] = {
      {{"tap"}, {}, false, 0, {""}, 0},
      {{}, {{"Tapes", {"tap"}, ""}}, false, 0, {"Tapes", "All files"}, 0},
      {{}, {{"Tapes", {"tap"}, ""}}, true, 0, {"Tapes"}, 0},
      {{}, {{"T", {}, ""}, {"S", {}, ""}}, false, 7, {"T", "S", "All files"}, 2},
      {{}, {{"T", {}, ""}, {"S", {}, ""}}, false, -3, {"T", "S", "All files"}, 0},
      {{}, {}, false, 5, {}, 0},
  };
  for (const auto& c : cases) {
    DialogConfig cfg = config(modelHomeFS());
    cfg.Filters = c.filters;
    cfg.FilterSets = c.sets;
    cfg.NoAllFiles = c.noAll;
    cfg.View.Filter = c.filter;
    auto d = NewDialogModel(cfg);
    std::vector<std::string> got;
    for (const auto& s : d.sets) got.push_back(s.Name);
    EXPECT_EQ(got, c.wantNames);
    EXPECT_EQ(d.view.Filter, c.wantFilter);
  }
}

// On an FS that is not HiddenAware the configured ShowHidden is dropped at construction and the
// toggle does nothing. The same cfg then serves the aware case, where .profile is the sixth entry.
TEST(DialogModel, HiddenNeedsAHiddenAwareFS) {
  DialogConfig cfg = config(modelHomeFS());
  cfg.View.ShowHidden = true;
  auto plain = NewDialogModel(cfg);
  EXPECT_FALSE(plain.view.ShowHidden);
  plain.toggleHidden();
  EXPECT_FALSE(plain.view.ShowHidden);
  EXPECT_EQ(plain.entries.size(), 5u);

  cfg.FS = modelHomeFS<FakeHiddenFS>();
  auto aware = NewDialogModel(cfg);
  EXPECT_TRUE(aware.view.ShowHidden);
  EXPECT_EQ(aware.entries.size(), 6u);
  aware.toggleHidden();
  EXPECT_EQ(aware.entries.size(), 5u);
}

TEST(DialogModel, FilterKeepsFoldersAndContainersAndTheSelection) {
  DialogConfig cfg = config(modelHomeFS());
  // Extensions are accepted with or without a leading dot. The games folder and pack.bun pass
  // either set.
  cfg.FilterSets = {{"Tapes", {"tap", ".TZX"}, ""}, {"Snaps", {"z80"}, ""}};
  auto d = NewDialogModel(cfg);
  EXPECT_EQ(names(d.entries), (std::vector<std::string>{"games", "b.tap", "c.TZX", "pack.bun"}));

  d.selectIndex(2);  // c.TZX
  // The all-files set follows the two configured ones, hence index 2. The selection follows the
  // entry, not the row: c.TZX moves from row 2 to row 3.
  d.setFilter(2);    // all files: c.TZX still passes and stays selected
  ASSERT_GE(d.sel, 0);
  EXPECT_EQ(d.entries[d.sel].Name, "c.TZX");
  d.cycleFilter(-1);  // back to Snaps: c.TZX leaves the list
  EXPECT_EQ(d.view.Filter, 1);
  EXPECT_EQ(d.sel, -1);
  EXPECT_EQ(names(d.entries), (std::vector<std::string>{"games", "a.z80", "pack.bun"}));
  d.cycleFilter(+1);
  d.cycleFilter(+1);
  EXPECT_EQ(d.view.Filter, 0);  // wrapped around
}

// The pattern replaces the set instead of narrowing it: a.z80 is listed although the active set
// takes only tap files. Setting a pattern also empties the name field.
TEST(DialogModel, PatternStandsInForTheSet) {
  DialogConfig cfg = config(modelHomeFS());
  cfg.FilterSets = {{"Tapes", {"tap"}, ""}};
  auto d = NewDialogModel(cfg);
  d.setName("x", true);
  d.setPattern("[ac]*");
  EXPECT_EQ(d.filterLabel(), "[ac]*");
  EXPECT_EQ(names(d.entries), (std::vector<std::string>{"games", "a.z80", "c.TZX", "pack.bun"}));
  EXPECT_TRUE(d.name.empty());
  EXPECT_FALSE(d.typed);
  for (const char* drop : {"*", "*.*"}) {
    // A real pattern is set first on each pass, so the return to "Tapes" shows that the drop
    // itself worked.
    d.setPattern("a*");
    d.setPattern(drop);
    EXPECT_EQ(d.filterLabel(), "Tapes");
    EXPECT_EQ(names(d.entries), (std::vector<std::string>{"games", "b.tap", "pack.bun"}));
  }
}

// The active set's extension wins over the configured one, and a leading dot is not doubled. A dot
// in a folder name, as in /d.x/game, does not count as an extension, whereas the name .hidden is
// left as it is.
TEST(DialogModel, DefaultExtension) {
  struct Case {
    std::string setExt, cfgExt, path, want;
  } cases[] = {
      {"", "tvs", "/d/game", "/d/game.tvs"},     {"", ".tvs", "/d/game", "/d/game.tvs"},
      {"", "tvs", "/d/game.bak", "/d/game.bak"}, {"", "tvs", "/d/.hidden", "/d/.hidden"},
      {"tap", "tvs", "/d/game", "/d/game.tap"},  {"", "", "/d/game", "/d/game"},
      {"", "tvs", "/d.x/game", "/d.x/game.tvs"},
  };
  for (const auto& c : cases) {
    DialogConfig cfg = config(modelHomeFS());
    cfg.Mode = ModeSave;
    cfg.DefaultExt = c.cfgExt;
    cfg.FilterSets = {{"Set", {}, c.setExt}};
    EXPECT_EQ(NewDialogModel(cfg).withDefaultExt(c.path), c.want) << c.path;
  }
}

TEST(DialogModel, SortByFlipsAndIsIgnoredInAContainer) {
  auto d = NewDialogModel(config(modelHomeFS()));
  // The view already sorts by name, so asking for it again reverses the order; folders stay on
  // top. Choosing another key starts ascending again.
  d.sortBy(SortName);
  EXPECT_TRUE(d.view.Descending);
  EXPECT_EQ(names(d.entries), (std::vector<std::string>{"games", "pack.bun", "c.TZX", "b.tap", "a.z80"}));
  d.sortBy(SortType);
  EXPECT_EQ(d.view.Sort, SortType);
  EXPECT_FALSE(d.view.Descending);
  EXPECT_EQ(names(d.entries), (std::vector<std::string>{"games", "pack.bun", "b.tap", "c.TZX", "a.z80"}));

  ASSERT_TRUE(d.setContainer("/home/me/pack.bun"));
  EXPECT_EQ(names(d.entries), (std::vector<std::string>{"sub", "Alpha", "zeta"}));
  // Inside a container the request is ignored, so the key is still SortType and not SortSize.
  d.sortBy(SortSize);
  EXPECT_EQ(d.view.Sort, SortType);
  d.toggleDetails();  // flips inside a container too
  EXPECT_TRUE(d.view.Details);
}

// A start container that opens overrides StartDir, since dir becomes the container's folder and
// going up leads there. One that cannot be read leaves StartDir listed and its error in err.
TEST(DialogModel, StartContainer) {
  DialogConfig cfg = config(modelHomeFS());
  cfg.StartDir = "/";
  cfg.StartContainer = "/home/me/pack.bun";
  auto d = NewDialogModel(cfg);
  EXPECT_EQ(d.dir, "/home/me");
  EXPECT_EQ(d.container, "/home/me/pack.bun");
  EXPECT_EQ(names(d.entries), (std::vector<std::string>{"sub", "Alpha", "zeta"}));

  cfg.StartContainer = "/home/me/b.tap";  // not readable as a container
  auto bad = NewDialogModel(cfg);
  EXPECT_EQ(bad.err, "open /home/me/b.tap: not a bundle");
  EXPECT_TRUE(bad.container.empty());
  EXPECT_EQ(bad.dir, "/");  // still the folder whose entries are listed
  EXPECT_EQ(names(bad.entries), (std::vector<std::string>{"home"}));
}

TEST(DialogModel, StatusLine) {
  auto fs = modelHomeFS();
  fs->folders["/0"] = {};
  fs->folders["/1"] = {fileE("a")};
  fs->folders["/2"] = {fileE("a"), fileE("b")};
  DialogConfig cfg = config(fs);
  auto d = NewDialogModel(cfg);
  struct Case {
    const char* dir;
    const char* want;
  } counts[] = {{"/0", "0 items"}, {"/1", "1 item"}, {"/2", "2 items"}};
  for (const auto& c : counts) {
    ASSERT_TRUE(d.setDir(c.dir));
    EXPECT_EQ(d.statusLine().text, c.want);
    EXPECT_TRUE(d.statusLine().dim);
  }
  // From here on nothing is cleared between steps, so each expectation shows that the newer
  // message outranks those still set beneath it: pattern, hint, error, then question.
  d.setPattern("a*");
  EXPECT_EQ(d.statusLine().text, "Showing a*");
  d.hint = "No match";
  EXPECT_EQ(d.statusLine().text, "No match");
  d.err = "Not found: /2/x";
  EXPECT_EQ(d.statusLine().text, "! Not found: /2/x");
  EXPECT_FALSE(d.statusLine().dim);
  // The question shows only the last element of the path.
  d.confirm = "/2/a";
  EXPECT_EQ(d.statusLine().text, "a exists. Replace it?  Enter replaces, Esc keeps");
  EXPECT_FALSE(d.statusLine().dim);
}

TEST(DialogModel, InfoCharsCountsCharacters) {
  auto fs = modelHomeFS();
  fs->folders["/d"] = {fileE("a"), fileE("b")};
  // Three characters but six bytes in UTF-8, so a byte count would give 6 instead of 3.
  fs->folders["/d"][0].Detail = "ÄÖÜ";
  fs->folders["/d"][1].Detail = "xy";
  DialogConfig cfg = config(fs);
  cfg.StartDir = "/d";
  EXPECT_EQ(NewDialogModel(cfg).infoChars, 3);
}

}  // namespace
}  // namespace kovui
