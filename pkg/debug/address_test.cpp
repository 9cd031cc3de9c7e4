/*
 * Tests the parsers, the page splitter, the formatter and the symbol lookup, mostly with tables of
 * input and expected result. Errors are compared by their whole message, so rewording one breaks a
 * row here. Formatted addresses are parsed again, which holds writer and readers to one syntax.
 */
#include "pkg/debug/address.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pkg/debug/symbols.hpp"

namespace debug {
namespace {

// Folds value and error into one string, so that a row can expect either without a second column.
std::string text(const tarvo::Result<u16>& r) { return r ? fmt::format("{:04X}", *r) : r.error().Message(); }

TEST(ParseAddr, NotationsLimitsAndErrors) {
  // The rows near the limits belong together: #65535 is the last address, 10000 parses but is out
  // of range, FFFFFFFF is the largest number still read, and 100000000 is no number any more. A
  // bare prefix fails in the base it names.
  const std::pair<const char*, const char*> cases[] = {
      {" $C000 ", "C000"},
      {"8000", "8000"},
      {"0x8000", "8000"},
      {"0XbeEF", "BEEF"},
      {"#32768", "8000"},
      {"%101", "0005"},
      {"#65535", "FFFF"},
      {"$", "address \"$\": not a base-16 number"},
      {"0x", "address \"0x\": not a base-16 number"},
      {"#", "address \"#\": not a base-10 number"},
      {"%", "address \"%\": not a base-2 number"},
      {"", "address \"\": not a base-16 number"},
      {"10000", "address 0x10000 exceeds the 64K address space"},
      {"#65536", "address 0x10000 exceeds the 64K address space"},
      {"FFFFFFFF", "address 0xFFFFFFFF exceeds the 64K address space"},
      {"100000000", "address \"100000000\": not a base-16 number"},
      {"%2", "address \"%2\": not a base-2 number"},
      {"-1", "address \"-1\": not a base-16 number"},
      {"80 00", "address \"80 00\": not a base-16 number"},
      {"\t\"x\"", "address \"\\\"x\\\"\": not a base-16 number"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(text(ParseAddr(in)), want) << in;
}

TEST(SplitPage, PagesAndTheirErrors) {
  // A null error marks a row that must succeed; page and rest count only then.
  struct Case {
    const char* in;
    int page;
    const char* rest;
    const char* error;
  };
  // Without a prefix the page is hex, so 10:0 is page 16 but #10:0 is page 10. The blank in " 100"
  // stays in the rest, since SplitPage trims only the page.
  const Case cases[] = {
      {"5:C000", 5, "C000", nullptr},
      {"#10:0", 10, "0", nullptr},
      {"10:0", 16, "0", nullptr},
      {"$1A: 100", 0x1A, " 100", nullptr},
      {"0xdf:1FFF", 0xDF, "1FFF", nullptr},
      {"8000", -1, "8000", nullptr},
      {":8000", -1, ":8000", nullptr},
      {"x:100", 0, nullptr, "page \"x\": not a number (hex, or #ddd for decimal)"},
      {" %1 :0", 0, nullptr, "page \" %1 \": not a number (hex, or #ddd for decimal)"},
      {"10000:0", 0, nullptr, "page \"10000\": not a number (hex, or #ddd for decimal)"},
  };
  for (const Case& c : cases) {
    auto r = SplitPage(c.in);
    if (c.error) {
      ASSERT_FALSE(r.has_value()) << c.in;
      EXPECT_EQ(r.error().Message(), c.error);
      continue;
    }
    ASSERT_TRUE(r.has_value()) << c.in;
    EXPECT_EQ(r->Page, c.page) << c.in;
    EXPECT_EQ(r->Rest, c.rest) << c.in;
  }
  // The message quotes the digits after the prefix, which leaves nothing of "#"; "%1" is quoted
  // whole because its % is not split off.
  EXPECT_EQ(ParsePageNumber("#").error().Message(), "\"\" is not a page number (hex, or #ddd for decimal)");
  EXPECT_EQ(ParsePageNumber("%1").error().Message(), "\"%1\" is not a page number (hex, or #ddd for decimal)");
  EXPECT_EQ(ParsePageNumber(" FFFF ").value(), 0xFFFF);
}

TEST(FormatPagedAddr, ReadsBackThroughTheParsers) {
  const std::tuple<int, u16, const char*> cases[] = {
      {-1, 0x4000, "4000"},  {-1, 0x0000, "0000"},     {0xDF, 0x1FFF, "DF:1FFF"},
      {5, 0xC000, "5:C000"}, {0x1A, 0x100, "1A:0100"},
  };
  for (const auto& [page, addr, want] : cases) {
    const std::string s = FormatPagedAddr(page, addr);
    EXPECT_EQ(s, want);
    // Null symbols keep this a test of numbers: C000 starts with a letter and would be looked up
    // as a name first.
    auto back = ResolvePagedOperand(nullptr, s);
    ASSERT_TRUE(back.has_value()) << s;
    EXPECT_EQ(*back, std::pair(page, addr));
  }
  EXPECT_EQ(PageName("bank", 5), "bank 5");
  EXPECT_EQ(PageName("page", 0x1A), "page 1A");
}

TEST(ResolveOperand, SymbolsComeBeforeHexadecimal) {
  // The name ff is also valid hex, which shows the order: ff and FF give the symbol's 8123, while
  // $ff cannot start a name and gives 00FF.
  symfile::Table t = symfile::NewTable();
  t.Add(std::vector<symfile::Symbol>{{.Name = "ff", .Value = 0x8123, .Kind = symfile::Kind::Address},
                                     {.Name = "_start", .Value = 0x6000, .Kind = symfile::Kind::Address}});
  Symbols syms(std::move(t));
  syms.reindex();
  const std::pair<const char*, const char*> cases[] = {
      {"ff", "8123"},     {"FF", "8123"},   {"$ff", "00FF"},
      {"_start", "6000"}, {"beef", "BEEF"}, {"nothing", "address \"nothing\": not a base-16 number"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(text(ResolveOperand(&syms, in)), want) << in;
  EXPECT_EQ(text(ResolveOperand(nullptr, "ff")), "00FF");
  auto paged = ResolvePagedOperand(&syms, "3:_start");
  ASSERT_TRUE(paged.has_value());
  EXPECT_EQ(*paged, std::pair(3, u16{0x6000}));
}

}  // namespace
}  // namespace debug
