/*
 * Checks how start-up turns the command line and the saved settings into an Escape mode, a
 * language and a row of machines. The first two are plain choices that return a value with a
 * warning. The machines take a fixed path: a StartPlan is made, runMachines lists a machine for
 * each place around one that already exists, and settleMulti then orders the deck and attaches the
 * boot files. The plan and the list count places from 0, while the deck numbers its machines from
 * 1.
 */
#include "app/program/startup.hpp"

#include <gtest/gtest.h>

#include "app/cli/deck_options.hpp"
#include "app/deck/deck_testing.hpp"

namespace tarvo {
namespace {

TEST(StartupChoices, EscapeAndLanguageFollowTheCommandLineOverTheSettings) {
  struct Case {
    // Only a name listed here makes the option's value count. In the first row escape is "off" but
    // not listed, so the saved "query" wins.
    std::vector<std::string> given;  // options given explicitly
    std::string escape, language;    // their values
    std::string savedEscape, savedLanguage;
    escapeMode wantEscape;
    // False means Spanish, which is also what an unknown language falls back to.
    bool wantPortuguese;
    bool escapeWarns, languageWarns;
  };
  // The rows pin the matching rules. On the command line " PT " is taken as Portuguese, but "ON"
  // is not taken for "on": it warns and gives off, even with "on" saved. The saved "Portuguese"
  // with a capital gives Spanish without a warning. An explicit empty escape still beats the saved
  // "on" and means off.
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
  // The table only tells whether a warning exists; here the whole texts are compared, with the
  // value quoted as it was typed.
  CommandLine o;
  o.escape = "ON";
  o.languageSwitch = "german";
  o.explicitOptions = {"escape", "language-switch"};
  EXPECT_EQ(chooseEscapeMode(o, {}).warning,
            "Warning: unknown -escape \"ON\"; Escape is off. Valid: off, close, query, on");
  EXPECT_EQ(chooseLanguage(o, {}).warning,
            "Warning: unknown -language-switch \"german\"; the switch stays at Spanish. Valid: spanish, portuguese");
}

// The plan of a -multi and -layout as the command-line checks make it.
StartPlan planOf(std::string_view multi, std::string_view layout) {
  StartPlan plan;
  // The second argument is the model for places that name none: an empty -multi gives one 48k.
  auto places = parseMulti(multi, "48k");
  // EXPECT and not ASSERT, since ASSERT returns without a value and cannot stand in a function
  // that returns one.
  EXPECT_TRUE(places);
  plan.places = *places;
  // An index into the models, from 0. For "48k,next" it is 1, so the first machine is made as a
  // Next although it stands second.
  plan.primary = primaryMachine(plan.places.models, plan.places.cards);
  plan.model = plan.places.models[plan.primary];
  plan.cards.cards = plan.places.cards;
  auto caption = parseLayout(layout);
  EXPECT_TRUE(caption);
  plan.layoutCaption = *caption;
  return plan;
}

// The machines in -multi order come from the deck; at the end of start-up
// the primary (the first machine made) stands at its place, machine 1 is in
// front, and the layout is asked for; a layout the machines are too few
// for is not taken, and the user is told so.
TEST(StartupMulti, MachinesSettleInMultiOrder) {
  struct Case {
    std::string multi, layout;
    std::vector<std::string> models;  // the deck's, by number, at the end
    // Equals plan.primary + 1, as the deck counts from 1.
    i64 firstAt;                      // the first machine made, by number
    deckLayout tiling;
    std::string unmet;  // what the user is told of a layout not taken
  };
  // The rows stand on both sides of the limits: grid is refused with two machines and taken with
  // three, and columns is refused with one. A refused layout leaves the tiling single.
  const Case cases[] = {
      {"48k,next", "Side", {"48k", "next"}, 2, deckLayout::columns, ""},
      {"48k,next",
       "grid",
       {"48k", "next"},
       2,
       deckLayout::single,
       "-layout grid needs at least 3 machines and this run has 2: one machine fills the window"},
      {"2:48k",
       "main-left",
       {"48k", "48k"},
       1,
       deckLayout::single,
       "-layout main-left needs at least 3 machines and this run has 2: one machine fills the window"},
      {"2:48k",
       "main-right",
       {"48k", "48k"},
       1,
       deckLayout::single,
       "-layout main-right needs at least 3 machines and this run has 2: one machine fills the window"},
      {"128k,48k,next,plus3", "main-left", {"128k", "48k", "next", "plus3"}, 3, deckLayout::mainLeft, ""},
      {"3:48k", "rows", {"48k", "48k", "48k"}, 1, deckLayout::rows, ""},
      {"3:48k", "grid", {"48k", "48k", "48k"}, 1, deckLayout::grid, ""},
      {"",
       "columns",
       {"48k"},
       1,
       deckLayout::single,
       "-layout columns needs at least 2 machines and this run has 1: one machine fills the window"},
      {"2:48k", "single", {"48k", "48k"}, 1, deckLayout::single, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.multi + " " + c.layout);
    const StartPlan plan = planOf(c.multi, c.layout);
    // The fixture's deck starts with just the primary, so runMachines has to make the others. The
    // pointer is taken while that machine is number 1, and its later place is then checked by
    // identity and not by model, which "3:48k" could not tell apart.
    test::DeckFixture f(plan.model);
    Tarvo* first = &f.at(1);
    auto listed = runMachines(f.deck.get(), *first, plan);
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), c.models.size());
    EXPECT_EQ((*listed)[plan.primary], first);
    int attached = 0;
    // No row has a Next besides the primary, so the callback must never run.
    settleMulti(*f.deck, plan, *listed, [&](Tarvo&, const NextBootFiles&) { attached++; });
    EXPECT_EQ(attached, 0);
    ASSERT_EQ(f.deck->machines.size(), c.models.size());
    for (size_t i = 0; i < c.models.size(); i++) {
      EXPECT_EQ(f.deck->machines[i]->model, c.models[i]) << i;
      EXPECT_EQ(f.deck->machineAt(i64(i) + 1), (*listed)[i]) << i;
    }
    EXPECT_EQ(f.deck->machineAt(c.firstAt), first);
    EXPECT_EQ(&f.deck->Front(), f.deck->machineAt(1));
    EXPECT_EQ(f.deck->tiling, c.tiling);
    EXPECT_EQ(layoutUnmet(plan), c.unmet);
  }
}

TEST(StartupMulti, SeveralMachinesNeedTheDeck) {
  test::DeckFixture f;
  const StartPlan two = planOf("2", "");
  // A null deck stands for a run without the menu bar: two machines are refused, while one needs
  // no deck and comes back as the whole list.
  auto refused = runMachines(nullptr, f.at(1), two);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "-multi needs the menu bar, which this run does not have");
  auto one = runMachines(nullptr, f.at(1), planOf("", ""));
  ASSERT_TRUE(one);
  EXPECT_EQ(*one, std::vector<Tarvo*>{&f.at(1)});
}

// Every Next but the primary is attached to the boot files with its own card.
TEST(StartupMulti, OtherNextsBootFromTheirOwnCards) {
  StartPlan plan;
  // Filled by hand, because planOf sets neither boot files nor resolved cards. The third place has
  // b.img here and /cards/b.img in plan.cards; the result must carry the latter.
  plan.places = {{"next", "48k", "next", "next"}, {"", "", "b.img", "c.img"}};
  plan.primary = 0;
  plan.model = "next";
  plan.cards = {{"", "", "/cards/b.img", "c.img"}, {"/boot", "/boot/boot.rom", "/boot/div.rom", "/boot/card.img"}};
  plan.layoutCaption = "One Machine";
  test::DeckFixture f(plan.model);
  auto listed = runMachines(f.deck.get(), f.at(1), plan);
  ASSERT_TRUE(listed);
  std::vector<std::pair<Tarvo*, std::string>> got;
  // Expected for places 2 and 3 only: place 0 is the primary and place 1 is a 48k. The folder and
  // the boot ROM are shared, but Card is the place's own and not /boot/card.img.
  settleMulti(*f.deck, plan, *listed, [&](Tarvo& t, const NextBootFiles& files) {
    EXPECT_EQ(files.Dir, "/boot");
    EXPECT_EQ(files.BootROM, "/boot/boot.rom");
    got.emplace_back(&t, files.Card);
  });
  const std::vector<std::pair<Tarvo*, std::string>> want = {{(*listed)[2], "/cards/b.img"}, {(*listed)[3], "c.img"}};
  EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace tarvo
