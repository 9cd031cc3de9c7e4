// The program's texts against its faces: every character beyond ASCII that a
// string of the program's sources holds has a glyph in each of the seven
// faces, so that no text of a window, menu or console is drawn with the box
// of a missing glyph, whichever face the user chose.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pkg/fonts/fonts.hpp"

namespace layout {
namespace {

namespace fs = std::filesystem;

// A character of a string literal, and where it stands.
struct textChar {
  char32_t cp = 0;
  int line = 0;
};

// Appends cp's UTF-8 form (escapes of code points in the source).
void appendUTF8(std::string& s, char32_t cp) {
  if (cp < 0x80) {
    s += char(cp);
  } else if (cp < 0x800) {
    s += char(0xC0 | (cp >> 6)), s += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += char(0xE0 | (cp >> 12)), s += char(0x80 | ((cp >> 6) & 0x3F)), s += char(0x80 | (cp & 0x3F));
  } else {
    s += char(0xF0 | (cp >> 18)), s += char(0x80 | ((cp >> 12) & 0x3F));
    s += char(0x80 | ((cp >> 6) & 0x3F)), s += char(0x80 | (cp & 0x3F));
  }
}

// The characters beyond ASCII in the string literals of a C++ source text
// (comments and character literals left out), escapes decoded.
std::vector<textChar> literalChars(std::string_view src) {
  std::vector<textChar> out;
  int line = 1;
  // The bytes of one literal, its escapes turned into UTF-8 (\x and octal
  // escapes give their byte), then read as UTF-8.
  const auto take = [&](const std::string& bytes, int at) {
    for (std::size_t i = 0; i < bytes.size();) {
      const auto b = static_cast<unsigned char>(bytes[i]);
      const int n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
      char32_t cp = n == 1 ? b : b & (0x7F >> n);
      for (int k = 1; k < n && i + std::size_t(k) < bytes.size(); k++)
        cp = (cp << 6) | (static_cast<unsigned char>(bytes[i + std::size_t(k)]) & 0x3F);
      if (cp >= 0x80) out.push_back({cp, at});
      i += std::size_t(n);
    }
  };
  for (std::size_t i = 0; i < src.size();) {
    const char c = src[i];
    if (c == '\n') {
      line++, i++;
    } else if (src.substr(i, 2) == "//") {
      i = std::min(src.find('\n', i), src.size());
    } else if (src.substr(i, 2) == "/*") {
      const std::size_t end = std::min(src.find("*/", i + 2), src.size());
      line += int(std::count(src.begin() + long(i), src.begin() + long(end), '\n'));
      i = std::min(end + 2, src.size());
    } else if (c == 'R' && src.substr(i + 1, 1) == "\"" &&
               (i == 0 || !std::isalnum(static_cast<unsigned char>(src[i - 1])) || src[i - 1] == '8')) {
      const std::size_t open = src.find('(', i + 2);
      const std::string close = ")" + std::string(src.substr(i + 2, open - i - 2)) + "\"";
      const std::size_t end = std::min(src.find(close, open), src.size());
      take(std::string(src.substr(open + 1, end - open - 1)), line);
      line += int(std::count(src.begin() + long(i), src.begin() + long(end), '\n'));
      i = std::min(end + close.size(), src.size());
    } else if (c == '\'' && i > 0 && std::isxdigit(static_cast<unsigned char>(src[i - 1]))) {
      i++;  // a digit separator (1'000)
    } else if (c == '"' || c == '\'') {
      const int at = line;
      std::string bytes;
      for (i++; i < src.size() && src[i] != c && src[i] != '\n';) {
        if (src[i] != '\\' || i + 1 >= src.size()) {
          bytes += src[i++];
          continue;
        }
        const char e = src[i + 1];
        if (e == 'u' || e == 'U') {
          const std::size_t n = e == 'u' ? 4 : 8;
          const std::string hex(src.substr(i + 2, n));
          if (hex.size() == n &&
              std::ranges::all_of(hex, [](char h) { return std::isxdigit(static_cast<unsigned char>(h)); }))
            appendUTF8(bytes, char32_t(std::stoul(hex, nullptr, 16)));
          i += 2 + n;
        } else if (e == 'x') {
          std::size_t n = 0;
          while (n < 2 && std::isxdigit(static_cast<unsigned char>(src[i + 2 + n]))) n++;
          if (n > 0) bytes += char(std::stoul(std::string(src.substr(i + 2, n)), nullptr, 16));
          i += 2 + n;
        } else {
          i += 2;  // a plain escape: ASCII
        }
      }
      i++;
      if (c == '"') take(bytes, at);
    } else {
      i++;
    }
  }
  return out;
}

TEST(ProgramTexts, TheScanFindsTheCharactersOfStringsOnly) {
  const std::string src =
      "// a comment — with a dash\n"
      "/* and … one\n more */ auto a = \"x \\u2014 y\";\n"
      "auto b = u8\"caf\xC3\xA9\", c = R\"(\xE2\x80\xA6 raw\n text)\";\n"
      "char32_t d = U'\\u2026'; auto e = 1'000 + \"\\xC2\\xA3\";\n";
  const std::vector<textChar> got = literalChars(src);
  ASSERT_EQ(got.size(), 4u);
  const textChar want[] = {{0x2014, 3}, {0xE9, 4}, {0x2026, 4}, {0xA3, 6}};
  for (std::size_t i = 0; i < got.size(); i++) {
    EXPECT_EQ(got[i].cp, want[i].cp) << i;
    EXPECT_EQ(got[i].line, want[i].line) << i;
  }
}

// Sources whose strings are never drawn with a face: terminal output, and a
// table that turns typographic characters into ASCII before drawing.
constexpr std::string_view kNotDrawn[] = {"app/snapshot/debug_snapshot.cpp", "app/bar/acknowledgements.cpp"};

TEST(ProgramTexts, EveryFaceDrawsEveryCharacterOfTheProgramsStrings) {
  const fs::path root = TARVO_SOURCE_DIR;
  struct use {
    char32_t cp;
    std::string where;
  };
  std::vector<use> uses;
  for (const char* top : {"app", "assets", "base", "canvas", "cmd", "gfx", "kovui", "pkg", "validation", "z80"}) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root / top, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      const fs::path& p = it->path();
      const std::string name = p.filename().string(), rel = fs::relative(p, root).generic_string();
      if (p.extension() != ".cpp" && p.extension() != ".hpp") continue;
      if (name.ends_with("_test.cpp") || name.ends_with("_bench.cpp") || name.ends_with("_testing.hpp") ||
          name.ends_with("_test.hpp"))
        continue;
      if (std::ranges::find(kNotDrawn, rel) != std::end(kNotDrawn)) continue;
      std::ifstream in(p, std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      for (const textChar& t : literalChars(text.str())) uses.push_back({t.cp, fmt::format("{}:{}", rel, t.line)});
    }
    ASSERT_FALSE(ec) << top << ": " << ec.message();
  }
  // The program's texts do hold such characters (the console's dashes, the
  // pound sign of tape names): the scan reached them.
  ASSERT_FALSE(uses.empty());
  for (std::string_view name : fonts::All) {
    auto face = fonts::Load(name);
    ASSERT_TRUE(face) << face.error().Message();
    for (const use& u : uses) {
      const auto [img, found] = face->GlyphImage(u32(u.cp), {255, 255, 255, 255});
      bool ink = false;
      for (std::size_t i = 3; i < img.Pix.size(); i += 4) ink = ink || img.Pix[i] != 0;
      // A space draws nothing of its own.
      const bool space = u.cp == 0xA0 || (u.cp >= 0x2000 && u.cp <= 0x200A);
      EXPECT_TRUE(found && (ink || space))
          << name << " has no glyph for U+" << fmt::format("{:04X}", u32(u.cp)) << " of " << u.where;
    }
  }
}

}  // namespace
}  // namespace layout
