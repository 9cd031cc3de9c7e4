/*
 * Runs the option parser over tables of accepted and refused combinations, comparing the summary
 * or the error text in full, and pins the wording of two help texts. The expected strings spell
 * out the known values, so adding or reordering a mode means updating them here too.
 */
#include "app/machine/nonstandard.hpp"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

TEST(NonStandard, ValidConfigurationsAndSummaries) {
  struct Case {
    std::string_view master, graphics, storage, summary;
  };
  // The second row covers the master switch on its own, which is valid and gets the note in
  // brackets.
  const Case cases[] = {
      {"off", "", "", ""},
      {"on", "", "", "non-standard features: on (no sub-features engaged)"},
      {"on", "mode-timex-001-hicolour", "storage-tarvo-posix",
       "non-standard features: on, graphics=mode-timex-001-hicolour, storage=storage-tarvo-posix"},
      {"on", "mode-tarvo-01", "", "non-standard features: on, graphics=mode-tarvo-01"},
      {"on", "", "storage-tarvo-posix", "non-standard features: on, storage=storage-tarvo-posix"},
  };
  for (const auto& c : cases) {
    auto cfg = ParseNonStandardConfig(c.master, c.graphics, c.storage);
    // The streamed text is evaluated only on failure, so error() is called only when there is one.
    ASSERT_TRUE(cfg.has_value()) << c.master << " " << c.graphics << ": " << cfg.error().Message();
    EXPECT_EQ(cfg->Enabled, c.master == "on");
    EXPECT_EQ(cfg->Graphics, c.graphics);
    EXPECT_EQ(cfg->Summary(), c.summary);
  }
}

TEST(NonStandard, Errors) {
  struct Case {
    std::string_view master, graphics, storage, err;
  };
  // Rows with two faults fix the order of the checks: "mode-x" with "nope" must report graphics,
  // and so must "off" with both options set. The " on" row shows that blanks are not trimmed.
  const Case cases[] = {
      {"ON", "", "", R"(invalid -non-standard value "ON": must be "on" or "off")"},
      {" on", "", "", R"(invalid -non-standard value " on": must be "on" or "off")"},
      {"on", "mode-x", "nope",
       R"(invalid -ns-graphics value "mode-x": must be one of [mode-timex-001-hicolour mode-tarvo-01 mode-tarvo-02])"},
      {"on", "", "nope", R"(invalid -ns-storage value "nope": must be one of [storage-tarvo-posix])"},
      {"off", "mode-tarvo-01", "storage-tarvo-posix",
       R"(-ns-graphics requires -non-standard on (got -non-standard off, -ns-graphics="mode-tarvo-01"))"},
      {"off", "", "storage-tarvo-posix",
       R"(-ns-storage requires -non-standard on (got -non-standard off, -ns-storage="storage-tarvo-posix"))"},
  };
  for (const auto& c : cases) {
    auto cfg = ParseNonStandardConfig(c.master, c.graphics, c.storage);
    // ASSERT ends the test here, since the next line needs an error to read.
    ASSERT_FALSE(cfg.has_value()) << c.master;
    EXPECT_EQ(cfg.error().Message(), c.err);
  }
}

TEST(NonStandard, HelpTextsListTheValues) {
  EXPECT_EQ(NonStandardGraphicsHelp(),
            "Non-standard graphics mode (requires -non-standard on): mode-timex-001-hicolour, mode-tarvo-01, "
            "mode-tarvo-02");
  EXPECT_EQ(NonStandardStorageHelp(), "Non-standard storage backend (requires -non-standard on): storage-tarvo-posix");
}

}  // namespace
}  // namespace tarvo
