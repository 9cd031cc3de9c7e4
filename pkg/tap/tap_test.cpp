/*
 * Tests the TAP decoder, encoder and character set against images put together byte by byte. The
 * helper block works out length and checksum on its own, so decoding is not judged by the
 * encoder's output; header builds on it and cat joins the pieces. The encoder tests compare raw
 * bytes, and one of them also feeds its image back through Decode.
 */
#include "pkg/tap/tap.hpp"

#include <algorithm>
#include <array>

#include <gtest/gtest.h>

namespace tap {
namespace {

std::vector<u8> cat(std::initializer_list<std::vector<u8>> parts) {
  std::vector<u8> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A length-prefixed block of flag, payload and a correct checksum.
std::vector<u8> block(u8 flag, std::vector<u8> payload) {
  // The checksum joins b before the length is taken, so the length word counts flag, payload and
  // checksum.
  std::vector<u8> b{flag};
  b.insert(b.end(), payload.begin(), payload.end());
  u8 x = 0;
  for (u8 c : b) x ^= c;
  b.push_back(x);
  std::vector<u8> out{static_cast<u8>(b.size()), static_cast<u8>(b.size() >> 8)};
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

// name10 has to be exactly ten bytes: the payload is then 1 + 10 + 6 = 17 and the block 19, the
// one size Decode takes for a header.
std::vector<u8> header(u8 type, std::string_view name10) {
  // The type, the name, then the length 5, parameters 10 and 5.
  constexpr std::array<u8, 6> words = {5, 0, 10, 0, 5, 0};
  std::vector<u8> p(1 + name10.size() + words.size());
  p[0] = type;
  // The inner copy returns the position just past the name, which is where the words go.
  std::copy(words.begin(), words.end(), std::copy(name10.begin(), name10.end(), p.begin() + 1));
  return block(0, p);
}

struct DecodeCase {
  std::string_view name;
  std::vector<u8> image;
  std::size_t blocks;
  std::string error;  // empty: none
};

TEST(TapDecode, FramingErrorsKeepTheBlocksBefore) {
  // Seven bytes in all: two of length, the flag, three of payload and the checksum. That is why
  // the errors below name offsets 7 and 14.
  const std::vector<u8> good = block(0xFF, {1, 2, 3});
  // Two length bytes and 50 more, against a claim of 100.
  std::vector<u8> claims100(52, 0);
  claims100[0] = 100;
  const DecodeCase cases[] = {
      {"empty image", {}, 0, ""},
      {"one byte", {0x13}, 0, "truncated block length at offset 0"},
      {"length 0", {0, 0}, 0, "block at offset 0 too short (0 bytes)"},
      {"length 1", {1, 0, 0xFF}, 0, "block at offset 0 too short (1 byte)"},
      {"claims 100, 50 left", claims100, 0, "block at offset 0 claims 100 bytes, only 50 remain"},
      {"two good blocks", cat({good, good}), 2, ""},
      {"good then one byte", cat({good, good, {7}}), 2, "truncated block length at offset 14"},
      {"good then too long", cat({good, {9, 0, 1}}), 1, "block at offset 7 claims 9 bytes, only 1 remain"},
  };
  for (const auto& c : cases) {
    const Decoded d = Decode(c.image);
    EXPECT_EQ(d.blocks.size(), c.blocks) << c.name;
    EXPECT_EQ(d.error ? d.error->Message() : "", c.error) << c.name;
  }
}

TEST(TapDecode, OnlyAFlagZeroBlockOfNineteenBytesIsAHeader) {
  struct Case {
    u8 flag;
    std::size_t payload;
    // Flag and checksum add two, so 17 is the payload of a 19-byte block; 16 and 18 test the sizes
    // on either side.
    bool header;
  } cases[] = {{0, 17, true}, {0, 16, false}, {0, 18, false}, {0xFF, 17, false}};
  for (const auto& c : cases) {
    const Decoded d = Decode(block(c.flag, std::vector<u8>(c.payload, 'a')));
    ASSERT_EQ(d.blocks.size(), 1u);
    EXPECT_EQ(d.blocks[0].IsHeader, c.header) << int(c.flag) << " " << c.payload;
    EXPECT_EQ(d.blocks[0].Data.size(), c.payload);
  }
}

TEST(TapDecode, HeaderFields) {
  // The second name holds both remapped bytes, 0x60 and 0x7F, and two blanks that must be trimmed.
  const Decoded d = Decode(cat({header(3, "hello     "), header(0, "`pounds\x7f  ")}));
  ASSERT_FALSE(d.error);
  ASSERT_EQ(d.blocks.size(), 2u);
  const Block& b = d.blocks[0];
  EXPECT_TRUE(b.ChecksumOK);
  EXPECT_EQ(b.Type, 3);
  EXPECT_EQ(b.Name, "hello");
  EXPECT_EQ(b.DataLength, 5);
  EXPECT_EQ(b.Param1, 10);
  EXPECT_EQ(b.Param2, 5);
  EXPECT_EQ(d.blocks[1].Name, "\u00A3pounds\u00A9");
}

TEST(TapDecode, WrongChecksumIsNoError) {
  std::vector<u8> b = block(0xFF, {1, 2, 3});
  // Flips bits in the stored checksum alone, so framing and payload stay intact.
  b.back() ^= 0x55;
  const Decoded d = Decode(b);
  EXPECT_FALSE(d.error);
  ASSERT_EQ(d.blocks.size(), 1u);
  EXPECT_FALSE(d.blocks[0].ChecksumOK);
  EXPECT_EQ(d.blocks[0].Checksum, b.back());
}

TEST(TapDecodeBlock, TooShort) {
  // Goes to DecodeBlock directly, because Decode stops at a length below two before it gets that
  // far.
  const std::vector<u8> one{0xFF};
  auto r = DecodeBlock(one);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "block too short (1 byte, need at least 2 for flag+checksum)");
}

TEST(TapEncode, ProgramImage) {
  const std::vector<u8> program{0x00, 0x0A, 0x01, 0x00, 0x0D};
  const std::vector<u8> got = EncodeProgram("hello", program, 10);
  // The data checksum covers the flag too, so it starts from 0xFF.
  u8 dataSum = 0xFF;
  for (u8 c : program) dataSum ^= c;
  // 0x48 is the header's checksum: the letters of hello give 0x62, five blanks make it 0x42, and
  // 5, 10 and 5 add 0x0A. In the data block, 7 is the five program bytes plus flag and checksum.
  const std::vector<u8> want = cat({{0x13, 0x00, 0x00, 0x00},
                                    {'h', 'e', 'l', 'l', 'o', ' ', ' ', ' ', ' ', ' '},
                                    {0x05, 0x00, 0x0A, 0x00, 0x05, 0x00, 0x48},
                                    {0x07, 0x00, 0xFF},
                                    program,
                                    {dataSum}});
  EXPECT_EQ(got, want);
  // And it reads back as the header and data it claims.
  const Decoded d = Decode(got);
  ASSERT_EQ(d.blocks.size(), 2u);
  EXPECT_TRUE(d.blocks[0].ChecksumOK && d.blocks[1].ChecksumOK);
  EXPECT_EQ(d.blocks[1].Data, program);
}

TEST(TapEncode, NamesAreCutToTenAndUnknownCharactersBecomeAsterisks) {
  struct Case {
    std::string_view name, stored;
  } cases[] = {
      {"abcdefghijklm", "abcdefghij"},
      {"caf\u00e9 \u00a3\u00a9", "caf* `\x7f   "},
      {"tab\there", "tab*here  "},
      {"bad\xff", "bad*      "},
  };
  for (const auto& c : cases) {
    const std::vector<u8> img = EncodeProgram(c.name, {}, 0);
    // The name starts at byte 4, after two length bytes, the flag and the type.
    EXPECT_EQ(std::string(img.begin() + 4, img.begin() + 14), c.stored) << c.name;
  }
}

TEST(TapCharset, RoundTripOfTheTable) {
  // Blank and tilde are the two ends of the range that is copied unchanged.
  const std::string text = " ~\u00a3\u00a9";
  const std::vector<u8> bytes = sinclairName(text);
  EXPECT_EQ(bytes, (std::vector<u8>{0x20, 0x7E, 0x60, 0x7F}));
  EXPECT_EQ(decodeSinclairName(bytes), text);
  // Bytes from 0x80 up come through as single raw bytes, so this result is not UTF-8.
  const std::vector<u8> graphics{0x80, 0xA5};
  EXPECT_EQ(decodeSinclairName(graphics), "\x80\xA5");
}

// Control codes in a name (a loader's INK 5 before it) are never printed raw.
TEST(TapCharset, ControlBytesShowAsQuestionMarks) {
  // 0x1F is the highest byte shown as a question mark, and the blank after it the lowest one
  // copied.
  const std::vector<u8> name{0x11, 0x05, 'p', 'a', 't', '4', '8', 0x00, 0x1F, ' '};
  EXPECT_EQ(decodeSinclairName(name), "??pat48?? ");
  const std::vector<u8> header = headerBlock(0, name, 100, 0x8000, 100);
  const Decoded d = Decode(header);
  ASSERT_EQ(d.blocks.size(), 1u);
  // Decode trims the trailing blank that decodeSinclairName alone keeps.
  EXPECT_EQ(d.blocks[0].Name, "??pat48??");
}

}  // namespace
}  // namespace tap
