/*
 * Checks UpTo on streams made by zlib's own compress: a round trip, a stream far larger than its
 * limit, and input that is cut, damaged or empty.
 */
#include "pkg/inflate/inflate.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

namespace tarvo::inflate {
namespace {

std::vector<u8> deflated(const std::vector<u8>& plain) {
  // compressBound gives the worst-case size; compress then sets n to the bytes written, and resize
  // drops the rest.
  uLongf n = compressBound(static_cast<uLong>(plain.size()));
  std::vector<u8> out(n);
  EXPECT_EQ(compress(out.data(), &n, plain.data(), static_cast<uLong>(plain.size())), Z_OK);
  out.resize(n);
  return out;
}

TEST(Inflate, GivesBackTheStream) {
  std::vector<u8> plain(50'000);
  for (size_t i = 0; i < plain.size(); i++) plain[i] = static_cast<u8>(i * 7 / 3);
  // The limit equals the plain size, which shows that output exactly at the limit is returned
  // whole and not taken for an overrun.
  auto out = UpTo(deflated(plain), plain.size());
  ASSERT_TRUE(out) << out.error().Message();
  EXPECT_EQ(*out, plain);
}

TEST(Inflate, StopsSoonAfterTheLimit) {
  const std::vector<u8> bomb = deflated(std::vector<u8>(10'000'000, 0));
  auto out = UpTo(bomb, 100'000);
  ASSERT_TRUE(out) << out.error().Message();
  EXPECT_EQ(out->size(), 100'001u) << "it stops one byte past the limit, not at the stream's end";
}

TEST(Inflate, RefusesCutAndDamagedStreams) {
  std::vector<u8> z = deflated(std::vector<u8>(1000, 'a'));
  auto cut = UpTo(std::span(z).first(z.size() / 2), 1000);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().Message(), "unexpected end of data");
  std::vector<u8> bad = z;
  bad[0] = 0x00;  // not a zlib header
  EXPECT_FALSE(UpTo(bad, 1000));
  EXPECT_FALSE(UpTo({}, 1000));
}

}  // namespace
}  // namespace tarvo::inflate
