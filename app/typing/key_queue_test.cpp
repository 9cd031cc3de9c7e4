#include "app/typing/key_queue.hpp"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

constexpr matrixPos J{6, 3}, P{5, 0}, A{1, 0}, B{7, 4}, R{2, 3}, T{2, 4}, L{6, 1}, O{5, 1}, D{1, 2}, E{2, 2}, six{4, 4};
constexpr int kHold = 10, kGap = 5;

// The steps of one plain key press followed by its release.
std::vector<keyStep> tap(matrixPos k, int gap = kGap) { return {{{k}, kHold}, {{}, gap}}; }
std::vector<keyStep> sym(matrixPos k) { return {{{kSymbolShift}, kHold}, {{kSymbolShift, k}, kHold}, {{}, kGap}}; }
std::vector<keyStep> cat(std::initializer_list<std::vector<keyStep>> parts) {
  std::vector<keyStep> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(KeyQueue, TextBecomesSteps) {
  struct Case {
    const char* text;
    std::vector<keyStep> want;
    int untypeable;
  };
  const Case cases[] = {
      {"LOAD \"\"\n", cat({tap(J), tap(kSpaceKey), sym(P), sym(P), tap(kEnterKey)}), 0},
      {"load \"\"\n", cat({tap(J), tap(kSpaceKey), sym(P), sym(P), tap(kEnterKey)}), 0},
      {"  LOAD", cat({tap(kSpaceKey, kGap + kHold), tap(kSpaceKey), tap(J)}), 0},
      {"LOADER", cat({tap(L), tap(O), tap(A), tap(D), tap(E), tap(R)}), 0},
      {"\nLOAD", cat({tap(kEnterKey), tap(L), tap(O), tap(A), tap(D)}), 0},
      {"a LOAD", cat({tap(A), tap(kSpaceKey), tap(L), tap(O), tap(A), tap(D)}), 0},
      {"\tLOAD", cat({tap(J)}), 1},
      {"<>", cat({sym(R), sym(T)}), 0},
      {"aa", cat({tap(A, kGap + kHold), tap(A)}), 0},
      {"ab", cat({tap(A), tap(B)}), 0},
      {"a\t\xC2\xA3"
       "b",
       cat({tap(A), tap(B)}), 2},
      // An overlong "/" is three invalid bytes, none of them typed.
      {"a\xE0\x80\xAF"
       "b",
       cat({tap(A), tap(B)}), 3},
  };
  for (const auto& c : cases) {
    KeyQueue q(kHold, kGap);
    EXPECT_EQ(q.EnqueueText(c.text), c.untypeable) << c.text;
    EXPECT_EQ(q.steps, c.want) << c.text;
  }
}

TEST(KeyQueue, Chords) {
  KeyQueue q(kHold, kGap);
  const auto down = *namedKey("down");
  q.EnqueueChord(down);
  EXPECT_EQ(q.steps, (std::vector<keyStep>{{{kCapsShift}, kHold}, {{kCapsShift, six}, kHold}, {{}, kGap}}));

  // A chord repeated waits an extra hold before going down again.
  KeyQueue r(kHold, kGap);
  const std::vector<matrixPos> three{A, B, kEnterKey};
  r.EnqueueChord(three);
  r.EnqueueChord(three);
  EXPECT_EQ(r.steps, (std::vector<keyStep>{{three, kHold}, {{}, kGap + kHold}, {three, kHold}, {{}, kGap}}));
  EXPECT_FALSE(namedKey("shift").has_value());
}

TEST(KeyQueue, StepHoldsEachStepForItsFrames) {
  KeyQueue q(2, 1);
  q.EnqueueChord(std::vector<matrixPos>{kCapsShift, six});
  std::array<u8, 8> kb;
  kb.fill(0x1F);
  std::vector<std::array<u8, 8>> seen;
  std::vector<bool> more;
  for (int i = 0; i < 5; i++) {
    more.push_back(q.Step(kb));
    seen.push_back(kb);
  }
  EXPECT_EQ(more, (std::vector<bool>{true, true, true, true, false}));
  const std::array<u8, 8> caps{0x1E, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F};
  const std::array<u8, 8> both{0x1E, 0x1F, 0x1F, 0x1F, 0x0F, 0x1F, 0x1F, 0x1F};
  std::array<u8, 8> none;
  none.fill(0x1F);
  EXPECT_EQ(seen, (std::vector<std::array<u8, 8>>{caps, caps, both, both, none}));

  // A spent or empty queue leaves the matrix alone.
  kb[3] = 0x00;
  EXPECT_FALSE(q.Step(kb));
  KeyQueue empty(1, 1);
  EXPECT_FALSE(empty.Step(kb));
  EXPECT_EQ(kb[3], 0x00);
}

// What the queue has typed on the editor's line: each key other than the
// shifts counts from the first frame it is down (LOAD by its key J is one),
// a key held on counts once, and ENTER starts the line again.
TEST(KeyQueue, LineTypedCountsTheCharactersSinceTheLastEnter) {
  KeyQueue q(3, 2);
  ASSERT_EQ(q.EnqueueText("LOAD \"\"\naa"), 0);
  std::array<u8, 8> kb;
  kb.fill(0x1F);
  std::vector<int> counts{q.LineTyped()};
  while (q.Step(kb))
    if (q.LineTyped() != counts.back()) counts.push_back(q.LineTyped());
  EXPECT_EQ(counts, (std::vector<int>{0, 1, 2, 3, 4, 0, 1, 2}));
}

TEST(KeyQueue, StepIgnoresKeysOutsideTheMatrix) {
  KeyQueue q(1, 1);
  q.EnqueueChord(std::vector<matrixPos>{{8, 0}, {2, 5}, {1, 4}});
  std::array<u8, 8> kb{};
  q.Step(kb);
  EXPECT_EQ(kb, (std::array<u8, 8>{0x1F, 0x0F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F}));
}

// What the ROM's editor shows after a frame: whether it waits for a key, and
// the main codes in KSTATE's two slots (0xFF: free).
RomKeyboard editorShows(bool waits, u8 slot0 = 0xFF, u8 slot1 = 0xFF) {
  RomKeyboard r;
  r.editorWaits = waits;
  // A slot taken counts five scans down from its key, as the ROM's does.
  r.kstate[0] = slot0;
  r.kstate[1] = slot0 == 0xFF ? 0 : 5;
  r.kstate[4] = slot1;
  r.kstate[5] = slot1 == 0xFF ? 0 : 5;
  return r;
}

// The one key down on the matrix, or nothing: the row and column, or -1.
int keyDown(const std::array<u8, 8>& kb) {
  for (int r = 0; r < 8; r++)
    for (int c = 0; c < 5; c++)
      if (!(kb[r] & (1 << c))) return r * 10 + c;
  return -1;
}

TEST(KeyQueue, StepForTheEditorWaitsForItToTakeEachKey) {
  // "ab": A held 2 frames, a frame up, B held 2 frames, a frame up. The
  // editor takes A; works on it (B waits); waits again with A still in a
  // slot (B goes down); B's hold ends before the ROM has taken it (B stays
  // down until it has).
  const int a = A.row * 10 + A.col, b = B.row * 10 + B.col;
  const struct {
    RomKeyboard rom;
    int down;
  } frames[] = {
      {editorShows(true), a},
      {editorShows(false, 'A'), a},
      {editorShows(false, 'A'), -1},
      {editorShows(false, 'A'), -1},
      {editorShows(true, 'A'), b},
      {editorShows(false, 'A'), b},
      {editorShows(false, 'A', 'B'), b},
      {editorShows(false, 'A', 'B'), -1},
  };
  KeyQueue q(2, 1);
  q.EnqueueText("ab");
  std::array<u8, 8> kb{};
  for (std::size_t i = 0; i < std::size(frames); i++) {
    const bool more = q.Step(kb, frames[i].rom);
    EXPECT_EQ(keyDown(kb), frames[i].down) << "frame " << i;
    EXPECT_EQ(more, i + 1 < std::size(frames)) << "frame " << i;
  }

  // A key waits for a slot at most kEditorWaitLimit frames, and for an
  // editor gone from its loop kEditorBusyFrames after it last waited.
  const struct {
    const char* what;
    RomKeyboard after;  // the ROM after the first frame, in which the editor waits with both slots taken
    int downAt;         // the frame A goes down in
  } waits[] = {
      {"both slots taken", editorShows(true, 'X', 'Y'), KeyQueue::kEditorWaitLimit},
      {"the editor gone", editorShows(false), int(KeyQueue::kEditorBusyFrames)},
  };
  for (const auto& w : waits) {
    SCOPED_TRACE(w.what);
    KeyQueue p(2, 1);
    p.EnqueueText("a");
    int downAt = -1;
    for (int frame = 0; frame < 1000 && downAt < 0; frame++) {
      p.Step(kb, frame == 0 ? editorShows(true, 'X', 'Y') : w.after);
      if (keyDown(kb) == a) downAt = frame;
    }
    EXPECT_EQ(downAt, w.downAt);
  }
  // With no editor the steps are the plain ones.
  KeyQueue p(2, 1), plain(2, 1);
  p.EnqueueText("ab\n");
  plain.EnqueueText("ab\n");
  std::array<u8, 8> other{};
  for (bool more = true; more;) {
    more = p.Step(kb, RomKeyboard{});
    EXPECT_EQ(plain.Step(other), more);
    EXPECT_EQ(kb, other);
  }
}

TEST(KeyQueue, MatchKeyword) {
  const std::map<std::string, matrixPos> kw{{"LOAD", J}};
  struct Case {
    std::u32string text;
    bool found;
  };
  const Case cases[] = {{U"LOAD", true},   {U"load \"\"", true}, {U"LoAd1", true},
                        {U"LOADs", false}, {U"LOA", false},      {U" LOAD", false}};
  for (const auto& c : cases) EXPECT_EQ(matchKeyword(c.text, kw).found, c.found);
  EXPECT_EQ(matchKeyword(U"load", kw).pos, J);
}

TEST(KeyQueue, DecodeUTF8) {
  EXPECT_EQ(decodeUTF8("a\xC2\xA3\xE2\x82\xAC"), (std::u32string{U'a', 0xA3, 0x20AC}));
  EXPECT_EQ(decodeUTF8("\xC2"), (std::u32string{0xFFFD}));
  EXPECT_EQ(decodeUTF8("\xFFz"), (std::u32string{0xFFFD, U'z'}));
  EXPECT_EQ(decodeUTF8("\xE2(a"), (std::u32string{0xFFFD, U'(', U'a'}));
  // Overlong forms, surrogates and values past U+10FFFF: each byte one U+FFFD.
  EXPECT_EQ(decodeUTF8("\xE0\x80\xAF"), (std::u32string{0xFFFD, 0xFFFD, 0xFFFD}));
  EXPECT_EQ(decodeUTF8("\xC0\xAF"), (std::u32string{0xFFFD, 0xFFFD}));
  EXPECT_EQ(decodeUTF8("\xED\xA0\x80"), (std::u32string{0xFFFD, 0xFFFD, 0xFFFD}));
  EXPECT_EQ(decodeUTF8("\xF4\x90\x80\x80"), (std::u32string{0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}));
  EXPECT_EQ(decodeUTF8("\xF0\x9F\x98\x80"), (std::u32string{0x1F600}));
}

}  // namespace
}  // namespace tarvo
