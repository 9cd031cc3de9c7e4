/*
 * Pins down the order, filters and cell texts of the chooser's list using entries built in memory.
 * The helpers file and folder make entries with just the fields a test needs, and names reduces a
 * sorted list to something that can be compared in one step. Most tests are tables whose rows sit
 * on the edges of a rule. Only the cell test touches process state, the time zone, and it puts
 * that back at the end.
 */
#include "kovui/dialog_view.hpp"

#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

namespace kovui {
namespace {

// Leaving secs out keeps ModTime unset, which is not the same as 0: that is a real time, the start
// of 1970.
Entry file(std::string name, i64 size = 0, std::optional<int> secs = std::nullopt) {
  Entry e;
  e.Name = std::move(name);
  e.Size = size;
  if (secs) e.ModTime = Time(std::chrono::seconds(*secs));
  return e;
}

Entry folder(std::string name) {
  Entry e;
  e.Name = std::move(name);
  e.IsDir = true;
  return e;
}

std::vector<std::string> names(const std::vector<Entry>& es) {
  std::vector<std::string> out;
  for (const auto& e : es) out.push_back(e.Name);
  return out;
}

// Each pair is asked in both directions. Two false answers mean the names are level, as with "a02"
// and "a2", where neither may come before the other.
TEST(NaturalOrder, Pairs) {
  struct Case {
    const char* a;
    const char* b;
    bool aFirst, bFirst;
  } cases[] = {
      {"file9", "file10", true, false}, {"a02", "a2", false, false},  // equal: leading zeros do not count
      {"File2", "file2", false, false}, {"img", "img1", true, false}, {"x100y", "x99y", false, true},
      {"a10b2", "a10b10", true, false}, {"Éa", "éb", true, false},   // lower-cased through Unicode
      {"b", "a", false, true},          {"\xff", "a", false, true},  // an invalid byte is U+FFFD, after every ASCII
                                                                     // letter
  };
  for (const auto& c : cases) {
    EXPECT_EQ(naturalLess(c.a, c.b), c.aFirst) << c.a << " < " << c.b;
    EXPECT_EQ(naturalLess(c.b, c.a), c.bFirst) << c.b << " < " << c.a;
  }
}

TEST(SortView, NameAscendingAndDescendingKeepFoldersFirst) {
  // The second sort starts from the result of the first, so File2 is already ahead of file2 when
  // the descending order is checked.
  std::vector<Entry> es = {file("file10"), folder("b"),  file("File2"), file("file2"),
                           folder("a10"),  folder("a9"), file("file9")};
  sortView(es, SortName, false);
  EXPECT_EQ(names(es), (std::vector<std::string>{"a9", "a10", "b", "File2", "file2", "file9", "file10"}));
  sortView(es, SortName, true);
  // Equal names (File2, file2) keep their order in either direction.
  EXPECT_EQ(names(es), (std::vector<std::string>{"b", "a10", "a9", "file10", "file9", "File2", "file2"}));
}

TEST(SortView, SizeDateAndType) {
  struct Case {
    SortKey key;
    std::vector<std::string> want;
  } cases[] = {
      // Folders carry no size: by name. A file of size 0 comes first.
      {SortSize, {"d1", "d2", "none", "b.txt", "a.TXT", "big.c", ".profile"}},
      // Without a time counts as earliest.
      {SortDate, {"d1", "d2", "none", "big.c", ".profile", "b.txt", "a.TXT"}},
      // No extension and .profile first; a.TXT and b.txt tie on type and go by name.
      {SortType, {"d1", "d2", ".profile", "none", "big.c", "a.TXT", "b.txt"}},
  };
  for (const auto& c : cases) {
    // The sizes and times give different orders on purpose: .profile is the largest file but only
    // the second oldest with a time, so sorting by the wrong field cannot pass. In the type case
    // .profile and none both have an empty extension, and '.' sorts before 'n'.
    std::vector<Entry> es = {file("b.txt", 10, 300), folder("d2"), file("a.TXT", 20, 400),    file("none", 0),
                             file("big.c", 99, 100), folder("d1"), file(".profile", 500, 200)};
    sortView(es, c.key, false);
    EXPECT_EQ(names(es), c.want) << "key " << c.key;
  }
}

TEST(SortEntries, FoldersFirstThenLowerCasedBytes) {
  std::vector<Entry> es = {file("b"), file("file10"), folder("Z"), file("B"), file("file9"), folder("a")};
  sortEntries(es);
  // Here file10 precedes file9, since '1' is a smaller byte than '9' and digits are not read as
  // numbers. b and B are equal once lower-cased and keep their listing order.
  EXPECT_EQ(names(es), (std::vector<std::string>{"a", "Z", "b", "B", "file10", "file9"}));
}

// The two "*a*b*c" rows exercise backtracking: the last star first stops at the "c", and in the
// second name the "d" left over forces retries until the name runs out.
TEST(GlobMatch, Patterns) {
  struct Case {
    const char* pattern;
    const char* name;
    bool want;
  } cases[] = {
      {"*.TAP", "game.tap", true},
      {"[ab]*", "apple", true},
      {"[ab]*", "Berry", true},
      {"[ab]*", "cherry", false},
      {"g?me.*", "game.z80", true},
      {"g?me", "gme", false},
      {"*a*b*c", "xaxxbxxxc", true},
      {"*a*b*c", "xaxxbxxxcd", false},
      {"[^0-9]*", "x1", true},
      {"[^0-9]*", "1x", false},
      {"[a-c]x", "Bx", true},
      {"*", "", true},
      {"[ab", "a", false},   // unclosed class
      {"[]a]", "a", false},  // empty class
      {"[a-]", "a", false},  // range without an end
      {"x[", "y", false},    // malformed even where the name already fails
      {"ä*", "Äpfel", true},
  };
  for (const auto& c : cases) EXPECT_EQ(globMatch(c.pattern, c.name), c.want) << c.pattern << " ~ " << c.name;
}

TEST(MatchFilter, Extensions) {
  // The entries cover an extension without a dot, one with a dot in upper case, and one with a dot
  // inside. "z.gz" fails because the whole ".tar.gz" must end the name.
  const std::vector<std::string> tapes = {"tap", ".TZX", "tar.gz"};
  struct Case {
    const char* name;
    bool want;
  } cases[] = {{"game.TAP", true}, {"x.tzx", true},      {"a.tar.gz", true},
               {"tap", false},     {"game.tapx", false}, {"z.gz", false}};
  for (const auto& c : cases) EXPECT_EQ(matchFilter(c.name, tapes), c.want) << c.name;
  EXPECT_TRUE(matchFilter("anything", {}));
  // An empty extension is not the same as an empty list: it asks for a name that ends in a dot.
  const std::vector<std::string> dotOnly = {""};
  EXPECT_TRUE(matchFilter("name.", dotOnly));
  EXPECT_FALSE(matchFilter("name", dotOnly));
}

// ".hidden" counts as having an extension here, while extOf gives none for ".profile". A dot in a
// folder name does not count, whichever separator follows it.
TEST(HasExt, Paths) {
  struct Case {
    const char* path;
    bool want;
  } cases[] = {{"game", false},       {"game.bak", true},     {".hidden", true}, {"game.", false},
               {"dir.d/game", false}, {"dir.d\\game", false}, {"/a/b.c", true},  {"", false}};
  for (const auto& c : cases) EXPECT_EQ(hasExt(c.path), c.want) << c.path;
}

// Rows sit on both sides of each change of unit; the last one, two and a half times 1073741824,
// shows the fraction in the largest unit.
TEST(HumanSize, Boundaries) {
  struct Case {
    i64 bytes;
    const char* want;
  } cases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1.0 KB"},
      {1536, "1.5 KB"},
      {1048575, "1024.0 KB"},
      {1048576, "1.0 MB"},
      {1073741823, "1024.0 MB"},
      {1073741824, "1.0 GB"},
      {5LL * 1073741824 / 2, "2.5 GB"},
  };
  for (const auto& c : cases) EXPECT_EQ(humanSize(c.bytes), c.want) << c.bytes;
}

// An empty prefix fits every text, and a prefix longer than the text never does.
TEST(FoldHasPrefix, CaseBlind) {
  EXPECT_TRUE(foldHasPrefix("Game1", "ga"));
  EXPECT_TRUE(foldHasPrefix("ÉCRAN.scr", "éc"));
  EXPECT_TRUE(foldHasPrefix("x", ""));
  EXPECT_FALSE(foldHasPrefix("ga", "game"));
}

TEST(ExtOf, Names) {
  EXPECT_EQ(extOf("A.TXT"), "txt");
  EXPECT_EQ(extOf(".profile"), "");
  EXPECT_EQ(extOf("x.tar.GZ"), "gz");
  EXPECT_EQ(extOf("plain"), "");
}

TEST(Cells, SizeAndModified) {
  // Local time is the host's; pin the zone so the text is known.
  const char* oldTz = std::getenv("TZ");
  // Copied before setenv runs, because the pointer from getenv may no longer be valid once the
  // environment changes.
  const std::string saved = oldTz ? oldTz : "";
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  // 1710003900 is 19791 days and 61500 seconds after the start of 1970, and 61500 seconds is
  // 17:05. "unknown" has neither size nor time and stays blank, while "empty" has a time and so
  // shows its zero size.
  struct Case {
    Entry e;
    const char* size;
    const char* modified;
  } cases[] = {
      {file("empty", 0, 1710003900), "0 B", "2024-03-09 17:05"},
      {file("unknown", 0), "", ""},
      {file("big", 2048, 0), "2.0 KB", "1970-01-01 00:00"},
      {folder("d"), "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sizeCell(c.e), c.size) << c.e.Name;
    EXPECT_EQ(modifiedCell(c.e), c.modified) << c.e.Name;
  }
  // A variable that was not set is removed again, not set to a blank value. The final tzset makes
  // the C library reread the zone for tests that run later in this process.
  if (oldTz) {
    ::setenv("TZ", saved.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

}  // namespace
}  // namespace kovui
