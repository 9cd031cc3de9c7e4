// What the library writes, read back with outside tools: libdsk (dskid,
// dsktrans) must take the file for a DSK image, and cpmtools must list the
// files put on it and copy them out byte for byte.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/file.hpp"
#include "base/shell_testing.hpp"
#include "base/temp_dir_testing.hpp"
#include "pkg/diskimg/diskimg.hpp"
#include "pkg/diskimg/diskimg_testing.hpp"

namespace diskimg {
namespace {

using tarvo::test::Shell;
using tarvo::test::ShellQuote;

std::vector<u8> toolsPattern(std::size_t n, u8 seed) {
  std::vector<u8> v(n);
  for (std::size_t i = 0; i < n; i++) v[i] = static_cast<u8>(seed * 31 + i * 7 + i / 253);
  return v;
}

// An extended image as the program wrote them before: every track block
// begins "Track-Info" with no line end after it.
std::vector<u8> extendedWithShortSignature() {
  std::vector<u8> b = test::extendedImage();
  for (std::size_t at = 256; at < b.size(); at += 4864) b[at + 10] = b[at + 11] = 0;
  return b;
}

TEST(OutsideTools, ReadTheFilesTheLibraryPutOnADisk) {
  if (!tarvo::test::HaveCommands({"dskid", "dsktrans", "cpmls", "cpmcp"}))
    GTEST_SKIP() << "libdsk-utils and cpmtools are needed (scripts/setup.sh)";
  const struct {
    const char* name;
    std::vector<u8> image;
  } sources[] = {
      {"a standard image", test::standardImage()},
      {"an extended image without the line end", extendedWithShortSignature()},
  };
  const std::vector<u8> small = toolsPattern(300, 1), big = toolsPattern(20000, 2), screen = toolsPattern(6912, 3);
  for (const auto& src : sources) {
    SCOPED_TRACE(src.name);
    tarvo::test::TempDir dir("diskimg-tools");
    auto img = Load(src.image);
    ASSERT_TRUE(img) << img.error().Message();
    ASSERT_TRUE(img->ImportFile(dir.Write("small", small), "SMALL.TXT"));
    ASSERT_TRUE(img->ImportFile(dir.Write("big", big), "BIG.BIN"));  // two directory entries
    ImportOptions code{.AddHeader = true, .FileType = 3, .LoadAddress = 16384};
    ASSERT_TRUE(img->ImportFile(dir.Write("screen", screen), "SCREEN.SCR", &code));
    const std::string dsk = dir / "disk.dsk";
    ASSERT_TRUE(img->SaveToFile(dsk));

    const auto id = Shell("dskid " + ShellQuote(dsk));
    ASSERT_EQ(id.status, 0) << id.out;
    EXPECT_NE(id.out.find("Driver:      CPCEMU .DSK driver"), std::string::npos) << id.out;
    const auto raw = Shell("dsktrans -itype dsk " + ShellQuote(dsk) + " -otype raw " + ShellQuote(dir / "disk.raw"));
    ASSERT_EQ(raw.status, 0) << raw.out;
    EXPECT_EQ(tarvo::ReadFile(dir / "disk.raw", 1 << 20)->size(), 40u * 9 * 512);

    const auto list = Shell("cpmls -f pcw -T dsk " + ShellQuote(dsk));
    ASSERT_EQ(list.status, 0) << list.out;
    for (const char* name : {"small.txt", "big.bin", "screen.scr"})
      EXPECT_NE(list.out.find(std::string(name) + "\n"), std::string::npos) << name << "\n" << list.out;

    // A file without a header fills whole records of 128 bytes; a headed
    // one starts with its 128-byte header.
    const struct {
      const char* name;
      const std::vector<u8>* data;
      bool headed;
    } files[] = {{"small.txt", &small, false}, {"big.bin", &big, false}, {"screen.scr", &screen, true}};
    for (const auto& f : files) {
      SCOPED_TRACE(f.name);
      const std::string out = dir / "out.bin";
      std::filesystem::remove(out);
      const auto copy = Shell("cpmcp -f pcw -T dsk " + ShellQuote(dsk) + " 0:" + f.name + " " + ShellQuote(out));
      ASSERT_EQ(copy.status, 0) << copy.out;
      auto back = tarvo::ReadFile(out, 1 << 20);
      ASSERT_TRUE(back) << back.error().Message();
      const std::size_t skip = f.headed ? 128 : 0;
      EXPECT_EQ(back->size(), (skip + f.data->size() + 127) / 128 * 128);
      ASSERT_GE(back->size(), skip + f.data->size());
      if (f.headed) {
        Plus3DosHeader h;
        ASSERT_TRUE(h.FromBytes(*back));
        EXPECT_TRUE(h.Validate());
        EXPECT_EQ(h.FileLength, 128 + screen.size());
      }
      EXPECT_TRUE(std::equal(f.data->begin(), f.data->end(), back->begin() + static_cast<std::ptrdiff_t>(skip)));
    }
  }
}

}  // namespace
}  // namespace diskimg
