#include "app/cli/options.hpp"

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "app/cli/flagset.hpp"
#include "base/quote.hpp"
#include "base/readme_testing.hpp"
#include "pkg/settingsconfig/settings.hpp"

namespace tarvo {
namespace {

romBinFlags rb(std::string bin, std::string at = "", std::string fill = "zero", i64 bank = 0, std::string save = "") {
  return romBinFlags{std::move(bin), std::move(at), std::move(fill), bank, std::move(save)};
}

// Every option the README's "Using it" names (`-name...` in backticks) is one
// the program has, so that a newcomer who types it is not refused.
TEST(Options, EveryOptionTheREADMENamesIsOneTheProgramHas) {
  const std::string usingIt = ReadmeSection(TARVO_TESTDATA_DIR, "Using it");
  ASSERT_FALSE(usingIt.empty()) << "README.md has no \"Using it\" section";
  CommandLine o;
  FlagSet fs{"tarvo"};
  declareOptions(fs, &o);
  const std::string usage = fs.Usage();
  const std::regex option("`-([a-z][a-z0-9-]*)");
  std::set<std::string> named;
  for (auto it = std::sregex_iterator(usingIt.begin(), usingIt.end(), option); it != std::sregex_iterator(); ++it)
    named.insert((*it)[1]);
  EXPECT_GE(named.size(), 20u);
  for (const std::string& name : named) {
    const bool declared =
        usage.find("\n  -" + name + " ") != std::string::npos || usage.find("\n  -" + name + "\n") != std::string::npos;
    EXPECT_TRUE(declared) << "-" << name;
  }
}

// The help gives as the defaults of -theme and -scale what a run without them
// and without a settings file uses: the settings' built-in default, as Load
// gives it (the theme and zoom a fresh settings.json gets).
TEST(Options, TheHelpsThemeAndZoomAreWhatAFreshRunTakes) {
  CommandLine o;
  FlagSet fs{"tarvo"};
  declareOptions(fs, &o);
  const auto fresh =
      settingsconfig::Load("", settingsconfig::DefaultDocument, {"Dark", "Light", "Spectrum"},
                           {"Sinclair", "SinclairNarrow", "TomThumb", "Spleen", "Cozette", "Creep", "HaxorMedium"});
  ASSERT_TRUE(fresh) << fresh.error().Message();
  EXPECT_EQ(fresh->Settings.Theme, "Spectrum");
  EXPECT_EQ(fresh->Settings.DisplayScale, 3);
  const std::string usage = fs.Usage();
  EXPECT_NE(usage.find(fmt::format("the saved theme is used (default {})\n", Quote(fresh->Settings.Theme))),
            std::string::npos)
      << usage;
  EXPECT_NE(usage.find(fmt::format("the saved zoom is used (default {})\n", fresh->Settings.DisplayScale)),
            std::string::npos)
      << usage;
}

TEST(ROMBinFlags, CheckNamesTheOptionAtFault) {
  struct Case {
    romBinFlags f;
    std::string err;  // empty: passes
  };
  const Case cases[] = {
      {rb(""), ""},
      {rb("x.bin", "$3FF0", "rom", 1, "out.rom"), ""},
      {rb("x.bin"), ""},
      {rb("x.bin", "", "Zero"), "-rom-fill \"Zero\": it is zero or rom"},
      {rb("x.bin", "0x"), "-rom-at: \"0x\" is not an address (0x1234, $1234 or decimal)"},
      {rb("", "0x100"), "-rom-at needs -rom-bin, the file to build the ROM from"},
      {rb("", "", "rom"), "-rom-fill needs -rom-bin, the file to build the ROM from"},
      {rb("", "", ""), "-rom-fill needs -rom-bin, the file to build the ROM from"},
      {rb("", "", "zero", 2), "-rom-bank needs -rom-bin, the file to build the ROM from"},
      {rb("", "", "zero", 0, "o.rom"), "-rom-save needs -rom-bin, the file to build the ROM from"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    auto r = c.f.check();
    if (c.err.empty()) {
      EXPECT_TRUE(r.has_value());
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().Message(), c.err);
    }
  }
}

}  // namespace
}  // namespace tarvo
