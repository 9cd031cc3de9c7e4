/*
 * Splits TAP images into blocks and builds such images. Decode walks the length words and hands
 * each framed slice to DecodeBlock, which takes off flag and checksum and, for a header-shaped
 * block, reads the name and three words at fixed offsets. Going the other way, EncodeProgram joins
 * one headerBlock and one dataBlock, which write their length word first and checksum only what
 * follows it. Names go through sinclairName when written and decodeSinclairName when read.
 */
#include "pkg/tap/tap.hpp"

#include <algorithm>

#include "base/text.hpp"

namespace tap {

namespace {

// Low byte first. The caller must have checked that at + 1 is inside b.
u16 word(std::span<const u8> b, std::size_t at) { return static_cast<u16>(b[at] | b[at + 1] << 8); }

void putWord(std::vector<u8>& out, std::size_t v) {
  out.push_back(static_cast<u8>(v));
  out.push_back(static_cast<u8>(v >> 8));
}

// Appends the XOR of bytes [from, end) of out.
void putChecksum(std::vector<u8>& out, std::size_t from) {
  u8 x = 0;
  for (std::size_t i = from; i < out.size(); i++) x ^= out[i];
  out.push_back(x);
}

// The next code point of UTF-8 text at i, moving i on; -1 for a byte that
// starts no well-formed sequence (i moves one byte).
long nextCodePoint(std::string_view s, std::size_t& i) {
  const u8 c = static_cast<u8>(s[i++]);
  if (c < 0x80) return c;
  int extra = 0;
  long cp = 0;
  if ((c & 0xE0) == 0xC0)
    extra = 1, cp = c & 0x1F;
  else if ((c & 0xF0) == 0xE0)
    extra = 2, cp = c & 0x0F;
  else if ((c & 0xF8) == 0xF0)
    extra = 3, cp = c & 0x07;
  else
    return -1;
  // i has passed only the lead byte here, so the bytes after it are looked at again on their own.
  if (i + extra > s.size()) return -1;
  for (int k = 0; k < extra; k++) {
    const u8 d = static_cast<u8>(s[i + k]);
    if ((d & 0xC0) != 0x80) return -1;
    // Each continuation byte adds six bits: C2 A3 starts as 2, then 2 << 6 | 0x23 gives 0xA3.
    cp = cp << 6 | (d & 0x3F);
  }
  i += extra;
  return cp;
}

}  // namespace

Decoded Decode(std::span<const u8> image) {
  Decoded out;
  std::size_t off = 0;
  while (off < image.size()) {
    if (image.size() - off < 2) {
      out.error = tarvo::Errorf("truncated block length at offset {}", off);
      break;
    }
    const std::size_t len = word(image, off);
    if (len < 2) {
      out.error = tarvo::Errorf("block at offset {} too short ({})", off, tarvo::CountOf(len, "byte"));
      break;
    }
    // Cannot wrap, since at least two bytes were found above.
    const std::size_t left = image.size() - off - 2;
    if (left < len) {
      out.error = tarvo::Errorf("block at offset {} claims {} bytes, only {} remain", off, len, left);
      break;
    }
    // len >= 2, so the block always decodes.
    out.blocks.push_back(*DecodeBlock(image.subspan(off + 2, len)));
    // len leaves out its own two bytes, so a block of length 19 puts the next one 21 bytes on.
    off += len + 2;
  }
  return out;
}

tarvo::Result<Block> DecodeBlock(std::span<const u8> b) {
  if (b.size() < 2)
    return tarvo::Fail(
        tarvo::Errorf("block too short ({}, need at least 2 for flag+checksum)", tarvo::CountOf(b.size(), "byte")));
  Block k;
  k.Flag = b.front();
  k.Checksum = b.back();
  k.Data.assign(b.begin() + 1, b.end() - 1);
  u8 x = 0;
  // Covers flag and payload and stops before the last byte, the stored checksum.
  for (std::size_t i = 0; i + 1 < b.size(); i++) x ^= b[i];
  k.ChecksumOK = x == k.Checksum;
  // The 19 bytes are flag, type, ten of name, three words and checksum (1 + 1 + 10 + 6 + 1).
  if (k.Flag == 0 && b.size() == 19) {
    k.IsHeader = true;
    k.Type = b[1];
    k.Name = decodeSinclairName(b.subspan(2, 10));
    while (!k.Name.empty() && k.Name.back() == ' ') k.Name.pop_back();
    k.DataLength = word(b, 12);
    k.Param1 = word(b, 14);
    k.Param2 = word(b, 16);
  }
  return k;
}

std::vector<u8> headerBlock(u8 type, std::span<const u8> name, u16 dataLength, u16 param1, u16 param2) {
  std::vector<u8> out;
  putWord(out, 19);
  out.push_back(0);
  out.push_back(type);
  for (std::size_t i = 0; i < 10; i++) out.push_back(i < name.size() ? name[i] : u8{' '});
  putWord(out, dataLength);
  putWord(out, param1);
  putWord(out, param2);
  // Starting at 2 leaves the length word out of the checksum.
  putChecksum(out, 2);
  return out;
}

std::vector<u8> dataBlock(std::span<const u8> payload) {
  std::vector<u8> out;
  putWord(out, payload.size() + 2);
  out.push_back(0xFF);
  out.insert(out.end(), payload.begin(), payload.end());
  putChecksum(out, 2);
  return out;
}

std::vector<u8> EncodeProgram(std::string_view name, std::span<const u8> program, u16 line) {
  std::vector<u8> n = sinclairName(name);
  // The cut comes after conversion, so it counts tape bytes: a pound sign is two bytes of UTF-8
  // but one here.
  if (n.size() > 10) n.resize(10);
  const auto len = static_cast<u16>(program.size());
  std::vector<u8> out = headerBlock(0, n, len, line, len);
  const std::vector<u8> data = dataBlock(program);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

std::vector<u8> sinclairName(std::string_view text) {
  std::vector<u8> out;
  for (std::size_t i = 0; i < text.size();) {
    // Moves i by at least one byte even on bad input, so the loop ends.
    const long cp = nextCodePoint(text, i);
    if (cp >= 0x20 && cp <= 0x7E)
      out.push_back(static_cast<u8>(cp));
    else if (cp == 0xA3)
      out.push_back(0x60);
    else if (cp == 0xA9)
      out.push_back(0x7F);
    else
      out.push_back('*');
  }
  return out;
}

std::string decodeSinclairName(std::span<const u8> bytes) {
  std::string out;
  for (const u8 c : bytes) {
    if (c == 0x60)
      out += "\u00A3";
    else if (c == 0x7F)
      out += "\u00A9";
    else if (c < 0x20)
      out.push_back('?');
    else
      out.push_back(static_cast<char>(c));
  }
  return out;
}

}  // namespace tap
