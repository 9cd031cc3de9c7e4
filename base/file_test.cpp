/*
 * Checks ReadFile against real files in a folder of each test's own, and checks that folder helper
 * too. The tests cover the size bound from both sides, the exact error text for paths that cannot
 * be read, and the error kinds callers branch on. Each test builds its files first and then reads
 * them, and the folder goes when the test's TempDir does.
 */
#include "base/file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/temp_dir_testing.hpp"

namespace tarvo {
namespace {

using test::TempDir;

// A predictable pattern (1, 8, 15, ...) rather than zeros, so lost, shifted or swapped bytes show
// up in a comparison. The cast wraps at 256, but as 7 is odd no value repeats within 256 bytes.
std::vector<u8> bytes(std::size_t n) {
  std::vector<u8> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<u8>(i * 7 + 1);
  return v;
}

TEST(ReadFile, GivesTheWholeFileOrSaysWhyNot) {
  TempDir dir("file");
  // One file exactly at the bound of 10 used below and one a single byte over it, to catch an
  // off-by-one in either direction.
  const std::string exact = dir.Write("exact", bytes(10)), over = dir.Write("over", bytes(11));
  const std::string empty = dir.Write("empty", std::string_view());
  const std::string fifo = dir / "fifo", missing = dir / "missing";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    std::vector<u8> want;
    std::string err;  // empty: the read succeeds
  };
  const Case cases[] = {
      {exact, bytes(10), ""},
      {empty, {}, ""},
      {over, {}, "read " + over + ": the file is 11 bytes, more than the 10 accepted"},
      {dir.Path(), {}, "open " + dir.Path() + ": is a directory"},
      // A named pipe with no writer would block an open for reading.
      {fifo, {}, "open " + fifo + ": is a named pipe, not a regular file"},
      // An endless device is refused before any byte is read.
      {"/dev/zero", {}, "open /dev/zero: is a device, not a regular file"},
      {missing, {}, "open " + missing + ": no such file or directory"},
      {missing + "/below", {}, "open " + missing + "/below: no such file or directory"},
      {exact + "/below", {}, "open " + exact + "/below: not a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto got = ReadFile(c.path, 10);
    if (c.err.empty()) {
      ASSERT_TRUE(got.has_value()) << got.error().Message();
      EXPECT_EQ(*got, c.want);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().Message(), c.err);
    }
  }
}

TEST(ReadFile, KindsTellMissingAndTooLargeApart) {
  TempDir dir("file");
  const std::string big = dir.Write("big", bytes(100));
  // 99 is one less than the file's 100 bytes; the last check of this test reads the same file with
  // 100, which must succeed.
  auto missing = ReadFile(dir / "none", 10), tooLarge = ReadFile(big, 99);
  ASSERT_FALSE(missing.has_value());
  ASSERT_FALSE(tooLarge.has_value());
  EXPECT_TRUE(Is(missing.error(), ErrNotExist));
  EXPECT_FALSE(Is(missing.error(), ErrTooLarge));
  EXPECT_TRUE(Is(tooLarge.error(), ErrTooLarge));
  EXPECT_FALSE(Is(tooLarge.error(), ErrNotExist));
  EXPECT_EQ(ReadFile(big, 100).value_or(std::vector<u8>{}), bytes(100));
}

TEST(ReadFile, NamesPermissionDenied) {
  // Root passes permission checks, so the read below would succeed and the test would fail for no
  // fault in ReadFile.
  if (::geteuid() == 0) GTEST_SKIP() << "running as root, which reads any file whatever its permissions";
  TempDir dir("file");
  const std::string locked = dir.Write("locked", bytes(4));
  // Permissions are taken away only after Write has filled the file.
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
  auto got = ReadFile(locked, 10);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Message(), "open " + locked + ": permission denied");
}

TEST(TempDir, MakesAFolderAndRemovesItWithItsFiles) {
  // Declared outside the inner block so the path outlives the TempDir, whose destructor must have
  // run before the last check.
  std::string path, file;
  {
    TempDir dir("tempdir");
    path = dir.Path();
    file = dir.Write("x", "abc");
    EXPECT_TRUE(std::filesystem::is_directory(path));
    EXPECT_EQ(std::filesystem::path(path).parent_path(), std::filesystem::temp_directory_path());
    EXPECT_EQ(ReadFile(file, 3).value_or(std::vector<u8>{}), (std::vector<u8>{'a', 'b', 'c'}));
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace tarvo
