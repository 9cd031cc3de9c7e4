/*
 * Judges NEX files and pictures of the Next's screen, and builds the BASIC file that starts a
 * program, all from the arguments alone. The NEX runner checks a file with nexVersionOK, names it
 * with nexCardName, and steers through the menus by what classifyNextScreen sees. When the menus
 * fail it boots a card on which the file from nexAutoexec loads the program.
 */
#include "app/next/boot/nex.hpp"

#include <algorithm>
#include <map>
#include <tuple>

namespace tarvo {

namespace {

constexpr size_t kMinNEX = 512;
constexpr size_t kMaxCardName = 40;

bool nameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-';
}

bool startsWith(std::span<const u8> data, std::string_view text) {
  return data.size() >= text.size() &&
         std::equal(text.begin(), text.end(), data.begin(), [](char a, u8 b) { return u8(a) == b; });
}

}  // namespace

// The general test comes first, since a version 1.3 file begins with "Next" too.
Result<void> nexVersionOK(std::span<const u8> data, std::string_view label) {
  if (data.size() < kMinNEX || !startsWith(data, "Next")) return Failf("{}: it is not a NEX file", label);
  if (startsWith(data, "NextV1.3"))
    return Failf("{}: it is a version 1.3 NEX, which NextZXOS's .nexload does not load", label);
  return {};
}

// The name ends up unquoted in a .nexload command, so a label with a space, or one of 41
// characters, becomes "run.nex".
std::string nexCardName(std::string_view label) {
  if (label.empty() || label.size() > kMaxCardName || !std::all_of(label.begin(), label.end(), nameChar))
    return "run.nex";
  return std::string(label);
}

int classifyNextScreen(const RGBAImage* picture) {
  if (!picture || picture->width < 256 || picture->height < 192) return kScreenOther;
  const RGBAImage& p = *picture;
  if (p.pixels.size() < size_t(p.width) * size_t(p.height) * 4) return kScreenOther;
  auto rgb = [&](int x, int y) {
    const u8* q = &p.pixels[(size_t(y) * size_t(p.width) + size_t(x)) * 4];
    return u32(q[0]) << 16 | u32(q[1]) << 8 | q[2];
  };
  // The background: the most frequent colour on every second row and column.
  std::map<u32, int> counts;
  for (int y = 0; y < p.height; y += 2)
    for (int x = 0; x < p.width; x += 2) counts[rgb(x, y)]++;
  u32 bg = 0;
  // Starting at -1 lets the first colour win at once. The map runs in rising order and the
  // comparison is strict, so a tie goes to the lowest colour value.
  int most = -1;
  for (const auto& [c, n] : counts)
    if (n > most) std::tie(bg, most) = std::tie(c, n);
  struct Row {
    int first = -1, last = -1, count = 0;
  };
  std::vector<Row> rows(size_t(p.height));
  for (int y = 0; y < p.height; y++) {
    Row& r = rows[size_t(y)];
    for (int x = 0; x < p.width; x++) {
      if (rgb(x, y) == bg) continue;
      if (r.first < 0) r.first = x;
      r.last = x;
      r.count++;
    }
  }
  int top = -1;
  // Three or fewer stray pixels do not make a row the top of the box.
  for (int y = 0; y < p.height && top < 0; y++)
    if (rows[size_t(y)].count > 3) top = y;
  if (top < 0 || top > p.height / 2) return kScreenOther;
  int width = 0;
  for (int y = top; y <= top + 47 && y < p.height; y++) {
    const Row& r = rows[size_t(y)];
    // Measured from the first to the last differing pixel, gaps included, and the widest of the 48
    // rows counts.
    if (r.count > 0) width = std::max(width, r.last - r.first + 1);
  }
  if (width >= 200) return kScreenBrowser;
  // Widths of 100 to 170 pass as the menu; 171 to 199 is neither menu nor Browser.
  if (width < 100 || width > 170) return kScreenOther;
  int differing = 0;
  // These 16 rows are nearly bare on the menu's first page: 64 pixels is an average of four a row.
  for (int y = top + 88; y <= top + 103 && y < p.height; y++) differing += rows[size_t(y)].count;
  return differing <= 64 ? kScreenMenuFirst : kScreenMenuOther;
}

std::vector<u8> nexAutoexec(std::string_view name) {
  std::vector<u8> line{0x00, 0x0A, 0, 0};
  const std::string text = ".nexload " + std::string(name) + "\r";
  line.insert(line.end(), text.begin(), text.end());
  const size_t textLen = line.size() - 4;
  line[2] = u8(textLen & 0xFF);
  line[3] = u8(textLen >> 8);
  const size_t prog = line.size();
  const size_t total = 128 + prog;
  // The 128-byte header, then the program after it.
  std::vector<u8> out(total, 0);
  const std::string_view magic = "PLUS3DOS";
  std::copy(magic.begin(), magic.end(), out.begin());
  out[8] = 0x1A;
  out[9] = 1;
  out[10] = 0;
  for (int i = 0; i < 4; i++) out[size_t(11 + i)] = u8(total >> (8 * i));
  out[15] = 0;
  out[16] = u8(prog & 0xFF);
  out[17] = u8(prog >> 8);
  out[18] = 10;
  out[19] = 0;
  out[20] = u8(prog & 0xFF);
  out[21] = u8(prog >> 8);
  // The checksum covers the 127 bytes before it, so it must come after all other header fields are
  // set.
  u32 sum = 0;
  for (size_t i = 0; i < 127; i++) sum += out[i];
  out[127] = u8(sum);
  std::copy(line.begin(), line.end(), out.begin() + 128);
  return out;
}

}  // namespace tarvo
