/*
 * Drives the tape player from image bytes to the EAR level: it builds TAP and TZX images in
 * memory, loads them, and plays them as pulses or counts them as blocks. Many tests write the
 * state directly to set up a mode or a place, then call Play before Tick, since a stopped tape
 * does not move. loadTAP changes the state in place, even when it fails part-way, whereas a failed
 * LoadFile leaves the earlier tape as it was. Position counts pulses or blocks depending on the
 * mode, so a test that sets Mode by hand must set a matching Position.
 */
#include "app/tape/tape.hpp"

#include <algorithm>
#include <cstdio>

#include <gtest/gtest.h>

#include "app/machine/machine_test_util.hpp"
#include "app/machine/media.hpp"
#include "base/log_capture_testing.hpp"
#include "base/log_writers.hpp"
#include "pkg/tap/tap.hpp"

namespace tarvo {
namespace {

using LogOut = test::LogCapture;

// A length-prefixed block: flag, payload, correct checksum.
std::vector<u8> tapBlock(u8 flag, const std::vector<u8>& payload) {
  const std::size_t length = payload.size() + 2;  // the flag, the payload and the checksum
  std::vector<u8> out(2 + length);
  // The length goes low byte first and leaves out its own two bytes: a payload of 17 gives 19,
  // stored as 0x13 0x00, in an image of 21 bytes.
  out[0] = static_cast<u8>(length);
  out[1] = static_cast<u8>(length >> 8);
  out[2] = flag;
  std::copy(payload.begin(), payload.end(), out.begin() + 3);
  // The checksum is the XOR of the flag and the payload, so the XOR over the whole stored block is
  // 0. Flag 0x80 with payload 1, 2 gives 0x83.
  u8 x = flag;
  for (u8 c : payload) x ^= c;
  out.back() = x;
  return out;
}

std::vector<u8> concat(std::initializer_list<std::vector<u8>> parts) {
  std::vector<u8> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const std::vector<u8> kHelloProgram{1, 2, 3, 4, 5};
std::vector<u8> helloTape() { return tap::EncodeProgram("hello", kHelloProgram, 10); }

// m must stay ahead of tape: members are initialised in the order of declaration, and InstallTape
// needs the finished machine.
struct Machine {
  std::unique_ptr<Tarvo> m = NewTarvo(kAudioBackendSilent);
  TapePlayer& tape = InstallTape(*m);
};

TEST(TapePlayer, ANewMachinesTapeIsEmptyFastAndTrapped) {
  Machine x;
  EXPECT_EQ(tapeOf(*x.m), &x.tape);
  EXPECT_EQ(x.m->tapeControl, &x.tape);
  EXPECT_FALSE(x.tape.st.Loaded);
  EXPECT_FALSE(x.tape.st.Playing);
  EXPECT_EQ(x.tape.st.Mode, kTapeFast);
  EXPECT_TRUE(x.tape.fl.Enabled);
  EXPECT_EQ(x.tape.GetStatus(), "No tape loaded");
  EXPECT_TRUE(x.tape.GetBlockInfo().empty());
  x.tape.Play();
  EXPECT_FALSE(x.tape.st.Playing);  // nothing to play
}

TEST(TapePlayer, StandardPulsesAndTheGap) {
  // Flag 0 gets the long pilot of 8063 pulses, and flags 0x80 and 0xFF the short one of 3223. Two
  // syncs and 16 pulses per stored byte follow. The gap's parts add up to 3,500,000 T-states,
  // which is 1000 ms at 3500 each.
  struct Case {
    std::string_view name;
    std::vector<u8> image;
    std::size_t blockPulses;  // before the gap
    std::vector<int> gap;     // what the gap appended
  } cases[] = {
      {"19-byte header", tapBlock(0, std::vector<u8>(17, 'a')), 8063 + 2 + 19 * 16, {3500, 3496500, 0}},
      {"3-byte data block", tapBlock(0xFF, {0x5A}), 3223 + 2 + 3 * 16, {3500, 3496500, 0}},
      {"4-byte data block", tapBlock(0x80, {1, 2}), 3223 + 2 + 4 * 16, {3500, 3496500, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Machine x;
    ASSERT_TRUE(x.tape.loadTAP(c.image));
    const auto& p = x.tape.st.Pulses;
    // Checked first, because the lines below index into p and count back from its end.
    ASSERT_EQ(p.size(), c.blockPulses + c.gap.size());
    EXPECT_EQ(std::vector<int>(p.end() - c.gap.size(), p.end()), c.gap);
    // Pilot, the two syncs, then two pulses per bit: the flag's top bit first.
    const std::size_t pilot = c.blockPulses - 2 - (c.image.size() - 2) * 16;
    EXPECT_EQ(std::count(p.begin(), p.begin() + pilot, 2168), static_cast<long>(pilot));
    EXPECT_EQ(p[pilot], 667);
    EXPECT_EQ(p[pilot + 1], 735);
    // Skips the two length bytes of the image, which are not played.
    const u8 flag = c.image[2];
    // A set bit is two pulses of 1710 T-states and a clear bit two of 855, so the first pair after
    // the syncs shows the flag's top bit.
    EXPECT_EQ(p[pilot + 2], flag & 0x80 ? 1710 : 855);
    EXPECT_EQ(p[pilot + 3], p[pilot + 2]);
    // Played through, the EAR level ends where it started.
    x.tape.st.Loaded = true;
    x.tape.SetMode(kTapeAccurate);
    x.tape.Play();
    LogOut log;
    // One tick longer than the whole tape: the header case, the longest, takes less than 22
    // million T-states with its gap.
    x.tape.Tick(100'000'000);
    EXPECT_EQ(x.tape.st.Position, static_cast<int>(p.size()));
    // Each pulse ends in an edge, so the level is low again only because the gap makes the number
    // of pulses even.
    EXPECT_FALSE(x.tape.st.EarLevel);
    EXPECT_FALSE(x.tape.st.Playing);
    EXPECT_EQ(log.text(), "Tape: End of tape reached\n");
  }
}

TEST(TapePlayer, GapRule) {
  // After an odd number of pulses the level is high, so the gap first holds it for 1 ms (3500) and
  // then puts the rest into one low pulse. After an even number the level is low already and the
  // whole gap is one pulse: 3 ms gives 10500. A closing 0 is added where the total would otherwise
  // be odd.
  struct Case {
    std::vector<int> before;
    int ms;
    std::vector<int> added;
  } cases[] = {
      {{5}, 1, {3500}},
      {{5, 5}, 1, {3500, 0}},
      {{5}, 3, {3500, 7000, 0}},
      {{}, 3, {10500, 0}},
  };
  for (const auto& c : cases) {
    Machine x;
    x.tape.st.Pulses = c.before;
    x.tape.addTZXPause(c.ms);
    std::vector<int> want = c.before;
    want.insert(want.end(), c.added.begin(), c.added.end());
    EXPECT_EQ(x.tape.st.Pulses, want) << c.before.size() << " pulses, " << c.ms << " ms";
    EXPECT_EQ(x.tape.st.Pulses.size() % 2, 0u);
  }
}

TEST(TapePlayer, EmptyTapeEndsAtTheFirstTick) {
  Machine x;
  // loadTAP accepts an image of no bytes, whereas LoadFile refuses such a file as an empty tape.
  ASSERT_TRUE(x.tape.loadTAP({}));
  x.tape.st.Loaded = true;
  EXPECT_TRUE(x.tape.st.Blocks.empty());
  EXPECT_TRUE(x.tape.st.Pulses.empty());
  x.tape.SetMode(kTapeAccurate);
  x.tape.Play();
  LogOut log;
  // Even a tick shorter than any real pulse must notice that Position already stands at the end of
  // the list.
  x.tape.Tick(4);
  EXPECT_FALSE(x.tape.st.Playing);
  EXPECT_EQ(log.text(), "Tape: End of tape reached\n");
}

// A file with nothing to play is refused as an empty tape in either format,
// and the tape loaded before stays; a TZX of pulses alone is a tape.
TEST(TapePlayer, AFileWithNothingToPlayIsRefusedAsEmpty) {
  test::TempDir dir{"tape"};
  const std::vector<u8> header = {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20};
  const std::vector<u8> text = concat({header, {0x30, 2, 'h', 'i'}});       // a text description only
  // Words are stored low byte first: 0x78, 0x08 is 0x0878, or 2168, and 4, 0 is a count of 4.
  const std::vector<u8> tone = concat({header, {0x12, 0x78, 0x08, 4, 0}});  // 4 pulses of 2168
  Machine x;
  // A good tape goes in first, so that each refusal below can be seen to leave its name and its
  // two blocks alone.
  ASSERT_TRUE(x.tape.LoadFile(dir.Write("hello.tap", helloTape())));
  const std::pair<std::string, std::vector<u8>> empties[] = {
      {"none.tap", {}}, {"none.tzx", {}}, {"header.tzx", header}, {"text.tzx", text}};
  for (const auto& [name, bytes] : empties) {
    auto ok = x.tape.LoadFile(dir.Write(name, bytes));
    ASSERT_FALSE(ok) << name;
    EXPECT_TRUE(Is(ok.error(), ErrEmptyTape)) << name;
    EXPECT_EQ(ok.error().Message(), "the tape is empty: it holds no blocks");
    EXPECT_EQ(x.tape.st.Filename, dir.Path() + "/hello.tap") << name;
    EXPECT_EQ(x.tape.st.Blocks.size(), 2u) << name;
  }
  // Pulses alone are enough for a load to succeed. The tone has no bytes to store, so Blocks is
  // empty.
  ASSERT_TRUE(x.tape.LoadFile(dir.Write("tone.tzx", tone)));
  EXPECT_TRUE(x.tape.st.Blocks.empty());
  EXPECT_EQ(x.tape.st.Pulses.size(), 4u);
}

TEST(TapePlayer, PulseEngine) {
  // A pulse ends once EdgeOffset plus the tick reaches its length, and the remainder goes on to
  // the next pulse: 2000 + 200 - 2168 leaves 32. Each pulse that ends flips the level, so 35
  // T-states over three pulses of 10 flip it three times and leave 5.
  struct Case {
    std::string_view name;
    std::vector<int> pulses;
    int position, edgeOffset, tick;
    int wantPosition, wantEdgeOffset;
    bool wantEar;
  } cases[] = {
      {"remainder carries into the next pulse", {2168, 2168}, 0, 2000, 200, 1, 32, true},
      {"a tick inside a pulse", {2168, 2168}, 0, 0, 200, 0, 200, false},
      {"a zero pulse goes at a tick of 0", {0, 100}, 0, 0, 0, 1, 0, true},
      {"a tick of 0 leaves a pulse alone", {100, 100}, 0, 0, 0, 0, 0, false},
      {"several pulses in one tick", {10, 10, 10, 100}, 0, 0, 35, 3, 5, true},
      {"a pulse and a zero pulse undo each other", {10, 0, 100}, 0, 0, 10, 2, 0, false},
  };
  for (const auto& c : cases) {
    Machine x;
    TapeState& st = x.tape.st;
    st.Loaded = true;
    st.Mode = kTapeAccurate;
    st.Pulses = c.pulses;
    st.Position = c.position;
    st.EdgeOffset = c.edgeOffset;
    x.tape.Play();
    x.tape.Tick(c.tick);
    EXPECT_EQ(st.Position, c.wantPosition) << c.name;
    EXPECT_EQ(st.EdgeOffset, c.wantEdgeOffset) << c.name;
    EXPECT_EQ(st.EarLevel, c.wantEar) << c.name;
    // The level must also reach the machine's input, not just the player's own state.
    EXPECT_EQ(x.m->io.tapeEar, c.wantEar) << c.name;
    EXPECT_TRUE(st.Playing) << c.name;
  }
}

TEST(TapePlayer, StopPoints) {
  RomFolder roms;
  // A point in StopPoints stops every model tried here, while one in StopPointsIf48K stops the 48k
  // and lets the 128k and the plus3 play on.
  struct Case {
    std::string_view model;
    bool only48K;
    bool stops;
  } cases[] = {
      {"48k", false, true}, {"128k", false, true}, {"48k", true, true}, {"128k", true, false}, {"plus3", true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.model) + (c.only48K ? " 48K-only" : ""));
    auto m = ModelMachine(roms, c.model);
    TapePlayer& tape = InstallTape(*m);
    TapeState& st = tape.st;
    st.Loaded = true;
    st.Mode = kTapeAccurate;
    st.Pulses = {10, 10, 10, 10, 10};
    (c.only48K ? st.StopPointsIf48K : st.StopPoints).insert(1);
    tape.Play();
    // Pulses 0 and 1 use 20 of the 25 T-states, and the stop point is at the end of pulse 1.
    tape.Tick(25);  // pulses 0 and 1 end, 5 T-states left
    EXPECT_EQ(st.Playing, !c.stops);
    EXPECT_EQ(st.Position, 2);
    // A stop throws the 5 left-over T-states away, so that the next Play begins pulse 2 from its
    // start; without a stop they count towards pulse 2.
    EXPECT_EQ(st.EdgeOffset, c.stops ? 0 : 5);
    if (!c.stops) continue;
    tape.Tick(10);  // stopped: nothing
    EXPECT_EQ(st.Position, 2);
    tape.Play();
    // Exactly one pulse long, so Position reaches 3; the stop point at pulse 1 is behind the tape
    // and does not stop it again.
    tape.Tick(10);  // the next pulse
    EXPECT_EQ(st.Position, 3);
    EXPECT_TRUE(st.Playing);
  }
}

TEST(TapePlayer, ATAPLoadLeavesNoStopPointsOrBoundaries) {
  Machine x;
  TapeState& st = x.tape.st;
  // Stands for what an earlier TZX image may leave behind. If loadTAP kept these, the new tape
  // would stop at pulses that belong to the old one.
  st.StopPoints = {3};
  st.StopPointsIf48K = {4};
  st.BlockBoundaries = {0, 9};
  ASSERT_TRUE(x.tape.loadTAP(helloTape()));
  EXPECT_TRUE(st.StopPoints.empty());
  EXPECT_TRUE(st.StopPointsIf48K.empty());
  EXPECT_TRUE(st.BlockBoundaries.empty());
  EXPECT_EQ(st.Blocks.size(), 2u);
}

TEST(TapePlayer, LoadFile) {
  test::TempDir dir{"tape"};
  const std::vector<u8> hello = helloTape();
  // The good tape takes 21 + 9 = 30 bytes, so the bad block starts at offset 30; it claims 9 bytes
  // and has one. The error text below depends on these numbers.
  std::vector<u8> broken = concat({hello, {9, 0, 1}});
  dir.Write("hello.tap", hello);
  dir.Write("broken.tap", broken);
  // A TZX whose standard-speed block claims one byte more than it has.
  dir.Write("game.TZX", std::vector<u8>{'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20, 0x10, 0, 0, 2, 0, 0xFF});
  const std::string path = dir.Path() + "/hello.tap";

  Machine x;
  TapeState& st = x.tape.st;
  // Values other than the defaults, so that the checks after the load can tell a field left alone
  // from one that was cleared.
  st.EarLevel = true;
  st.EdgeOffset = 7;
  ASSERT_TRUE(x.tape.LoadFile(path));
  EXPECT_TRUE(st.Loaded);
  EXPECT_EQ(st.Filename, path);
  EXPECT_EQ(st.Position, 0);
  EXPECT_TRUE(st.EarLevel);  // left for the callers to rewind
  EXPECT_EQ(st.EdgeOffset, 7);
  ASSERT_EQ(st.Blocks.size(), 2u);
  EXPECT_EQ(st.Blocks[0].HeaderName, "hello");
  EXPECT_EQ(st.Blocks[1].Data.size(), 7u);
  // A copy, not a reference: st is the player's live state and would change along with a failed
  // load.
  const TapeState before = st;

  // Failures leave the tape that was loaded whole.
  struct Case {
    std::string name;
    std::string error;
  } cases[] = {
      {"broken.tap", "TAP file loaded partially (2 block(s)): block at offset 30 claims 9 bytes, only 1 remain"},
      {"game.TZX", "TZX file loaded partially (0 block(s)): truncated 0x10 block data"},
      {"missing.tap", "open " + dir.Path() + "/missing.tap: no such file or directory"},
  };
  for (const auto& c : cases) {
    // Not 0, so a failing load that rewound the tape would show.
    st.Position = 1;
    auto ok = x.tape.LoadFile(dir.Path() + "/" + c.name);
    ASSERT_FALSE(ok) << c.name;
    EXPECT_EQ(ok.error().Message(), c.error);
    EXPECT_EQ(st.Filename, path);
    EXPECT_EQ(st.Position, 1);
    EXPECT_EQ(st.Pulses, before.Pulses);
    EXPECT_EQ(st.Blocks.size(), 2u);
  }

  // Called on the state, a partial TAP keeps the blocks before the bad one.
  Machine y;
  // The same bytes that LoadFile refuses whole. Here the two good blocks stay in the state, but
  // the tape does not count as loaded.
  auto ok = y.tape.loadTAP(broken);
  ASSERT_FALSE(ok);
  EXPECT_EQ(y.tape.st.Blocks.size(), 2u);
  EXPECT_FALSE(y.tape.st.Loaded);
}

TEST(TapePlayer, Status) {
  struct Case {
    std::string_view name;
    TapeMode mode;
    bool playing;
    int position;
    // Only the sizes matter: the status divides Position by the number of pulses or of blocks and
    // drops the fraction, so 999 of 1000 is 99%. The fast row has 1000 pulses too, but reads 1 of
    // 4 blocks.
    std::size_t pulses, blocks;
    std::string want;
  } cases[] = {
      {"turbo reads as accurate", kTapeTurbo, true, 500, 1000, 4, "x.tap [Accurate, Playing, 50%]"},
      {"accurate", kTapeAccurate, false, 999, 1000, 4, "x.tap [Accurate, Stopped, 99%]"},
      {"fast counts blocks", kTapeFast, true, 1, 1000, 4, "x.tap [Fast, Playing, 25%]"},
      {"no pulses counts blocks", kTapeAccurate, false, 1, 0, 2, "x.tap [Accurate, Stopped, 50%]"},
      {"nothing to count", kTapeFast, false, 0, 0, 0, "x.tap [Fast, Stopped, 0%]"},
  };
  for (const auto& c : cases) {
    Machine x;
    TapeState& st = x.tape.st;
    st.Loaded = true;
    st.Filename = "tapes/x.tap";
    st.Mode = c.mode;
    st.Playing = c.playing;
    st.Position = c.position;
    st.Pulses.assign(c.pulses, 100);
    st.Blocks.resize(c.blocks);
    EXPECT_EQ(x.tape.GetStatus(), c.want) << c.name;
  }
}

TEST(TapePlayer, BlockList) {
  Machine x;
  // The third block has flag 0 but only 3 bytes, so it is listed as data. The fourth has a
  // header's length and an unknown type; its blanks give an empty name and the length word 0x2020,
  // which is 8224.
  ASSERT_TRUE(x.tape.loadTAP(concat({helloTape(), tapBlock(0, {9}), tapBlock(0, [] {
                                       std::vector<u8> h(17, ' ');
                                       h[0] = 7;
                                       return h;
                                     }())})));
  TapeState& st = x.tape.st;
  st.Loaded = true;
  st.Playing = true;
  EXPECT_EQ(x.tape.GetBlockInfo(),
            (std::vector<std::string>{"> 0: Header 'hello' Program 5 bytes", "  1: Data 7 bytes", "  2: Data 3 bytes",
                                      "  3: Header '' Unknown 8224 bytes"}));
  // In a pulse mode the marker follows the block whose pulses hold Position.
  st.Mode = kTapeAccurate;
  st.Position = st.blockPulses[1].first + 10;
  EXPECT_EQ(x.tape.GetBlockInfo()[1], "> 1: Data 7 bytes");
  st.Position = st.blockPulses[1].end;  // in the gap: no block
  for (const auto& line : x.tape.GetBlockInfo()) EXPECT_EQ(line.substr(0, 2), "  ");
  // Position lies inside block 1 again, but a stopped tape gets no marker.
  st.Playing = false;
  st.Position = st.blockPulses[1].first;
  EXPECT_EQ(x.tape.GetBlockInfo()[1], "  1: Data 7 bytes");
}

TEST(TapePlayer, FilenameOnly) {
  // Only "/" separates elements here: a path with backslashes comes back whole, and one that ends
  // in "/" gives an empty name.
  struct Case {
    std::string_view path, want;
  } cases[] = {{"a/b/x.tap", "x.tap"},
               {"x.tap", "x.tap"},
               {"C:\\tapes\\x.tap", "C:\\tapes\\x.tap"},
               {"tapes/", ""},
               {"/x.tap", "x.tap"}};
  for (const auto& c : cases) EXPECT_EQ(getFilenameOnly(c.path), c.want) << c.path;
}

TEST(TapePlayer, ModeChangesKeepThePlaceOnTheTape) {
  Machine x;
  ASSERT_TRUE(x.tape.loadTAP(concat({helloTape(), helloTape()})));  // four blocks
  TapeState& st = x.tape.st;
  st.Loaded = true;
  const auto& bp = st.blockPulses;
  ASSERT_EQ(bp.size(), 4u);

  // Fast, two blocks trapped, to accurate: the first pulse of block 2.
  st.Position = 2;
  // Time spent in a pulse means nothing once the tape moves to another pulse, so the mode change
  // must clear it.
  st.EdgeOffset = 123;
  x.tape.SetMode(kTapeAccurate);
  EXPECT_EQ(st.Position, bp[2].first);
  EXPECT_EQ(st.EdgeOffset, 0);
  // Accurate and turbo share the pulse position.
  st.Position += 50;
  x.tape.SetMode(kTapeTurbo);
  EXPECT_EQ(st.Position, bp[2].first + 50);
  x.tape.SetMode(kTapeAccurate);
  EXPECT_EQ(st.Position, bp[2].first + 50);
  // Back to fast in the middle of block 2: block 2 again.
  x.tape.SetMode(kTapeFast);
  EXPECT_EQ(st.Position, 2);

  // Inside a block the fast mode goes back to that block's start. In a gap the block before has
  // been played, so the next one is due: the gap after block 0 gives 1, and the one after block 3
  // gives 4, which is past the last block.
  struct Case {
    std::string_view name;
    int pulse;
    int block;
  } cases[] = {
      {"first pulse", 0, 0},
      {"last pulse of block 0", bp[0].end - 1, 0},
      {"in block 0's gap", bp[0].end, 1},
      {"in the last gap", bp[3].end, 4},
      {"at the end", static_cast<int>(st.Pulses.size()), 4},
  };
  for (const auto& c : cases) {
    // Set directly, so that c.pulse is taken as a pulse number as it stands; the SetMode call
    // below then does the only conversion.
    st.Mode = kTapeAccurate;
    st.Position = c.pulse;
    x.tape.SetMode(kTapeFast);
    EXPECT_EQ(st.Position, c.block) << c.name;
  }
  // Fast at the end to pulses: the end.
  st.Position = 4;
  // Position 4 has no entry in blockPulses, so this place needs its own answer: the end of the
  // pulses.
  x.tape.SetMode(kTapeAccurate);
  EXPECT_EQ(st.Position, static_cast<int>(st.Pulses.size()));
}

TEST(TapePlayer, SmallOperations) {
  Machine x;
  ASSERT_TRUE(x.tape.loadTAP(helloTape()));
  TapeState& st = x.tape.st;
  st.Loaded = true;
  x.tape.Pause();  // stopped: nothing
  EXPECT_FALSE(st.Playing || st.Paused);
  x.tape.Play();
  x.tape.Pause();
  EXPECT_TRUE(!st.Playing && st.Paused);
  // Pause works as a switch: a second call resumes the tape, and Playing and Paused are not both
  // true after either call.
  x.tape.Pause();
  EXPECT_TRUE(st.Playing && !st.Paused);
  x.tape.Pause();
  // Stopping a paused tape must clear Paused as well, or it would still look paused.
  x.tape.Stop();
  EXPECT_FALSE(st.Playing || st.Paused);
  st.Position = 9, st.EdgeOffset = 3, st.EarLevel = true;
  x.tape.Rewind();
  EXPECT_EQ(st.Position, 0);
  EXPECT_EQ(st.EdgeOffset, 0);
  EXPECT_FALSE(st.EarLevel);
  // The first block as stored, here the header with its flag and checksum: 17 + 2 bytes.
  EXPECT_EQ(x.tape.FirstDataBlock().size(), 19u);
  // A reset stops the tape and leaves its place.
  x.tape.Play();
  st.Position = 5;
  x.m->Reset();
  EXPECT_FALSE(st.Playing);
  EXPECT_EQ(st.Position, 5);
}

}  // namespace
}  // namespace tarvo

namespace tarvo {
namespace {

// A 17-byte header of the given type and ten-character name.
std::vector<u8> header(u8 type, std::string_view name) {
  // With the flag and checksum that tapBlock adds, this makes the 19 bytes of a standard header.
  // The bytes after the name stay 0.
  std::vector<u8> h(17, 0);
  h[0] = type;
  // Shorter names are filled up with blanks and longer ones are cut at ten characters.
  for (std::size_t i = 0; i < 10; i++) h[1 + i] = i < name.size() ? static_cast<u8>(name[i]) : ' ';
  return h;
}

TEST(TapePlayer, TheFirstProgramHeaderWithAUsableNameNamesTheTape) {
  Machine x;
  EXPECT_EQ(x.tape.firstProgramName(), "");
  // The search must pass over a code header, a program with a blank name and a data block. It then
  // takes "GAME.bas" without its ending and does not go on to "SECOND".
  ASSERT_TRUE(x.tape.loadTAP(concat({tapBlock(0, header(3, "CODE")), tapBlock(0, header(0, "")), tapBlock(0xFF, {1, 2}),
                                     tapBlock(0, header(0, "GAME.bas")), tapBlock(0, header(0, "SECOND"))})));
  x.tape.st.Loaded = true;
  EXPECT_EQ(x.tape.firstProgramName(), "GAME");
  // The machine takes it only once the tape has moved.
  EXPECT_EQ(x.m->FirstProgram(), "");
  x.tape.st.Position = 1;
  EXPECT_EQ(x.m->FirstProgram(), "GAME");
}

}  // namespace
}  // namespace tarvo
