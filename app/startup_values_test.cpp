/*
 * Checks the switches, patterns, operand tokens, register flags and add icon that start-up
 * produces. The switch test builds its own sets through makePackageValues with a fake environment;
 * the others read the shared set from startupValues.
 */
#include "app/startup_values.hpp"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

TEST(StartupValues, EnvironmentSwitchesNeedANonEmptyValue) {
  struct Case {
    const char* audio;
    const char* window;
    bool audioOn, windowOn;
  };
  // The lookup is a plain function pointer, so the lambda below cannot capture; it reaches the
  // current row through this static.
  static const Case* current = nullptr;
  // The value's text is not interpreted: "0" switches on, while unset and empty both leave the
  // switch off.
  const Case cases[] = {
      {nullptr, nullptr, false, false},
      {"", "1", false, true},
      {"0", "", true, false},
  };
  for (const auto& c : cases) {
    current = &c;
    auto v = makePackageValues([](const char* name) -> const char* {
      if (std::string_view(name) == "TARVO_AUDIO_DEBUG") return current->audio;
      if (std::string_view(name) == "TARVO_WINDOW_DEBUG") return current->window;
      return nullptr;
    });
    EXPECT_EQ(v->audioDebug, c.audioOn);
    EXPECT_EQ(v->windowDebug, c.windowOn);
  }
}

TEST(StartupValues, PatternsMatchWhatTheirUsersExpect) {
  const packageValues& v = startupValues();
  struct Case {
    const RE2* re;
    std::string text;
    bool full;  // whole-text match for anchored patterns
    bool want;
  };
  // Near misses pin the limits: lower-case hex fails, a single space before the mnemonic fails
  // because two are required, and 41 characters are one too many for a card name.
  const Case cases[] = {
      {&v.launchNameRE, "Tarvo machine 12 (48k)", false, true},
      {&v.launchNameRE, "Old Tarvo machine 12 (48k)", false, false},
      {&v.disasmLineRE, " 8000  3E 01     LD A,1", true, true},
      {&v.disasmLineRE, " 8000  3e 01     LD A,1", true, false},
      {&v.disasmLineRE, " 8000  3E 01 LD A,1", true, false},
      {&v.dumpLineRE, " 4000  41 42 43 44 45 46 47 48  ABCDEFGH", true, true},
      {&v.releaseVersionRE, "0.51.1", true, true},
      {&v.releaseVersionRE, "0.51", true, false},
      {&v.cardNameRE, std::string(40, 'a'), true, true},
      {&v.cardNameRE, std::string(41, 'a'), true, false},
      {&v.cardNameRE, "my card", true, false},
      {&v.cardNameRE, "game_1.v2-final", true, true},
      {&v.ackEntryRE, "- **Zed** — the font", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // launchNameRE ends at the opening bracket, so a full match would fail on the "48k)" that
    // follows; its ^ still rejects "Old Tarvo".
    bool got = c.full ? RE2::FullMatch(c.text, *c.re) : RE2::PartialMatch(c.text, *c.re);
    EXPECT_EQ(got, c.want);
  }

  std::string name, rest;
  ASSERT_TRUE(RE2::FullMatch("- **Zed** — the font", v.ackEntryRE, &name, &rest));
  EXPECT_EQ(name, "Zed");
  EXPECT_EQ(rest, "the font");
}

TEST(StartupValues, OperandTokensAndRegisterNames) {
  const packageValues& v = startupValues();
  struct Case {
    std::string operand;
    std::vector<std::string> tokens;
  };
  const Case cases[] = {
      {"AF,AF'", {"AF", "AF'"}},
      {"af,af'", {"af", "af'"}},
      {"(IX+$1F),0FFh", {"IX", "$1F", "0FFh"}},
      {"HL,0x4000", {"HL", "0x4000"}},
  };
  // FindAndConsume fills tok from a capture group and the pattern has none, so one is wrapped
  // around it. The unanchored search skips brackets, commas and plus signs.
  const RE2 token("(" + v.operandTokenRE.pattern() + ")");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.operand);
    std::vector<std::string> got;
    re2::StringPiece in(c.operand);
    std::string tok;
    while (RE2::FindAndConsume(&in, token, &tok)) got.push_back(tok);
    EXPECT_EQ(got, c.tokens);
  }
  EXPECT_EQ(v.z80RegisterNames.size(), 29u);
  for (const char* reg : {"AF", "AF'", "IXH", "PO", "M"}) EXPECT_TRUE(v.z80RegisterNames.contains(reg)) << reg;
}

TEST(StartupValues, RasterSyncedRegisters) {
  const packageValues& v = startupValues();
  int flagged = 0;
  for (bool f : v.rasterSyncedRegs) flagged += f;
  // The ranges add up as 11 + 2 + 5 + 5 + 4 + 3 + 5 + 4 + 5 = 44; the registers below are range
  // ends, then direct neighbours outside.
  EXPECT_EQ(flagged, 44);
  for (int reg : {0x12, 0x1C, 0x2F, 0x33, 0x4C, 0x79}) EXPECT_TRUE(v.rasterSyncedRegs[reg]) << reg;
  for (int reg : {0x11, 0x1D, 0x34, 0x6D, 0x7A}) EXPECT_FALSE(v.rasterSyncedRegs[reg]) << reg;
}

TEST(StartupValues, AddIconParsesAtStart) {
  const packageValues& v = startupValues();
  EXPECT_FALSE(v.addIconErr.has_value());
  EXPECT_EQ(iconBounds(v.addIcon), (iconBox{0, 2, 16, 15}));
}

}  // namespace
}  // namespace tarvo
