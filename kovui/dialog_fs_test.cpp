/*
 * Checks OSFS against real files in temporary folders, because links, permissions and error texts
 * come from the host. Tests fill a TempDir, call a fresh or locally configured OSFS and compare
 * entries or messages. EnvVar swaps HOME for a scope, which changes the whole process, so these
 * tests must not share a process with threads that read the environment. TapeBundles stands in as
 * the container handler.
 */
#include "kovui/dialog_fs.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/temp_dir_testing.hpp"

namespace kovui {
namespace {

namespace stdfs = std::filesystem;

// A fresh temporary folder with the few ways these tests fill it.
class TempDir : public tarvo::test::TempDir {
 public:
  TempDir() : tarvo::test::TempDir("kovui-fs") {}
  const std::string& path() const { return Path(); }
  std::string sub(const std::string& name) const { return *this / name; }
  void write(const std::string& name, std::size_t bytes) const { (void)Write(name, std::string(bytes, 'x')); }
  void mkdir(const std::string& name) const { stdfs::create_directory(sub(name)); }
  // The target comes first and need not exist, which lets the tests make broken links and a link
  // to itself.
  void link(const std::string& target, const std::string& name) const { stdfs::create_symlink(target, sub(name)); }
};

// Sets or clears an environment variable for one test and restores it.
class EnvVar {
 public:
  // Only the pointer to the name is kept, so the name must outlive the object; the string literals
  // used here do.
  EnvVar(const char* name, const char* value) : name_(name) {
    // The old value is copied before the change, since setenv or unsetenv may invalidate the
    // pointer from getenv.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~EnvVar() {
    // An empty optional means the variable did not exist, which is restored by unsetting it and
    // not by setting an empty value.
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The pointer leads into the caller's vector and holds only while that vector lives unchanged;
// null when the name is absent.
const Entry* find(const std::vector<Entry>& es, const std::string& name) {
  for (const auto& e : es) {
    if (e.Name == name) return &e;
  }
  return nullptr;
}

TEST(OSFS, ListsAFolderWithHiddenEntriesAndLinks) {
  TempDir t;
  t.write("b.tap", 5);
  t.write("A.tzx", 1500);
  t.write(".profile", 3);
  t.write("dots.", 1);
  t.mkdir(".git");
  t.mkdir("games");
  t.write("games/inside", 7);
  t.link(t.sub("games"), "to-games");
  t.link(t.sub("b.tap"), "to-file");
  t.link(t.sub("nowhere"), "broken");
  t.write("bad\xff\xfename", 2);  // not UTF-8: listed all the same

  auto all = OSFS{}.ReadDirAll(t.path());
  ASSERT_TRUE(all) << all.error().Message();
  std::vector<std::string> order;
  for (const auto& e : *all) order.push_back(e.Name);
  // Byte order at work: '.' sorts before 'A', and 'A' before the small letters. "b.tap" precedes
  // the "bad" name because '.' is less than 'a'.
  EXPECT_EQ(order, (std::vector<std::string>{".git", ".profile", "A.tzx", "b.tap", "bad\xff\xfename", "broken", "dots.",
                                             "games", "to-file", "to-games"}));

  // For links, the wanted values are those of the target: "to-file" has the 5 bytes of b.tap, and
  // "to-games" is a folder without size or time.
  struct Want {
    const char* name;
    bool dir, hidden;
    i64 size;
    bool hasTime;
  } wants[] = {
      {".git", true, true, 0, false},     {".profile", false, true, 3, true}, {"A.tzx", false, false, 1500, true},
      {"dots.", false, false, 1, true},   {"games", true, false, 0, false},   {"to-games", true, false, 0, false},
      {"to-file", false, false, 5, true}, {"broken", false, false, 0, false},
  };
  for (const auto& w : wants) {
    const Entry* e = find(*all, w.name);
    ASSERT_NE(e, nullptr) << w.name;
    EXPECT_EQ(e->IsDir, w.dir) << w.name;
    EXPECT_EQ(e->Hidden, w.hidden) << w.name;
    EXPECT_EQ(e->Size, w.size) << w.name;
    EXPECT_EQ(e->ModTime.has_value(), w.hasTime) << w.name;
    EXPECT_FALSE(e->IsContainer) << w.name;
    // These fields serve container members and entries from elsewhere; a host listing must leave
    // them empty.
    EXPECT_TRUE(e->Path.empty() && e->Detail.empty() && e->Meta.empty()) << w.name;
  }

  auto visible = OSFS{}.ReadDir(t.path());
  ASSERT_TRUE(visible);
  // The two missing entries are .git and .profile. "dots." stays, since only a leading dot hides.
  EXPECT_EQ(visible->size(), all->size() - 2);
  EXPECT_EQ(find(*visible, ".profile"), nullptr);
  EXPECT_EQ(find(*visible, ".git"), nullptr);
}

TEST(OSFS, ListingFailuresGiveTheHostError) {
  TempDir t;
  t.write("plain", 1);
  t.mkdir("empty");
  t.link(t.sub("loop"), "loop");  // a link to itself
  // The wanted texts are the host's own messages with the first letter lowered, so they depend on
  // the C library's English wording.
  struct Case {
    std::string path;
    std::string want;
  } cases[] = {
      {t.sub("missing"), "open " + t.sub("missing") + ": no such file or directory"},
      {t.sub("plain"), "open " + t.sub("plain") + ": not a directory"},
      {t.sub("loop"), "open " + t.sub("loop") + ": too many levels of symbolic links"},
  };
  for (const auto& c : cases) {
    auto r = OSFS{}.ReadDirAll(c.path);
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error().Message(), c.want);
    // ReadDir has to pass the failure on before it filters anything.
    EXPECT_FALSE(OSFS{}.ReadDir(c.path));
  }
  auto empty = OSFS{}.ReadDir(t.sub("empty"));
  // An empty folder is a successful listing with no entries, not a failure.
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  // The looping link itself lists as a file without size or time.
  auto top = OSFS{}.ReadDir(t.path());
  ASSERT_TRUE(top);
  const Entry* loop = find(*top, "loop");
  ASSERT_NE(loop, nullptr);
  EXPECT_FALSE(loop->IsDir);
  EXPECT_EQ(loop->Size, 0);
  EXPECT_FALSE(loop->ModTime);
}

TEST(OSFS, UnreadableFolderIsAnError) {
  // Root may read a folder whatever its mode, so the expected failure would not occur.
  if (::geteuid() == 0) GTEST_SKIP() << "running as root: permissions do not stop reading";
  TempDir t;
  t.mkdir("locked");
  ::chmod(t.sub("locked").c_str(), 0);
  auto r = OSFS{}.ReadDirAll(t.sub("locked"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "open " + t.sub("locked") + ": permission denied");
}

// Judges by the ending alone and would say yes to a folder too. That makes d.bundle a real test of
// the folder check in OSFS.
class TapeBundles final : public ContainerHandler {
 public:
  bool IsContainer(std::string_view path) const override { return path.ends_with(".bundle"); }
  Result<std::vector<Entry>> ReadContainer(std::string_view path) const override {
    Entry e;
    e.Name = "member";
    return std::vector<Entry>{e};
  }
};

TEST(OSFS, Containers) {
  TempDir t;
  t.write("x.bundle", 1);
  t.mkdir("d.bundle");
  // Without a handler, the same file must be an ordinary one in the listing as well as in the
  // direct question.
  OSFS plain;
  auto list = plain.ReadDir(t.path());
  ASSERT_TRUE(list);
  EXPECT_FALSE(find(*list, "x.bundle")->IsContainer);
  EXPECT_FALSE(plain.IsContainer(t.sub("x.bundle")));
  auto none = plain.ReadContainer(t.sub("x.bundle"));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(), "kovui: no container handler configured");

  OSFS withHandler;
  withHandler.Containers = std::make_shared<TapeBundles>();
  list = withHandler.ReadDir(t.path());
  ASSERT_TRUE(list);
  EXPECT_TRUE(find(*list, "x.bundle")->IsContainer);
  EXPECT_FALSE(find(*list, "d.bundle")->IsContainer);  // folders are never containers
  auto members = withHandler.ReadContainer(t.sub("x.bundle"));
  ASSERT_TRUE(members);
  EXPECT_EQ(members->at(0).Name, "member");
}

TEST(OSFS, PathRules) {
  OSFS fs;
  struct DirCase {
    const char* in;
    // For "x/../y/z" the last element goes first, leaving "x/../y/", which cleans to "y". A bare
    // name has no folder part and gives ".".
    const char* want;
  } dirs[] = {{"/a/b", "/a"}, {"/a/b/", "/a/b"}, {"/", "/"}, {"/a", "/"}, {"name", "."}, {"x/../y/z", "y"}};
  for (const auto& c : dirs) EXPECT_EQ(fs.Dir(c.in), c.want) << c.in;

  // The empty part is skipped and "b/../c" shrinks to "c". Joining nothing but empty parts gives
  // an empty text, not ".".
  EXPECT_EQ(fs.Join({"/a/", "", "b/../c", "d"}), "/a/c/d");
  EXPECT_EQ(fs.Join({"", ""}), "");

  auto abs = fs.Abs("/x/./y/../z//");
  ASSERT_TRUE(abs);
  EXPECT_EQ(*abs, "/x/z");
  auto rel = fs.Abs("sub/../f");
  ASSERT_TRUE(rel);
  // "sub" need not exist: ".." is resolved in the text, without asking the disk.
  EXPECT_EQ(*rel, stdfs::current_path().string() + "/f");
}

TEST(OSFS, PlacesFromTheHomeFolder) {
  TempDir t;
  t.mkdir("Desktop");
  t.mkdir("Downloads");
  t.write("Documents", 1);  // a file, not a folder: left out
  {
    // Lasts to the end of this block, so the next block starts from the original HOME.
    EnvVar home("HOME", t.path().c_str());
    const auto places = OSFS{}.Places();
    // Home, Desktop, Downloads and Root: Documents exists but is a file, so no row is made for it.
    ASSERT_EQ(places.size(), 4u);
    EXPECT_EQ(places[0].Label, "Home");
    EXPECT_EQ(places[0].Path, t.path());
    EXPECT_EQ(places[1].Label, "Desktop");
    EXPECT_EQ(places[1].Path, t.sub("Desktop"));
    EXPECT_EQ(places[2].Label, "Downloads");
    EXPECT_EQ(places[3].Label, "Root");
    EXPECT_EQ(places[3].Path, "/");
    EXPECT_EQ(OSFS{}.UserHome(), t.path());
  }
  {
    // A null value clears the variable. Places then drops the Home row, while UserHome still
    // answers with ".".
    EnvVar home("HOME", nullptr);
    const auto places = OSFS{}.Places();
    ASSERT_EQ(places.size(), 1u);
    EXPECT_EQ(places[0].Label, "Root");
    EXPECT_EQ(places[0].Path, "/");
    EXPECT_EQ(OSFS{}.UserHome(), ".");
  }
}

}  // namespace
}  // namespace kovui
