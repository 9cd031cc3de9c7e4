/*
 * Builds small archives in temporary folders, unpacks them and compares the resulting files or the
 * exact error text. A table of cases covers names, stripping and links for both formats, run
 * through one parameterised test that lists the output folder with tree. The separate tests below
 * it cover what a table row cannot express: damaged input, size limits, links already on disk,
 * file modes, progress calls and cancelling. Two of them also call writeFile and noLinksAbove
 * directly.
 */
#include "pkg/fetch/unpack.hpp"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/temp_dir_testing.hpp"
#include "pkg/fetch/archive_testing.hpp"

namespace fetch {
namespace {

namespace fs = std::filesystem;
using test::Entry;

// A file that cannot be opened reads as an empty string, not as an error.
std::string unpackSlurp(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

// The stream is a temporary, so the file is flushed and closed by the time spit returns.
void spit(const std::string& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

// Every file below root as "name=contents", links shown as "name->target".
std::vector<std::string> tree(const std::string& root) {
  std::vector<std::string> out;
  // A missing root gives the same empty list as an empty folder.
  if (!fs::exists(root)) return out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string rel = fs::relative(e.path(), root).string();
    // Links are tested first because is_regular_file follows them; a link to a file would
    // otherwise be listed as a file, and a link left on disk would go unnoticed.
    if (e.is_symlink())
      out.push_back(rel + "->" + fs::read_symlink(e.path()).string());
    else if (e.is_regular_file())
      out.push_back(rel + "=" + unpackSlurp(e.path()));
  }
  // The directory iterator has no fixed order, so the list is sorted and want must be in sorted
  // order too.
  std::sort(out.begin(), out.end());
  return out;
}

// One row of the table. An empty err means that unpacking has to succeed.
struct UnpackCase {
  const char* title;
  test::Format format;
  std::vector<Entry> entries;
  int strip;
  // Folders are not listed, only files and links. In a row with an error, an empty want means the
  // files are not compared at all.
  std::vector<std::string> want;  // the files afterwards
  std::string err;                // the whole error text, or empty
};

class UnpackCases : public ::testing::TestWithParam<UnpackCase> {};

// The archive gets a name with a neutral ending, so the format can only be told from its contents.
TEST_P(UnpackCases, Unpacks) {
  const UnpackCase& c = GetParam();
  tarvo::test::TempDir dir("unpack");
  const std::string arc = dir.Path() + "/a.archive";
  ASSERT_TRUE(test::WriteArchive(arc, c.format, c.entries));
  const std::string out = dir.Path() + "/out";
  auto r = Unpack(CancelToken(), arc, out, {.Strip = c.strip, .Progress = {}});
  if (c.err.empty()) {
    ASSERT_TRUE(r.has_value()) << r.error().Message();
  } else {
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Message(), c.err);
  }
  // After an expected error the tree is compared only if the row names files.
  if (c.err.empty() || !c.want.empty()) {
    EXPECT_EQ(tree(out), c.want);
  }
}

// Each want follows byte order over the whole "name=contents" string, so "bin/run-2.1=v2" stands
// before "bin/run=v2": "-" sorts below "=". In the cycle row no pass of finish makes a copy, and
// the error names the first link in the queue. In the last row strip 1 leaves nothing of "top", so
// that file is never written and the hard link to it has no source.
const UnpackCase kCases[] = {
    {"strip drops the top folder and one-part names",
     test::TarGz,
     {{.name = "tool/", .type = Entry::Folder}, {.name = "tool/bin/run", .data = "r"}, {.name = "README", .data = "x"}},
     1,
     {"bin/run=r"},
     ""},
    {"dots and backslashes", test::TarGz, {{.name = "./a/./b", .data = "1"}}, 0, {"a/b=1"}, ""},
    {"backslashes in a zip", test::Zip, {{.name = "a\\b", .data = "2"}}, 0, {"a/b=2"}, ""},
    {"climbing out",
     test::TarGz,
     {{.name = "a/../b", .data = "1"}},
     0,
     {},
     "the archive holds a name that climbs out of the folder: \"a/../b\""},
    {"a name that only begins with two dots stays inside",
     test::TarGz,
     {{.name = "..x/..y", .data = "1"}},
     0,
     {"..x/..y=1"},
     ""},
    {"absolute",
     test::TarGz,
     {{.name = "/etc/x", .data = "1"}},
     0,
     {},
     "the archive holds a name that is not inside the folder: \"/etc/x\""},
    {"drive name",
     test::Zip,
     {{.name = "C:x", .data = "1"}},
     0,
     {},
     "the archive holds a name that is not inside the folder: \"C:x\""},
    {"a link to a later file becomes a copy",
     test::TarGz,
     {{.name = "bin/run", .type = Entry::Symlink, .link = "run-2.1"}, {.name = "bin/run-2.1", .data = "v2"}},
     0,
     {"bin/run-2.1=v2", "bin/run=v2"},
     ""},
    {"a chain of links resolves over passes",
     test::TarGz,
     {{.name = "a", .type = Entry::Symlink, .link = "b"},
      {.name = "b", .type = Entry::Symlink, .link = "c"},
      {.name = "c", .data = "end"}},
     0,
     {"a=end", "b=end", "c=end"},
     ""},
    {"a cycle of links",
     test::TarGz,
     {{.name = "x", .type = Entry::Symlink, .link = "y"}, {.name = "y", .type = Entry::Symlink, .link = "x"}},
     0,
     {},
     "the archive holds a link to a file it does not hold: x -> y"},
    {"a link out of the folder",
     test::TarGz,
     {{.name = "x", .type = Entry::Symlink, .link = "../y"}},
     0,
     {},
     "the archive holds a link that points outside the folder: x -> ../y"},
    {"a link up one folder stays inside",
     test::TarGz,
     {{.name = "y", .data = "why"}, {.name = "a/x", .type = Entry::Symlink, .link = "../y"}},
     0,
     {"a/x=why", "y=why"},
     ""},
    {"a zip link",
     test::Zip,
     {{.name = "t", .data = "T"}, {.name = "l", .type = Entry::Symlink, .link = "t"}},
     0,
     {"l=T", "t=T"},
     ""},
    {"a link to a folder",
     test::TarGz,
     {{.name = "d/", .type = Entry::Folder}, {.name = "l", .type = Entry::Symlink, .link = "d"}},
     0,
     {},
     "the archive holds a link to a folder (l), which this system cannot make"},
    {"a hard link is a copy",
     test::TarGz,
     {{.name = "top/a", .data = "A"}, {.name = "top/b", .type = Entry::Hardlink, .link = "top/a"}},
     1,
     {"a=A", "b=A"},
     ""},
    {"a hard link to a stripped name",
     test::TarGz,
     {{.name = "top", .data = "A"}, {.name = "top/b", .type = Entry::Hardlink, .link = "top"}},
     1,
     {},
     "the archive holds a link to a file it does not hold: top"},
};

// Test names may hold only letters, digits and underscores, so the cases are numbered by their
// place in kCases instead of using their titles.
INSTANTIATE_TEST_SUITE_P(All, UnpackCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(Unpack, RefusesOtherFormatsAndLeavesTheFolder) {
  tarvo::test::TempDir dir("unpack");
  // The short bodies are beginnings of real signatures: "PK\x03" stops one byte before a zip's
  // fourth, "\x1f" one before gzip's second. The .zip name must not help any of them.
  for (const std::string body : {"", "P", "PK\x03", "hello world", "\x1f"}) {
    spit(dir.Path() + "/thing.zip", body);
    const std::string out = dir.Path() + "/out";
    auto r = Unpack(CancelToken(), dir.Path() + "/thing.zip", out, {});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Message(), "thing.zip is neither a zip nor a .tar.gz file");
    // Unpack makes the folder before it looks at the signature, so it exists, with nothing in it.
    EXPECT_TRUE(fs::is_directory(out));
    EXPECT_TRUE(fs::is_empty(out));
  }
}

TEST(Unpack, DamagedGzip) {
  tarvo::test::TempDir dir("unpack");
  // The length is given because the text holds a zero byte, at which a plain C string would end: 4
  // bytes of header and 23 of text make 27. The first two bytes pass Unpack's own check, so the
  // error has to come from libarchive.
  spit(dir.Path() + "/a.tgz", std::string("\x1f\x8b\x08\x00garbage-garbage-garbage", 27));
  auto r = Unpack(CancelToken(), dir.Path() + "/a.tgz", dir.Path() + "/out", {});
  ASSERT_FALSE(r.has_value());
  // Only the beginning is compared; the rest is libarchive's wording.
  EXPECT_TRUE(r.error().Message().starts_with("the archive is damaged: ")) << r.error().Message();
}

TEST(Unpack, ZipBudgetIsCheckedBeforeWriting) {
  tarvo::test::TempDir dir("unpack");
  // 2 x 0xFFFFFFFF + 2 is exactly 8 GiB.
  const struct {
    uint32_t last;
    bool fits;
  } cases[] = {{2, true}, {3, false}};
  // After the first two entries 8589934590 bytes are counted and 2 are left. A last size of 2
  // fits, 3 does not. The row that fits must still fail, but with some other error.
  for (const auto& c : cases) {
    spit(dir.Path() + "/big.zip", test::ZipWithSizes({0xFFFFFFFFu, 0xFFFFFFFFu, c.last}));
    const std::string out = dir.Path() + "/out" + std::to_string(c.last);
    auto r = Unpack(CancelToken(), dir.Path() + "/big.zip", out, {});
    ASSERT_FALSE(r.has_value());  // the data is not there either way
    if (c.fits) {
      EXPECT_NE(r.error().Message(), "the archive holds more than 8589934592 bytes");
    } else {
      EXPECT_EQ(r.error().Message(), "the archive holds more than 8589934592 bytes");
      // The third size is refused in the first pass, before any entry is written.
      EXPECT_TRUE(fs::is_empty(out));
    }
  }
}

TEST(Unpack, MoreBytesThanStated) {
  tarvo::test::TempDir dir("unpack");
  std::string data(100, 'x');
  size_t at = 0;
  ByteSource src = [&](std::span<char> buf) -> tarvo::Result<size_t> {
    // Gives out at most what is asked for and 0 once data is used up, which is how a ByteSource
    // marks its end.
    const size_t n = std::min(buf.size(), data.size() - at);
    std::copy_n(data.data() + at, n, buf.data());
    at += n;
    return n;
  };
  // The source holds 100 bytes but 10 are stated. writeFile asks for 11, gets 11 and refuses the
  // file. The folder f does not exist beforehand; writeFile makes it.
  auto r = writeFile(dir.Path(), dir.Path() + "/f/big.bin", 0644, src, 10);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "big.bin is larger than the archive says");
  // Starts the source again from its first byte. With 100 stated, writeFile asks for 101, gets
  // 100, then asks for one more and gets 0, so the exact size passes.
  at = 0;
  auto ok = writeFile(dir.Path(), dir.Path() + "/f/exact.bin", 0644, src, 100);
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(*ok, 100);
}

TEST(Unpack, NeverWritesThroughALinkOnDisk) {
  tarvo::test::TempDir dir("unpack");
  tarvo::test::TempDir elsewhere("elsewhere");
  const std::string out = dir.Path() + "/out";
  fs::create_directories(out);
  // The link is there before the unpacking, so no check of the archive's own names or links could
  // find it; noLinksAbove has to see it on disk.
  fs::create_directory_symlink(elsewhere.Path(), out + "/bin");
  const std::string arc = dir.Path() + "/a.tar.gz";
  ASSERT_TRUE(test::WriteArchive(arc, test::TarGz, {{.name = "bin/run", .data = "r"}}));
  auto r = Unpack(CancelToken(), arc, out, {});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "the archive would write through a link (" + out + "/bin)");
  // The refusal must come before the write: nothing may have reached the folder behind the link.
  EXPECT_TRUE(fs::is_empty(elsewhere.Path()));
  EXPECT_EQ(noLinksAbove(out, "/tmp/x").error().Message(), "/tmp/x is not inside " + out);
}

// Covers filePerm and makeFolders: 0777 and 04755 both come out as 0755, and 0444 gains the
// owner's write bit to become 0644. The folder's stated 0777 is not used; folders get 0755.
TEST(Unpack, PermissionsAreTamed) {
  tarvo::test::TempDir dir("unpack");
  const std::string arc = dir.Path() + "/a.tar.gz";
  ASSERT_TRUE(test::WriteArchive(arc, test::TarGz,
                                 {{.name = "d/", .type = Entry::Folder, .mode = 0777},
                                  {.name = "d/all", .data = "1", .mode = 0777},
                                  {.name = "d/suid", .data = "2", .mode = 04755},
                                  {.name = "d/ro", .data = "3", .mode = 0444}}));
  ASSERT_TRUE(Unpack(CancelToken(), arc, dir.Path() + "/out", {}).has_value());
  auto mode = [&](const char* n) {
    struct stat st {};
    EXPECT_EQ(::stat((dir.Path() + "/out/" + n).c_str(), &st), 0);
    // The mask keeps the setuid, setgid and sticky bits, so one that survived would make the
    // comparison fail.
    return st.st_mode & 07777;
  };
  EXPECT_EQ(mode("d"), 0755u);
  EXPECT_EQ(mode("d/all"), 0755u);
  EXPECT_EQ(mode("d/suid"), 0755u);
  EXPECT_EQ(mode("d/ro"), 0644u);
}

TEST(Unpack, ProgressCountsCompressedTarAndUncompressedZip) {
  tarvo::test::TempDir dir("unpack");
  const std::vector<Entry> entries = {{.name = "a", .data = std::string(5000, 'a')},
                                      {.name = "b", .data = std::string(3000, 'b')}};
  // Both formats unpack into the same folder, so the second round also replaces files that are
  // already there.
  for (auto f : {test::TarGz, test::Zip}) {
    const std::string arc = dir.Path() + (f == test::Zip ? "/a.zip" : "/a.tgz");
    ASSERT_TRUE(test::WriteArchive(arc, f, entries));
    std::vector<std::pair<i64, i64>> seen;
    auto r =
        Unpack(CancelToken(), arc, dir.Path() + "/out", {.Progress = [&](i64 d, i64 t) { seen.emplace_back(d, t); }});
    ASSERT_TRUE(r.has_value()) << r.error().Message();
    ASSERT_FALSE(seen.empty());
    if (f == test::Zip) {
      // One call per entry, with the stated sizes added up: 5000, then 5000 + 3000.
      EXPECT_EQ(seen, (std::vector<std::pair<i64, i64>>{{5000, 8000}, {8000, 8000}}));
    } else {
      const auto size = static_cast<i64>(fs::file_size(arc));
      EXPECT_EQ(seen.back(), std::make_pair(size, size));  // a small archive is read in one go
    }
  }
}

TEST(Unpack, StopsWhenCancelled) {
  tarvo::test::TempDir dir("unpack");
  const std::string arc = dir.Path() + "/a.tgz";
  ASSERT_TRUE(test::WriteArchive(arc, test::TarGz, {{.name = "a", .data = "a"}}));
  CancelSource stop;
  // Cancelled before Unpack starts, so the loop stops ahead of the first header. The out folder
  // may exist by then; the file must not.
  stop.Cancel();
  auto r = Unpack(stop.Token(), arc, dir.Path() + "/out", {});
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(tarvo::Is(r.error(), tarvo::ErrCancelled));
  EXPECT_FALSE(fs::exists(dir.Path() + "/out/a"));
}

}  // namespace
}  // namespace fetch
