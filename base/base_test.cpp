/*
 * Exercises the small base helpers: error chains and results, quoting, callbacks, the byte reader
 * and path handling. The tests share no state, so they can run in any order. Errors and the reader
 * meet in ErrUnexpectedEOF: a short read reports that kind, and Wrap adds context without hiding
 * it.
 */
#include <gtest/gtest.h>

#include "base/callback.hpp"
#include "base/error.hpp"
#include "base/quote.hpp"

namespace tarvo {
namespace {

TEST(Error, WrapPrintsTheChain) {
  Error inner(ErrUnexpectedEOF);
  // The chain has three links, and Message() joins them from the outermost inwards.
  Error outer = Wrap("loading tape", Wrap("reading header", inner));
  EXPECT_EQ(outer.Message(), "loading tape: reading header: unexpected end of data");
  EXPECT_EQ(outer.Text(), "loading tape");
  ASSERT_NE(outer.Cause(), nullptr);
  EXPECT_EQ(outer.Cause()->Message(), "reading header: unexpected end of data");
  EXPECT_EQ(fmt::format("{}", outer), outer.Message());
}

TEST(Error, IsWalksTheChain) {
  // The link that Wrap adds has no kind of its own; Is finds ErrNotExist on the cause one step
  // down.
  Error e = Wrap("opening \"a.tap\"", Error(ErrNotExist, "no such file"));
  EXPECT_TRUE(Is(e, ErrNotExist));
  EXPECT_FALSE(Is(e, ErrUnexpectedEOF));
  EXPECT_FALSE(Is(Error("plain"), ErrNotExist));
}

TEST(Error, ResultCarriesValueOrError) {
  auto parse = [](int v) -> Result<int> {
    if (v < 0) return Failf("negative value {}", v);
    return v * 2;
  };
  ASSERT_TRUE(parse(2).has_value());
  EXPECT_EQ(*parse(2), 4);
  ASSERT_FALSE(parse(-1).has_value());
  EXPECT_EQ(parse(-1).error().Message(), "negative value -1");
}

TEST(Quote, GoEscapes) {
  struct Case {
    std::string_view in, want;
  };
  // The explicit length of 3 keeps the leading zero byte, at which a plain literal would end. The
  // last case decodes as 0xc0000 + 0x20000 + 1 = 0xe0001, too large for the four-digit form.
  const Case cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"tab\tnl\ncr\r", R"("tab\tnl\ncr\r")"},
      {"\a\b\f\v", R"("\a\b\f\v")"},
      {std::string_view("\x00\x01\x7f", 3), R"("\x00\x01\x7f")"},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},       // printable Unicode kept
      {"\xff", R"("\xff")"},                    // invalid UTF-8 byte
      {"\xc2\xa0", R"("\u00a0")"},              // no-break space is not printable
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},  // a format character beyond the BMP
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.in;
}

struct Counter {
  int total = 0;
  int Add(int n) { return total += n; }
};

TEST(Callback, BindsMembersAndLambdas) {
  Callback<int(int)> none;
  EXPECT_FALSE(none);
  Counter c;
  // The callback holds only a pointer to c, so total carries over between calls: 3, then 3 + 4 =
  // 7.
  auto cb = Callback<int(int)>::Member<&Counter::Add>(&c);
  ASSERT_TRUE(cb);
  EXPECT_EQ(cb(3), 3);
  EXPECT_EQ(cb(4), 7);
  int scale = 10;
  // Of takes the lambda's address, so the lambda needs a name and must outlive cb2.
  auto times = [&scale](int v) { return v * scale; };
  auto cb2 = Callback<int(int)>::Of(&times);
  EXPECT_EQ(cb2(5), 50);
}

}  // namespace
}  // namespace tarvo

#include "base/byte_reader.hpp"

namespace tarvo {
namespace {

TEST(ByteReader, ReadsLittleAndBigEndian) {
  // Read as 2 + 4 + 2 bytes: 34 12 gives 0x1234, low byte first, while AB CD keeps its order.
  const u8 data[] = {0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0xAB, 0xCD};
  ByteReader r(data);
  EXPECT_EQ(*r.U16(), 0x1234);
  EXPECT_EQ(*r.U32(), 0x12345678u);
  EXPECT_EQ(*r.U16BE(), 0xABCD);
  EXPECT_TRUE(r.Empty());
}

TEST(ByteReader, ShortReadFailsWithoutMoving) {
  const u8 data[] = {1, 2, 3};
  ByteReader r(data);
  ASSERT_TRUE(r.Skip(1).has_value());
  // After Skip(1) two bytes remain, so reads of 4 and 3 fail with the position still at 1, and
  // Take(2) then gets 2 and 3.
  auto v = r.U32();
  ASSERT_FALSE(v.has_value());
  EXPECT_TRUE(Is(v.error(), ErrUnexpectedEOF));
  EXPECT_EQ(r.Pos(), 1u);
  EXPECT_FALSE(r.Take(3).has_value());
  auto two = r.Take(2);
  ASSERT_TRUE(two.has_value());
  EXPECT_EQ((*two)[1], 3);
  // Seeking to the length itself, 3, is allowed; 4 is the first offset refused.
  EXPECT_FALSE(r.Seek(4).has_value());
  EXPECT_EQ(Wrap("reading header", r.U8().error()).Message(), "reading header: unexpected end of data");
}

}  // namespace
}  // namespace tarvo

#include <filesystem>

#include "base/path.hpp"

namespace tarvo {
namespace {

TEST(Path, CleanAndJoin) {
  struct Case {
    std::string_view in, want;
  };
  // A ".." cannot climb above the root, but in a relative path the one left over stays.
  const Case clean[] = {{"", "."},  {"a//b/./c", "a/b/c"}, {"/../a", "/a"}, {"a/../..", ".."}, {"./rom/", "rom"},
                        {"/", "/"}, {"a/b/../c", "a/c"}};
  for (const auto& c : clean) EXPECT_EQ(CleanPath(c.in), c.want) << c.in;
  EXPECT_EQ(JoinPath({"./rom", "48.rom"}), "rom/48.rom");
  EXPECT_EQ(JoinPath({"", "48.rom"}), "48.rom");
  // With only empty parts the result is empty, not the "." that CleanPath gives for empty text.
  EXPECT_EQ(JoinPath({"", ""}), "");
  EXPECT_EQ(JoinPath({"/roms/", "../x"}), "/x");
}

TEST(Path, SameComparesAbsoluteTextOnly) {
  const std::string cwd = std::filesystem::current_path().string();
  struct Case {
    std::string a, b;
    bool want;
  };
  const Case cases[] = {
      {"disk.dsk", cwd + "/disk.dsk", true},
      {"a/../disk.dsk", "./disk.dsk", true},
      {"/x//y/", "/x/y", true},
      {"Disk.dsk", "disk.dsk", false},  // no case folding
      {"/x/y", "/x/z", false},
  };
  for (const auto& c : cases) EXPECT_EQ(same(c.a, c.b), c.want) << c.a << " vs " << c.b;
}

}  // namespace
}  // namespace tarvo
