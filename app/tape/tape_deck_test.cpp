/*
 * Tests the tape deck from its clock up to its drawing geometry, with a silent audio backend. The
 * deck tests set the player's state by hand, let the deck update for a number of fixed frames and
 * read the resulting view; no test runs the machine, so the tape moves only where a test or the
 * deck moves it. The layout tests call the geometry functions with fixed areas and compare exact
 * rectangles. The morph tests feed such layouts to a stepper that keeps its state between calls,
 * so the order of their steps matters.
 */
#include "app/tape/tape_deck.hpp"

#include <memory>
#include <numeric>
#include <set>

#include <gtest/gtest.h>

#include "app/tape/tape_deck_layout.hpp"
#include "base/temp_dir_testing.hpp"
#include "pkg/tap/tap.hpp"

namespace tarvo {
namespace {

// A pulse of this length moves the deck's clock by exactly one second, so in most tests a pulse
// index is also a time in seconds.
constexpr int kSecond = 3'500'000;
constexpr double kFrame = 1.0 / 64;  // exact in binary, so timers land on whole frames

// The order of the members matters: tape refers into the machine that m owns, so m has to be
// initialised first. The picker lambda holds this, so a Deck must stay where it was built.
struct Deck {
  std::unique_ptr<Tarvo> m = NewTarvo(kAudioBackendSilent);
  TapePlayer& tape = InstallTape(*m);
  tapeDeck deck;
  tapeDeckView view;
  std::vector<std::pair<int, int>> picks;  // the picker's calls

  // A loaded tape in the accurate mode of `seconds` one-second pulses.
  explicit Deck(int seconds = 300) {
    deck.place = kDeckTop;
    // A predictable picker in place of a random one: the first call gets -1 and gives 0, the next
    // gets 0 and gives 1, so tests can name the colour they expect.
    deck.pick = [this](int n, int current) {
      picks.emplace_back(n, current);
      return (current + 1) % n;
    };
    load(std::vector<int>(static_cast<std::size_t>(seconds), kSecond));
  }
  void load(std::vector<int> pulses) {
    TapeState& st = tape.st;
    st.Loaded = true;
    st.Filename = "/tapes/game.tap";
    st.Mode = kTapeAccurate;
    st.Pulses = std::move(pulses);
    // The generation marks a new list even when the name, length and contents are the same as
    // before.
    st.PulsesGeneration++;
  }
  // Each update works on the same view, so after several frames a test sees only the last one.
  void frames(int n, double dt = kFrame) {
    for (int i = 0; i < n; i++) deck.Update(&tape, dt, view);
  }
};

// Pulses of uneven lengths, long enough to cross several index chunks.
std::vector<int> unevenPulses(int n) {
  std::vector<int> p(static_cast<std::size_t>(n));
  // Lengths run from 300 to 2299 and differ between neighbours: pulse 0 is 300, pulse 1 is 2219,
  // pulse 2 is 2138. None is zero, so each moment of the tape belongs to one pulse only.
  for (int i = 0; i < n; i++) p[static_cast<std::size_t>(i)] = 300 + (i * 7919) % 2000;
  return p;
}

TEST(TapeClock, ElapsedAtTheEdgesOfTheTape) {
  Deck d;
  d.tape.st.Position = 0;
  // A negative offset at position 0 lies before the first pulse, and the clock must show exactly
  // 0, not a small negative time.
  d.tape.st.EdgeOffset = -40;
  d.frames(1);
  EXPECT_EQ(d.view.Elapsed, 0);
  EXPECT_EQ(d.view.Length, 300);

  d.tape.st.Position = 301;  // past the last pulse
  d.tape.st.EdgeOffset = 17;
  d.frames(1);
  EXPECT_EQ(d.view.Elapsed, 300);
  EXPECT_EQ(d.view.Fraction, 1);
  EXPECT_TRUE(d.view.AtEnd);
}

TEST(TapeClock, SeekAndElapsedAgreeWithAWalkOfThePulses) {
  const std::vector<int> pulses = unevenPulses(3 * kTapeClockChunk + 100);
  tapeClock clock;
  clock.refresh(pulses, 1);
  EXPECT_EQ(clock.total, std::accumulate(pulses.begin(), pulses.end(), i64{0}));
  // The positions sit on both sides of 4096, 8192 and 12288, where a sum taken from the wrong
  // chunk would show.
  for (int pos : {1, 4095, 4096, 4097, 8191, 8192, 8193, 12287, 12288, 12300}) {
    const i64 start = std::accumulate(pulses.begin(), pulses.begin() + pos, i64{0});
    const int len = pulses[static_cast<std::size_t>(pos)];
    // The first, second and last unit of the pulse. An offset of len would already be offset 0 of
    // the next pulse, so seek could not return it.
    for (int off : {0, 1, len - 1}) {
      EXPECT_EQ(clock.elapsed(pulses, pos, off), start + off) << pos << "+" << off;
      EXPECT_EQ(clock.seek(pulses, start + off), std::make_pair(pos, off)) << pos << "+" << off;
    }
  }
  const int n = static_cast<int>(pulses.size());
  EXPECT_EQ(clock.seek(pulses, 0), std::make_pair(0, 0));
  // The full length maps to one past the last pulse, which is how the end of the tape is written.
  // With an empty list any time gives the start.
  EXPECT_EQ(clock.seek(pulses, clock.total), std::make_pair(n, 0));
  EXPECT_EQ(clock.seek({}, 5), std::make_pair(0, 0));
}

TEST(TapeClock, TheIndexIsRebuiltOnlyForAnotherList) {
  std::vector<int> pulses = unevenPulses(5000);
  tapeClock clock;
  clock.refresh(pulses, 1);
  const i64 total = clock.total;
  pulses[0] += 1000;  // the same list changed in place: the index keeps its sums
  clock.refresh(pulses, 1);
  EXPECT_EQ(clock.total, total);
  clock.refresh(pulses, 2);  // a new load of a list of the same length
  EXPECT_EQ(clock.total, total + 1000);
  // An empty list drops the index and its total, so nothing of the previous tape remains.
  clock.refresh({}, 3);
  EXPECT_FALSE(clock.indexed);
  EXPECT_EQ(clock.total, 0);
}

TEST(TapeClock, LoadingTheSameFileAgainIsANewList) {
  test::TempDir dir("deck");
  const std::string path = dir.Write("same.tap", tap::EncodeProgram("same", std::vector<u8>{1, 2, 3}, 10));
  Deck d;
  ASSERT_TRUE(d.tape.LoadFile(path));
  d.frames(1);
  // Both loads read the same bytes, so only the act of loading can make this value differ.
  const u64 first = d.tape.clock.first;
  ASSERT_TRUE(d.tape.LoadFile(path));
  d.frames(1);
  EXPECT_NE(d.tape.clock.first, first);
  // Each load asked for a colour other than the one it had.
  ASSERT_EQ(d.picks.size(), 2u);
  EXPECT_EQ(d.picks[0], std::make_pair(12, -1));
  EXPECT_EQ(d.picks[1], std::make_pair(12, 0));  // the picker gave 0 the first time
}

// The cases fit the seconds played divided by 40, held between 0.7 and 4: 100 gives 2.5, 10 would
// give 0.25 and is raised to 0.7, 250 would give 6.25 and is cut to 4.
TEST(TapeDeck, RewindLastsInProportionToTheTapePlayed) {
  struct Case {
    int at;      // seconds played
    double dur;  // the rewind's seconds
  } cases[] = {{100, 2.5}, {10, 0.7}, {1, 0.7}, {160, 4}, {250, 4}};
  for (const Case& c : cases) {
    Deck d;
    d.tape.st.Position = c.at;
    d.tape.st.Playing = true;
    d.frames(1);
    d.deck.Press(&d.tape, kTapeButtonRewind);
    EXPECT_FALSE(d.tape.st.Playing);
    EXPECT_DOUBLE_EQ(d.deck.rew.dur, c.dur) << c.at;
    EXPECT_EQ(d.tape.st.Position, c.at) << "the tape moves when the rewind ends";
    // The counter runs back evenly, so half the time shows half the tape: from 100 it reads 50
    // after 1.25 s.
    d.frames(1, c.dur / 2);
    EXPECT_TRUE(d.view.Rewinding);
    EXPECT_NEAR(d.view.Elapsed, c.at / 2.0, 1e-6) << c.at;
    // The extra millisecond takes the timer past its end whatever the rounding of the two halves.
    // Only then does the tape itself go to 0.
    d.frames(1, c.dur / 2 + 0.001);
    EXPECT_FALSE(d.view.Rewinding);
    EXPECT_EQ(d.tape.st.Position, 0);
    EXPECT_EQ(d.view.Elapsed, 0);
  }
}

TEST(TapeDeck, PlayDuringARewindStartsWhereTheCounterStood) {
  Deck d;
  d.tape.st.Position = 100;
  // Set to true beforehand so that the check for false below proves Play put the level back.
  d.tape.st.EarLevel = true;
  d.deck.Press(&d.tape, kTapeButtonRewind);
  d.frames(1, 1.25);  // half of the 2.5 s
  EXPECT_NEAR(d.view.Elapsed, 50, 1e-6);
  d.deck.Press(&d.tape, kTapeButtonPlay);
  EXPECT_FALSE(d.deck.rew.active);
  EXPECT_TRUE(d.tape.st.Playing);
  // The counter stood at 50 s, which with one-second pulses is the start of pulse 50, hence the
  // offset of 0.
  EXPECT_EQ(d.tape.st.Position, 50);
  EXPECT_EQ(d.tape.st.EdgeOffset, 0);
  EXPECT_FALSE(d.tape.st.EarLevel);
}

// With no pulse played there is nothing to wind back, so the press resets the offset and level
// itself and no timed rewind starts.
TEST(TapeDeck, RewindAtTheStartIsImmediate) {
  Deck d;
  d.tape.st.EdgeOffset = -25;
  d.tape.st.EarLevel = true;
  d.deck.Press(&d.tape, kTapeButtonRewind);
  EXPECT_FALSE(d.deck.rew.active);
  EXPECT_EQ(d.tape.st.EdgeOffset, 0);
  EXPECT_FALSE(d.tape.st.EarLevel);
  d.frames(1);
  EXPECT_FALSE(d.view.Rewinding);
}

TEST(TapeDeck, Buttons) {
  Deck d;
  d.deck.Press(&d.tape, kTapeButtonPause);  // a stopped tape stays stopped
  EXPECT_FALSE(d.tape.st.Playing);
  EXPECT_FALSE(d.tape.st.Paused);
  d.deck.Press(&d.tape, kTapeButtonPlay);
  d.deck.Press(&d.tape, kTapeButtonPause);
  EXPECT_FALSE(d.tape.st.Playing);
  EXPECT_TRUE(d.tape.st.Paused);
  d.deck.Press(&d.tape, kTapeButtonPause);  // and resumes
  EXPECT_TRUE(d.tape.st.Playing);
  EXPECT_FALSE(d.tape.st.Paused);
  d.deck.Press(&d.tape, kTapeButtonStop);
  EXPECT_FALSE(d.tape.st.Playing);
  EXPECT_FALSE(d.tape.st.Paused);

  // The tape was stopped just above, so if Playing became true here it could only come from this
  // press.
  d.tape.st.Loaded = false;  // no tape: no button does anything
  d.deck.Press(&d.tape, kTapeButtonPlay);
  EXPECT_FALSE(d.tape.st.Playing);
  EXPECT_EQ(kTapeButtonNames[kTapeButtonRewind], "Rewind");
}

TEST(TapeDeck, PlayFromTheChipKeepsTheChip) {
  Deck d;
  d.frames(1);
  d.deck.mode = kDeckChip;
  d.deck.PressFromChip(&d.tape);
  EXPECT_TRUE(d.tape.st.Playing);
  // Several frames of playing must not unfold the deck, because the press came from the chip.
  d.frames(3);
  EXPECT_EQ(d.view.Mode, kDeckChip);
  d.deck.PressFromChip(&d.tape);
  EXPECT_TRUE(d.tape.st.Paused);
  // Play from the full deck's button brings the full deck back.
  d.deck.Press(&d.tape, kTapeButtonPlay);
  d.frames(1);
  EXPECT_EQ(d.view.Mode, kDeckFull);
}

// A colour is picked once for each new tape, not each frame: two frames make one call. Either a
// new generation or a new file name counts as a new tape, and the picker is told the current
// colour so that it can avoid it.
TEST(TapeDeck, NewTapesGetAnotherColour) {
  Deck d;
  d.frames(2);
  ASSERT_EQ(d.picks.size(), 1u);
  EXPECT_EQ(d.picks[0], std::make_pair(12, -1));  // the first tape may get any colour
  EXPECT_EQ(d.view.Variant, 0);
  d.load(std::vector<int>(300, kSecond));  // the same file loaded again
  d.frames(1);
  ASSERT_EQ(d.picks.size(), 2u);
  EXPECT_EQ(d.picks[1], std::make_pair(12, 0));
  d.tape.st.Filename = "/tapes/other.tap";
  d.frames(1);
  EXPECT_EQ(d.picks.back(), std::make_pair(12, 1));
  EXPECT_EQ(d.view.Label, "other");
}

TEST(TapeDeck, NextCassetteIsUniformOverTheOtherColours) {
  // The fixed seed makes the run repeatable. With 500 draws over 11 colours, the chance of missing
  // one is far below one in a billion.
  std::mt19937 rng(7);
  std::set<int> firsts;
  for (int i = 0; i < 2000; i++) firsts.insert(nextCassette(12, -1, rng));
  EXPECT_EQ(firsts.size(), 12u);
  for (int current = 0; current < 12; current++) {
    std::set<int> seen;
    for (int i = 0; i < 500; i++) {
      const int c = nextCassette(12, current, rng);
      ASSERT_NE(c, current);
      seen.insert(c);
    }
    EXPECT_EQ(seen.size(), 11u);
  }
  // With a single colour there is no other to change to, so the current one is returned instead of
  // searching for another.
  EXPECT_EQ(nextCassette(1, 0, rng), 0);
}

// A header name of spaces only is passed over for the next one. Without a usable header the label
// is the file name, cut after the last slash of either kind and before the last dot, so a file
// called "." leaves an empty label.
TEST(TapeDeck, TheLabelIsTheFirstProgramNameElseTheFileName) {
  const auto header = [](std::string name) {
    return TapeBlock{.Data = {0}, .IsHeader = true, .HeaderType = 0, .HeaderName = std::move(name)};
  };
  struct Case {
    std::vector<TapeBlock> blocks;
    std::string file, want;
  } cases[] = {
      {{header("          "), header("Manic")}, "/t/x.tap", "Manic"},
      {{}, "/home/user/tapes/Jet Set.tzx", "Jet Set"},
      {{}, "C:\\tapes\\Jet Set.tzx", "Jet Set"},
      {{}, "Jet Set", "Jet Set"},
      {{}, "/tapes/.", ""},
  };
  for (const Case& c : cases) {
    Deck d;
    d.tape.st.Blocks = c.blocks;
    d.tape.st.Filename = c.file;
    EXPECT_EQ(d.tape.deckLabel(), c.want) << c.file;
  }
}

TEST(TapeDeck, AStoppedDeckShrinksToTheChipUnlessThePointerRestsOnIt) {
  Deck d;
  d.deck.hot = true;
  // A full minute at 64 frames a second, ten times the wait, and none of it counts once the
  // pointer leaves. The six seconds then start afresh: 383 frames keep the deck and the 384th
  // shrinks it.
  d.frames(64 * 60);
  EXPECT_EQ(d.view.Mode, kDeckFull);
  d.deck.hot = false;
  d.frames(64 * 6 - 1);
  EXPECT_EQ(d.view.Mode, kDeckFull);
  d.frames(1);
  EXPECT_EQ(d.view.Mode, kDeckChip);
  EXPECT_EQ(d.view.Form, kDeckChip);
}

TEST(TapeDeck, AtTheEndTheDeckLingersThenSlidesAway) {
  Deck d;
  d.tape.st.Playing = true;
  d.tape.st.Position = 299;
  // Twenty frames let the opening slide finish, as it needs 15, so that a slide seen later can
  // only be the one going out.
  d.frames(20);
  EXPECT_EQ(d.view.Slide, 0);
  d.tape.st.Position = 300;
  d.frames(255);  // 4 s less one frame
  EXPECT_TRUE(d.view.AtEnd);
  EXPECT_EQ(d.view.Slide, 0);
  // The 256th frame completes the 4 s and already moves the slide. It and the next 13 make 14
  // frames, just short of 14.08, and the 15th hides the deck.
  d.frames(1);
  EXPECT_GT(d.view.Slide, 0);
  d.frames(13);  // 14 of the 0.22 s's 14.08 frames
  EXPECT_TRUE(d.view.Visible);
  d.frames(1);
  EXPECT_FALSE(d.view.Visible);
  d.frames(200);
  EXPECT_FALSE(d.view.Visible);
}

TEST(TapeDeck, TheFastModeHidesAtOnceAndComingBackSlidesIn) {
  Deck d;
  d.frames(20);
  EXPECT_TRUE(d.view.Visible);
  d.tape.st.Mode = kTapeFast;
  d.frames(1);
  EXPECT_FALSE(d.view.Visible);
  EXPECT_EQ(d.view.Label, "");
  d.tape.st.Mode = kTapeAccurate;
  // The slide in takes the same 14.08 frames, so it is still under way after 14 and done after 15.
  d.frames(14);
  EXPECT_TRUE(d.view.Visible);
  EXPECT_GT(d.view.Slide, 0);
  d.frames(1);
  EXPECT_EQ(d.view.Slide, 0);
  d.deck.place = kDeckOff;
  d.frames(1);
  EXPECT_FALSE(d.view.Visible);
}

// Layouts.

TEST(TapeDeckLayout, EmptyAreasGiveNothing) {
  for (int size : {kCassetteSmall, kCassetteBig, kCassetteHidden}) {
    // Comparing with a default layout checks that every rectangle is zero and the label flag is
    // off.
    EXPECT_EQ(layoutTapeDeckSized(5, 5, 0, 300, 16, 16, size, false), tapeDeckLayout{}) << size;
    EXPECT_EQ(layoutTapeDeckSized(5, 5, 800, 0, 16, 16, size, true), tapeDeckLayout{}) << size;
  }
  EXPECT_EQ(layoutDeckChip({0, 0, 0, 100}, 16, 100, false), deckChipLayout{});
  EXPECT_EQ(layoutDeckChip({0, 0, 500, 100}, 0, 100, false), deckChipLayout{});
}

// The controls stand to the right of the cassette and are centred as a block: buttons 44, gap 5
// and bar 12 make 61, and (128 - 61) / 2 is 33. Buttons are 37 wide with gaps of 5, so the fourth
// starts at 190 + 3 * 42 = 316.
TEST(TapeDeckLayout, SmallCassetteIn128Pixels) {
  const tapeDeckLayout l = layoutTapeDeckMin(0, 0, 472, 128, 16, 16);
  EXPECT_EQ(l.Panel, (deckRect{0, 0, 472, 128}));
  EXPECT_EQ(l.Cassette, (deckRect{10, 10, 170, 108}));
  EXPECT_EQ(l.Label, (deckRect{42, 22, 121, 16}));
  EXPECT_TRUE(l.LabelOnCassette);
  EXPECT_TRUE(l.Name.empty());
  EXPECT_EQ(l.Buttons[0], (deckRect{190, 33, 37, 44}));
  EXPECT_EQ(l.Buttons[3], (deckRect{316, 33, 37, 44}));
  EXPECT_EQ(l.Time, (deckRect{368, 33, 94, 44}));  // too narrow for the corner glyphs
  EXPECT_TRUE(l.Close.empty());
  EXPECT_EQ(l.Bar, (deckRect{190, 82, 272, 12}));
}

TEST(TapeDeckLayout, ASmallLayoutTooNarrowForControlsKeepsTheCassette) {
  const tapeDeckLayout l = layoutTapeDeckMin(0, 0, 40, 128, 16, 16);
  EXPECT_EQ(l.Panel, (deckRect{0, 0, 40, 128}));
  // The cassette shrinks with the width but stays centred in height: (128 - 5) / 2 is 61.
  EXPECT_EQ(l.Cassette, (deckRect{10, 61, 8, 5}));
  EXPECT_TRUE(l.Buttons[0].empty());
  EXPECT_TRUE(l.Bar.empty());
  EXPECT_TRUE(l.Time.empty());
}

TEST(TapeDeckLayout, BigCassetteAtTheBottom) {
  const tapeDeckLayout l = layoutBigCassette(0, 0, 300, 450, 16, true);
  // The height is what the parts need: four margins of 9, the row of 44, the bar of 12 and the
  // cassette of 179 make 271, so at the bottom of 450 the panel starts at 179.
  EXPECT_EQ(l.Panel, (deckRect{0, 179, 300, 271}));
  EXPECT_EQ(l.Buttons[0], (deckRect{9, 188, 35, 44}));
  EXPECT_EQ(l.Time, (deckRect{185, 188, 106, 44}));
  EXPECT_EQ(l.Bar, (deckRect{9, 241, 282, 12}));
  EXPECT_EQ(l.Cassette, (deckRect{9, 262, 282, 179}));
  EXPECT_EQ(layoutBigCassette(0, 0, 300, 450, 16, false).Panel.Y, 0);
}

TEST(TapeDeckLayout, NoCassetteWithTheNameLine) {
  const tapeDeckLayout l = layoutNoCassette(0, 0, 400, 100, 16, false);
  // The panel is narrower than the area and centred: (400 - 364) / 2 is 18. Its height is margins
  // of 6, the name 16, the row 40, the bar 10 and two gaps of 3, 84 in all.
  EXPECT_EQ(l.Panel, (deckRect{18, 0, 364, 84}));
  EXPECT_EQ(l.Name, (deckRect{24, 6, 352, 16}));
  EXPECT_EQ(l.Buttons[1], (deckRect{77, 25, 50, 40}));
  EXPECT_EQ(l.Time, (deckRect{239, 25, 137, 40}));
  EXPECT_EQ(l.Bar, (deckRect{24, 68, 352, 10}));
  EXPECT_TRUE(l.Cassette.empty());
}

// Two glyphs of 24 and two gaps of 5 take 58, which leaves the time 96 of 154. At 153 it would get
// 95, so both glyphs go and the time takes the whole row.
TEST(TapeDeckLayout, TheCornerGlyphsNeedRoomBesideTheTime) {
  struct Case {
    i64 width;
    deckRect time, minimise, close;
  } cases[] = {
      {153, {100, 50, 153, 44}, {}, {}},
      {154, {100, 50, 96, 44}, {201, 60, 24, 24}, {230, 60, 24, 24}},
  };
  for (const Case& c : cases) {
    tapeDeckLayout l;
    placeTimeAndCorner(l, 100, 50, 44, 100 + c.width, 5);
    EXPECT_EQ(l.Time, c.time) << c.width;
    EXPECT_EQ(l.Minimise, c.minimise) << c.width;
    EXPECT_EQ(l.Close, c.close) << c.width;
  }
}

// The time costs its own 100 and a gap of 4, so the chip needs 84 + 104 = 188 to show it. Below 84
// there is no chip, and the checks on its edges are skipped.
TEST(TapeDeckLayout, TheChipDropsItsTimeFirst) {
  struct Case {
    i64 areaW;
    i64 panelW;  // 0: no chip
    bool time;
  } cases[] = {{188, 188, true}, {187, 84, false}, {84, 84, false}, {83, 0, false}};
  for (const Case& c : cases) {
    const deckChipLayout chip = layoutDeckChip({0, 0, c.areaW, 100}, 16, 100, true);
    EXPECT_EQ(chip.Panel.W, c.panelW) << c.areaW;
    EXPECT_EQ(!chip.Time.empty(), c.time) << c.areaW;
    if (c.panelW == 0) continue;
    EXPECT_EQ(chip.Panel.X + chip.Panel.W, c.areaW) << "right-aligned";
    EXPECT_EQ(chip.Panel.Y + chip.Panel.H, 100) << "at the bottom";
    EXPECT_EQ(chip.Close.X + chip.Close.W + 4, chip.Panel.X + chip.Panel.W);
  }
}

TEST(TapeDeckMorph, APartInOneLayoutOnlyGrowsFromItsCentre) {
  tapeDeckLayout from, to;
  from.Panel = to.Panel = {0, 0, 200, 100};
  to.Name = {40, 20, 100, 20};  // centre (90, 30)
  to.LabelOnCassette = true;
  // At 0.1 the name would be 10 by 2 around its centre, too low to show. At 0.5 it is 50 by 10,
  // from 90 - 25 = 65 and 30 - 5 = 25.
  EXPECT_TRUE(lerpLayout(0.1, from, to).Name.empty()) << "2 pixels high is below 3";
  EXPECT_EQ(lerpLayout(0.5, from, to).Name, (deckRect{65, 25, 50, 10}));
  EXPECT_EQ(lerpLayout(1, from, to).Name, to.Name);
  EXPECT_EQ(lerpLayout(0.5, to, from).Name, (deckRect{65, 25, 50, 10}));
  EXPECT_TRUE(lerpLayout(1, to, from).Name.empty());
  EXPECT_FALSE(lerpLayout(0.49, from, to).LabelOnCassette);
  EXPECT_TRUE(lerpLayout(0.5, from, to).LabelOnCassette);
  // Halves round up here: 0.5 becomes 1 and 1.5 becomes 2.
  EXPECT_EQ(lerpRect({0, 0, 10, 10}, {1, 3, 20, 0}, 0.5), (deckRect{1, 2, 15, 5}));
  // Below the middle the ease is 4x³, and above it the mirror image: 4 / 64 is 0.0625 and 1 -
  // 0.0625 is 0.9375, both exact in binary.
  EXPECT_EQ(deckEase(0.25), 0.0625);
  EXPECT_EQ(deckEase(0.75), 0.9375);
}

TEST(TapeDeckMorph, ReversingMorphsBackFromWhatIsOnScreen) {
  const tapeDeckLayout small = layoutTapeDeckMin(0, 0, 800, 200, 16, 16);
  const tapeDeckLayout big = layoutBigCassette(0, 0, 800, 600, 16, false);
  deckMorph m;
  // The first step has no earlier layout to come from, so it shows the target at once.
  auto [first, chip0, morph0] = m.step(0, kCassetteSmall, false, false, kFrame, small);
  EXPECT_EQ(first, small);
  EXPECT_FALSE(morph0);
  // The step that changes the key also counts its own dt, so the morph is already halfway after
  // this one call.
  auto [mid, chip1, morph1] = m.step(0, kCassetteBig, false, false, 0.11, big);
  EXPECT_TRUE(morph1);
  EXPECT_EQ(mid, lerpLayout(deckEase(0.11 / 0.22), small, big));
  // Turning back starts a new morph at 0 from the layout last shown, mid, and not from big, so the
  // picture does not jump.
  auto [back, chip2, morph2] = m.step(0, kCassetteSmall, false, false, 0.022, small);
  EXPECT_TRUE(morph2);
  EXPECT_EQ(back, lerpLayout(deckEase(0.022 / 0.22), mid, small));
  auto [done, chip3, morph3] = m.step(0, kCassetteSmall, false, false, 0.22, small);
  EXPECT_FALSE(morph3);
  EXPECT_EQ(done, small);

  // A drop morphs from where the deck was dropped, with no change of key.
  m.dropped = true;
  // The key stays the same as in the step before, so only the dropped flag can start this morph.
  m.dropFrom = small.shifted(150);
  auto [afterDrop, chip4, morph4] = m.step(0, kCassetteSmall, false, false, 0.11, small);
  EXPECT_TRUE(morph4);
  EXPECT_EQ(afterDrop, lerpLayout(deckEase(0.11 / 0.22), small.shifted(150), small));
}

TEST(TapeDeckMorph, BetweenChipAndDeckTheFullDrawingIsUsed) {
  const tapeDeckLayout full = layoutTapeDeckMin(0, 0, 800, 200, 16, 16);
  const tapeDeckLayout chip = chipAsLayout(layoutDeckChip({0, 0, 800, 200}, 16, 100, false));
  deckMorph m;
  (void)m.step(0, kCassetteSmall, false, false, kFrame, full);
  auto [l, chipStyle, morphing] = m.step(1, 0, false, true, kFrame, chip);
  EXPECT_TRUE(morphing);
  EXPECT_FALSE(chipStyle);
  // 0.3 s is more than the whole morph, so it ends and the chip's own drawing takes over. The last
  // check shows that a chip comes back unchanged from its trip through a full layout.
  auto [l2, chipStyle2, morphing2] = m.step(1, 0, false, true, 0.3, chip);
  EXPECT_FALSE(morphing2);
  EXPECT_TRUE(chipStyle2);
  EXPECT_EQ(layoutAsChip(l2), layoutDeckChip({0, 0, 800, 200}, 16, 100, false));
}

}  // namespace
}  // namespace tarvo
