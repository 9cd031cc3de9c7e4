#include "pkg/basic/basic.hpp"

#include <gtest/gtest.h>

#include "pkg/tap/tap.hpp"

namespace basic {
namespace {

using Bytes = std::vector<u8>;

// The stored form of one line: number (high byte first), length (low byte
// first), body.
Bytes line(int number, const Bytes& body) {
  Bytes out = {u8(number >> 8), u8(number & 0xFF), u8(body.size() & 0xFF), u8(body.size() >> 8)};
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// Text as bytes, for bodies.
Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes hidden(int v) { return {0x0E, 0x00, 0x00, u8(v & 0xFF), u8(v >> 8), 0x00}; }

TEST(Tokenise, Lines) {
  struct Case {
    std::string_view src;
    Bytes want;
  } cases[] = {
      {"10 PRINT \"HI\"", {0x00, 0x0A, 0x06, 0x00, 0xF5, 0x22, 0x48, 0x49, 0x22, 0x0D}},
      {"10 POKE 1000,0", line(10, cat({{0xF4}, text("1000"), hidden(1000), text(","), text("0"), hidden(0), {0x0D}}))},
      // After REM everything is plain text, the space after REM included.
      {"10 REM  tokens PRINT here", line(10, cat({{0xEA}, text("  tokens PRINT here"), {0x0D}}))},
      // Keywords in lower case; the name keeps its case.
      {"10 print a", line(10, {0xF5, 'a', 0x0D})},
      // PRINTER is a name; GOTO without its space is no GO TO (its TO alone
      // is a keyword); <> anywhere.
      {"10 PRINTER", line(10, cat({text(" PRINTER"), {0x0D}}))},
      {"10 GOTO", line(10, cat({text(" GO"), {0xCC, 0x0D}}))},
      {"10 IF a<>b", line(10, {0xFA, 'a', 0xC9, 'b', 0x0D})},
      {"10 GO TO 10", line(10, cat({{0xEC}, text("10"), hidden(10), {0x0D}}))},
      // Only runs of digits are numbers.
      {"10 PRINT 1.5", line(10, cat({{0xF5}, text("1"), hidden(1), text("."), text("5"), hidden(5), {0x0D}}))},
      {"10 LET a1=65535", line(10, cat({{0xF1}, text("a1"), hidden(1), text("=65535"), hidden(65535), {0x0D}}))},
      // Inside quotes nothing is a keyword; an unclosed string runs to the end.
      {"10 PRINT \"PRINT", line(10, cat({{0xF5}, text("\"PRINT"), {0x0D}}))},
      // The longest keyword wins: DEF FN before FN, INKEY$ whole.
      {"10 DEF FN f()=INKEY$", line(10, cat({{0xCE}, text("f()="), {0xA6, 0x0D}}))},
      // Leading spaces, CR LF, trailing blanks and blank lines.
      {"  5 CLS  \r\n\n \t \n7 RUN\t", cat({line(5, {0xFB, 0x0D}), line(7, {0xF7, 0x0D})})},
      // Lines keep the text's order.
      {"20 STOP\n10 NEW", cat({line(20, {0xE2, 0x0D}), line(10, {0xE6, 0x0D})})},
      {"\n \n\t\n", {}},
  };
  for (const Case& c : cases) {
    auto got = Tokenise(c.src);
    ASSERT_TRUE(got) << c.src << ": " << got.error().Message();
    EXPECT_EQ(*got, c.want) << c.src;
  }
}

TEST(Tokenise, Errors) {
  struct Case {
    std::string_view src, want;
  } cases[] = {
      {"PRINT 1", "line does not start with a line number: \"PRINT 1\""},
      {"10000 REM", "line number out of range (0-9999): 10000"},
      {"10 PRINT 70000", "numeric constant out of range (0-65535): 70000"},
      {"10 PRINT 99999999999999999999999", "numeric constant out of range (0-65535): 99999999999999999999999"},
      {"000000000000000000000012345 REM", "line number out of range (0-9999): 12345"},
      {"10 CLS\n\tx", "line does not start with a line number: \"\\tx\""},
  };
  for (const Case& c : cases) {
    auto got = Tokenise(c.src);
    ASSERT_FALSE(got) << c.src;
    EXPECT_EQ(got.error().Message(), c.want);
  }
}

TEST(Tokenise, CaseSensitiveOption) {
  const Option exact = [](config& c) { c.caseInsensitive = false; };
  auto got = Tokenise("10 print a", std::span(&exact, 1));
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, line(10, cat({text(" print a"), {0x0D}})));
}

TEST(TokenValues, LongestFirstThenByCode) {
  const std::vector<tokenEntry> v = buildTokenValues();
  ASSERT_EQ(v.size(), 93u);
  EXPECT_EQ(v.front().text, "RANDOMIZE");
  for (std::size_t i = 1; i < v.size(); i++) {
    const bool ordered = v[i - 1].text.size() > v[i].text.size() ||
                         (v[i - 1].text.size() == v[i].text.size() && v[i - 1].token < v[i].token);
    EXPECT_TRUE(ordered) << v[i - 1].text << " before " << v[i].text;
  }
  // Every code of the 128 set from 0xA3 to 0xFF once.
  std::vector<int> codes;
  for (const tokenEntry& e : v) codes.push_back(e.token);
  std::sort(codes.begin(), codes.end());
  for (int i = 0; i < 93; i++) EXPECT_EQ(codes[i], 0xA3 + i);
}

TEST(BasicTape, AutoStartsAtTheFirstLine) {
  auto image = BasicTape("p", "20 PRINT 1\n10 STOP");
  ASSERT_TRUE(image) << image.error().Message();
  auto d = tap::Decode(*image);
  ASSERT_EQ(d.blocks.size(), 2u);
  const tap::Block& h = d.blocks[0];
  ASSERT_TRUE(h.IsHeader);
  EXPECT_EQ(h.Type, 0);
  EXPECT_EQ(h.Name, "p");
  EXPECT_EQ(h.Param1, 20);  // auto-start line
  auto program = Tokenise("20 PRINT 1\n10 STOP");
  ASSERT_TRUE(program);
  EXPECT_EQ(h.DataLength, program->size());
  EXPECT_EQ(h.Param2, program->size());  // no variables
  EXPECT_EQ(d.blocks[1].Data, *program);
}

TEST(BasicTape, Errors) {
  struct Case {
    std::string_view src, want;
  } cases[] = {
      {"\n\n  \n", "no BASIC lines: each line must begin with a line number"},
      {"10 PRINT 70000", "numeric constant out of range (0-65535): 70000"},
  };
  for (const Case& c : cases) {
    auto got = BasicTape("p", c.src);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().Message(), c.want);
  }
  std::string huge = "10 REM " + std::string(70000, 'x');
  auto got = BasicTape("p", huge);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "BASIC program too long for a tape block: 70007 bytes (the most is 65535)");
}

}  // namespace
}  // namespace basic
