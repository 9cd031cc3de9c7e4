/*
 * Pins down the results and the exact error texts of the multi-machine option parsers and of the
 * card search. The parsers run through tables of cases, with the input text as the trace label
 * where there is one. The card tests use a fixture that builds a small folder of fake card files
 * and swaps the boot file search and the card check for lambdas, so no real Next firmware is
 * needed. Since whole messages are compared, a change of wording in the parsers has to be made
 * here too.
 */
#include "app/cli/deck_options.hpp"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "base/result_testing.hpp"
#include "base/temp_dir_testing.hpp"

namespace tarvo {
namespace {

namespace fs = std::filesystem;

using strings = std::vector<std::string>;

// Covers the accepted spellings. The model column is the -model value, which matters only when the
// text names no model: "3:48k" with next gives three 48k machines, while "3" with plus3 gives
// three plus3.
TEST(ParseMulti, PlacesModelsAndCards) {
  struct Case {
    std::string text, model;
    strings models, cards;
  };
  // The rows with a card also show that spaces around it are dropped, that either separator works,
  // and that a colon inside a Windows path is not taken for a count. The last row sits exactly on
  // the limit of 32.
  const Case cases[] = {
      {"", "128k", {"128k"}, {""}},
      {"  ", "48k", {"48k"}, {""}},
      {"3:48k", "next", {"48k", "48k", "48k"}, {"", "", ""}},
      {"3,48k", "next", {"48k", "48k", "48k"}, {"", "", ""}},
      {"3", "plus3", {"plus3", "plus3", "plus3"}, {"", "", ""}},
      {"2:", "128k", {"128k", "128k"}, {"", ""}},
      {"4:48k,48k,128k,next", "48k", {"48k", "48k", "128k", "next"}, {"", "", "", ""}},
      {"48k, 128K", "next", {"48k", "128k"}, {"", ""}},
      {"next,next/card-01", "48k", {"next", "next"}, {"", "card-01"}},
      {" NEXT/ card-01 ", "48k", {"next"}, {"card-01"}},
      {"1:next=cards/a.img", "48k", {"next"}, {"cards/a.img"}},
      {"next/C:\\cards\\a.img,48k", "48k", {"next", "48k"}, {"C:\\cards\\a.img", ""}},
      {"3:next/card-01,next/card-02,next/card-03", "48k", {"next", "next", "next"}, {"card-01", "card-02", "card-03"}},
      {"32:ts2068", "48k", strings(32, "ts2068"), strings(32, "")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = parseMulti(c.text, c.model);
    // An ASSERT is used because the lines after it read the value, which does not exist when
    // parsing failed.
    ASSERT_TRUE(r.has_value()) << r.error().Message();
    EXPECT_EQ(r->models, c.models);
    EXPECT_EQ(r->cards, c.cards);
  }
}

// The unknown model message lists the ids in the order of the model table, so adding or moving a
// model there changes the expected text here.
TEST(ParseMulti, Errors) {
  struct Case {
    std::string text, model, err;
  };
  // In "48k,next= " the trailing space is gone from the quoted text, since the parser trims before
  // it quotes. The row "2" fails only because its -model value is next: two Nexts would then have
  // no card.
  const Case cases[] = {
      {"48k,,128k", "48k", "-multi \"48k,,128k\": an empty place in the list"},
      {"48k,3", "48k", "-multi \"48k,3\": a count belongs at the start, once"},
      {"2:3", "48k", "-multi \"2:3\": a count belongs at the start, once"},
      {"2,3", "48k", "-multi \"2,3\": a count belongs at the start, once"},
      {"next/", "48k", "-multi \"next/\": \"next/\" names no card after the model"},
      {"48k,next= ", "48k", "-multi \"48k,next=\": \"next=\" names no card after the model"},
      {"48k,Spectrum", "48k",
       "-multi \"48k,Spectrum\": no such model \"spectrum\" (models: 48k, 128k, plus2, plus2a, plus3, spanish48k, "
       "spanish128k, spanishplus2, spanishplus3, ts2068, next)"},
      {"plus3/card.img", "48k", "-multi \"plus3/card.img\": \"plus3/card.img\": only a Next boots from an SD card"},
      {"0:48k", "48k", "-multi \"0:48k\": the count must be at least 1"},
      {"-1:48k", "48k", "-multi \"-1:48k\": the count must be at least 1"},
      {"2:next/card-01", "48k",
       "-multi \"2:next/card-01\": 2 machines cannot share the card card-01; name one for each"},
      {"2:48k,128k,next", "48k", "-multi \"2:48k,128k,next\": 2 machines asked for and 3 models named"},
      {"1:48k,128k", "48k", "-multi \"1:48k,128k\": 1 machine asked for and 2 models named"},
      {"33:48k", "48k", "-multi \"33:48k\": 33 machines; the most is 32"},
      {"9999999999:48k", "48k", "-multi \"9999999999:48k\": 9999999999 machines; the most is 32"},
      {"2", "next",
       "-multi \"2\": 2 Nexts with no card named; two cannot boot from the same SD card, so name one for each but "
       "one at most: next/card-01,next/card-02"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = parseMulti(c.text, c.model);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Message(), c.err);
  }
}

// The list has no count, so it slips past the limit on counts and must be stopped by the check on
// the finished list.
TEST(ParseMulti, MoreThan32PlacesListed) {
  std::string text = "48k";
  // The loop starts at 1 because the text already holds one place; 32 more make 33, one over the
  // limit.
  for (int i = 1; i < 33; ++i) text += ",48k";
  auto r = parseMulti(text, "48k");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "-multi \"" + text + "\": 33 machines; the most is 32");
}

// In the third row the Next at place 0 has a card, so the later one without a card wins and the
// answer is 2. The last row has no Next and falls back to 0.
TEST(PrimaryMachine, PrefersTheNextWithoutCard) {
  struct Case {
    strings models, cards;
    std::size_t want;
  };
  const Case cases[] = {
      {{"48k"}, {""}, 0},
      {{"48k", "next"}, {"", "card-01"}, 1},
      {{"next", "48k", "next"}, {"c1", "", ""}, 2},
      {{"next", "next"}, {"", "card-01"}, 0},
      {{"48k", "128k"}, {"", ""}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(primaryMachine(c.models, c.cards), c.want);
}

TEST(ParseListen, PortsPerMachine) {
  // A row expects either ports or an error: err stays empty where want counts, and want stays
  // empty where err does.
  struct Case {
    std::string text;
    std::size_t n;
    std::vector<int> want;
    std::string err;
  };
  // The two rows at 65534 and 65535 stand on either side of the limit for a run of two. In
  // "1,2,1,2" the third entry is the first repeat, so port 1 is the one reported. "80," shows that
  // a trailing comma makes an empty second place.
  const Case cases[] = {
      {"", 3, {}, ""},
      {"5000", 1, {5000}, ""},
      {" 16384 ", 3, {16384, 16385, 16386}, ""},
      {"5000, 6000", 2, {5000, 6000}, ""},
      {"65534", 2, {65534, 65535}, ""},
      {"65535", 2, {}, "-listen \"65535\": 2 machines from port 65535 run past 65535"},
      {"5000,5000", 2, {}, "-listen \"5000,5000\": port 5000 is given twice"},
      {"1,2,1,2", 4, {}, "-listen \"1,2,1,2\": port 1 is given twice"},
      {"5000,6000", 3, {}, "-listen \"5000,6000\": 2 ports for 3 machines; give one port, or one for each"},
      {"5000,6000", 1, {}, "-listen \"5000,6000\": 2 ports for 1 machine; give one port, or one for each"},
      {"0", 1, {}, "-listen \"0\": \"0\" is not a port number (1 to 65535)"},
      {"65536", 1, {}, "-listen \"65536\": \"65536\" is not a port number (1 to 65535)"},
      {"80, http", 2, {}, "-listen \"80, http\": \"http\" is not a port number (1 to 65535)"},
      {"80,", 2, {}, "-listen \"80,\": \"\" is not a port number (1 to 65535)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = parseListen(c.text, c.n);
    tarvo::test::ExpectResult(r, c.want, c.err);
  }
}

// The last row keeps the outer spaces in the quoted text, because this parser quotes its input
// untrimmed, unlike -multi and -listen.
TEST(ParseAutorun, FilesPerMachine) {
  struct Case {
    std::string text;
    std::size_t n;
    strings want;
    std::string err;
  };
  // ",prog.bas," stands for three places, the outer two empty, so only the second machine gets a
  // program.
  const Case cases[] = {
      {" ", 2, {"", ""}, ""},
      {" prog.bas ", 3, {"prog.bas", "prog.bas", "prog.bas"}, ""},
      {",prog.bas,", 3, {"", "prog.bas", ""}, ""},
      {"a.bas, b.bas", 2, {"a.bas", "b.bas"}, ""},
      {"a.bas,b.bas",
       3,
       {},
       "-autorun \"a.bas,b.bas\": 2 files for 3 machines; give one file, or one place for each machine"},
      {" a,b ", 1, {}, "-autorun \" a,b \": 2 files for 1 machine; give one file, or one place for each machine"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = parseAutorun(c.text, c.n);
    tarvo::test::ExpectResult(r, c.want, c.err);
  }
}

// Both words of a shared caption are tried, in mixed case and with spaces. The failing row shows
// that the message quotes the word after trimming and lowering: " ZigZag " comes back as "zigzag".
TEST(ParseLayout, WordsAndCaptions) {
  struct Case {
    std::string text, want, err;
  };
  const Case cases[] = {
      {"", "One Machine", ""},
      {" Side ", "Side by Side", ""},
      {"columns", "Side by Side", ""},
      {"STACKED", "Stacked", ""},
      {"rows", "Stacked", ""},
      {"grid", "Grid", ""},
      {"single", "One Machine", ""},
      {"main-right", "Stack Left, Main Right", ""},
      {"Main-Left", "Main Left, Stack Right", ""},
      {" ZigZag ", "", "-layout \"zigzag\": want single, columns, rows, grid, main-left or main-right"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = parseLayout(c.text);
    tarvo::test::ExpectResult(r, c.want, c.err);
  }
}

// A folder of boot files with a standard card and three more card images.
class NextCards : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = tmp_.Path();
    fs::create_directories(dir_ / "boot");
    // The names differ on purpose: card-02 has no ending, so it is found without adding one, and
    // bad.img lies outside the boot folder, so it must be named by its full path. The contents do
    // not matter, as the check below goes by name.
    for (const char* name : {"boot/next-card.img", "boot/card-01.img", "boot/card-02", "bad.img"})
      std::ofstream(dir_ / name) << "card";
    // A directory with a card's ending, to prove that the search wants a file and not just an
    // existing name.
    fs::create_directories(dir_ / "boot/folder.img");
    // The lambda captures the fixture, so copies of checks_ also depend on it and must not outlive
    // the test.
    checks_.locate = [this](std::string_view) {
      NextBootFiles f{boot(), boot() + "/nextboot.rom", boot() + "/enNxtmmc.rom", boot() + "/next-card.img"};
      return std::tuple<NextBootFiles, bool, std::string>{f, true, ""};
    };
    // Stands in for the real check: a path ending in "bad.img" fails with a fixed reason and other
    // paths pass.
    checks_.verify = [](const std::string& path) -> Result<void> {
      if (path.ends_with("bad.img")) return Failf("the card has no TBBLUE.FW, the firmware");
      return {};
    };
  }
  std::string boot() const { return (dir_ / "boot").string(); }

  tarvo::test::TempDir tmp_{"cards"};
  fs::path dir_;
  NextCardChecks checks_;
};

// The first two names are found in the boot folder, with and without the added ending. This relies
// on the working directory holding no files called card-01 or card-02, since that is searched
// first.
TEST_F(NextCards, FindCardFileTriesFourNames) {
  EXPECT_EQ(findCardFile("card-01", boot()).value(), boot() + "/card-01.img");
  EXPECT_EQ(findCardFile("card-02", boot()).value(), boot() + "/card-02");
  // The name is a full path without its ending, so the second try finds it and the boot folder
  // plays no part.
  EXPECT_EQ(findCardFile((dir_ / "bad").string(), boot()).value(), (dir_ / "bad.img").string());
  // The directory folder.img is the fourth try. It is passed over, and the message then lists the
  // four paths in the order they were tried.
  auto missing = findCardFile("folder", boot());
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().Message(),
            fmt::format("no SD card \"folder\" (looked for folder, folder.img, {0}/folder, {0}/folder.img)", boot()));
}

TEST_F(NextCards, ResolvesOneCardPerMachine) {
  auto r = nextCardsOf({"next", "next", "48k"}, {"", "card-01", ""}, "", checks_);
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  // Places that name no card stay empty in the result, so it still lines up with the machines.
  EXPECT_EQ(r->cards, (strings{"", boot() + "/card-01.img", ""}));
  EXPECT_EQ(r->files.Card, boot() + "/next-card.img");

  // The callbacks are empty here, and calling an empty std::function throws. The test therefore
  // passes only if a run without named cards returns before using them.
  auto none = nextCardsOf({"next"}, {""}, "", NextCardChecks{});
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(none->cards, strings{""});
  EXPECT_EQ(none->files.Dir, "");
}

// The first row reaches the reserved card by its short name. The second gives machines 1 and 3 the
// same file, once by short name and once by full path, which only a comparison of resolved paths
// can catch. Machine numbers in the messages count from 1.
TEST_F(NextCards, Errors) {
  struct Case {
    strings models, cards;
    std::string err;
  };
  const std::string b = boot();
  const Case cases[] = {
      {{"next", "next"},
       {"", "next-card"},
       fmt::format("machine 2: {}/next-card.img is the card the Next with no card named boots from; two machines "
                   "cannot have one card",
                   b)},
      {{"next", "next", "next"},
       {"card-01", "card-02", b + "/card-01.img"},
       fmt::format("machine 3: {}/card-01.img is machine 1's card; two machines cannot have one card", b)},
      {{"next"},
       {"card-09"},
       fmt::format("machine 1: no SD card \"card-09\" (looked for card-09, card-09.img, {0}/card-09, {0}/card-09.img)",
                   b)},
      {{"48k", "next"},
       {"", (dir_ / "bad.img").string()},
       fmt::format("machine 2: {}/bad.img is not a card a Next can boot from: the card has no TBBLUE.FW, the "
                   "firmware",
                   dir_.string())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    auto r = nextCardsOf(c.models, c.cards, "", checks_);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Message(), c.err);
  }
  // With both Nexts naming cards, the standard card is free for either.
  auto free = nextCardsOf({"next", "next"}, {"next-card", "card-01"}, "", checks_);
  ASSERT_TRUE(free.has_value()) << free.error().Message();

  // Copies the fixture's checks and replaces locate alone, so the failure can come only from the
  // missing boot files.
  NextCardChecks missing = checks_;
  missing.locate = [](std::string_view) {
    return std::tuple<NextBootFiles, bool, std::string>{{}, false, "next: next-card.img is missing"};
  };
  auto r = nextCardsOf({"next"}, {"card-01"}, "", missing);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(),
            "-multi names SD cards, but the Next's boot files are not in place (next: next-card.img is missing); "
            "start a Next on its own once, or run with -next-firmware setup, and they are fetched");
}

}  // namespace
}  // namespace tarvo
