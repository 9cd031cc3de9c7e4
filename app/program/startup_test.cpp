#include "app/program/startup.hpp"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

TEST(StartupChoices, EscapeAndLanguageFollowTheCommandLineOverTheSettings) {
  struct Case {
    std::vector<std::string> given;  // options given explicitly
    std::string escape, language;    // their values
    std::string savedEscape, savedLanguage;
    escapeMode wantEscape;
    bool wantPortuguese;
    bool escapeWarns, languageWarns;
  };
  const Case cases[] = {
      {{}, "off", "", "query", "portuguese", kEscapeQuery, true, false, false},
      {{}, "on", "pt", "", "Portuguese", kEscapeOff, false, false, false},
      {{"escape", "language-switch"}, "close", " PT ", "on", "", kEscapeClose, true, false, false},
      {{"escape", "language-switch"}, "ON", "german", "on", "portuguese", kEscapeOff, false, true, true},
      {{"escape"}, "", "", "on", "", kEscapeOff, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.given) + c.escape + "|" + c.language);
    CommandLine o;
    o.escape = c.escape;
    o.languageSwitch = c.language;
    o.explicitOptions.insert(c.given.begin(), c.given.end());
    settingsconfig::Settings s;
    s.Escape = c.savedEscape;
    s.Microdigital = c.savedLanguage;
    const EscapeChoice e = chooseEscapeMode(o, s);
    EXPECT_EQ(e.mode, c.wantEscape);
    EXPECT_EQ(!e.warning.empty(), c.escapeWarns) << e.warning;
    const LanguageChoice l = chooseLanguage(o, s);
    EXPECT_EQ(l.portuguese, c.wantPortuguese);
    EXPECT_EQ(!l.warning.empty(), c.languageWarns) << l.warning;
  }
  CommandLine o;
  o.escape = "ON";
  o.languageSwitch = "german";
  o.explicitOptions = {"escape", "language-switch"};
  EXPECT_EQ(chooseEscapeMode(o, {}).warning,
            "Warning: unknown -escape \"ON\"; Escape is off. Valid: off, close, query, on");
  EXPECT_EQ(chooseLanguage(o, {}).warning,
            "Warning: unknown -language-switch \"german\"; the switch stays at Spanish. Valid: spanish, portuguese");
}

}  // namespace
}  // namespace tarvo
