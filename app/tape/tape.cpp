/*
 * Loads tape images and plays them to the machine's ear input, as a list of pulse lengths in
 * T-states or block by block through the fast loader. Tick moves the tape on, and each pulse that
 * ends flips the ear level. Position counts blocks in fast mode and pulses otherwise, and also
 * while fast mode has fallen back to pulses. Whatever changes between the two, SetMode, playPulses
 * and the end of the tape, must convert it. EarRead triggers the fallback when a program samples
 * the ear itself and a non-standard block lies ahead.
 */
#include "app/tape/tape.hpp"

#include <algorithm>
#include <cctype>
#include <limits>

#include <fmt/format.h>

#include "app/machine/media.hpp"
#include "base/file.hpp"
#include "base/log_writers.hpp"
#include "pkg/tap/tap.hpp"

namespace tarvo {

namespace {

// The ROM saving routine's timings, in T-states.
constexpr int kPilotPulse = 2168;
constexpr int kPilotHeader = 8063;  // pulses before a flag below 0x80
constexpr int kPilotData = 3223;    // pulses before a flag of 0x80 or more
constexpr int kSync1 = 667, kSync2 = 735;
constexpr int kBit0 = 855, kBit1 = 1710;
constexpr int kTStatesPerMs = 3500;
constexpr int kTAPGapMs = 1000;

bool endsWithTZX(std::string_view path) {
  // A shorter path would make the subtraction below wrap around.
  if (path.size() < 4) return false;
  std::string tail(path.substr(path.size() - 4));
  std::ranges::transform(tail, tail.begin(), [](unsigned char c) { return std::tolower(c); });
  return tail == ".tzx";
}

// The state's contents (everything a load replaces) moved from one state to another.
void takeContents(TapeState& to, TapeState& from) {
  to.Blocks = std::move(from.Blocks);
  to.Pulses = std::move(from.Pulses);
  // Counted up and not copied from the other state, so the number changes with every replacement,
  // clearing included.
  to.PulsesGeneration++;
  to.BlockBoundaries = std::move(from.BlockBoundaries);
  to.StopPoints = std::move(from.StopPoints);
  to.StopPointsIf48K = std::move(from.StopPointsIf48K);
  to.blockPulses = std::move(from.blockPulses);
}

void clearContents(TapeState& st) {
  TapeState empty;
  takeContents(st, empty);
}

// The same rule as TapePlayer::addTZXPause, on any pulse list.
void appendGap(std::vector<int>& pulses, int n) {
  if (n < 1) return;
  // The longest TZX pause, 65535 ms, gives 229372500, which fits an int.
  const int len = n * kTStatesPerMs;
  // The level starts low and flips with each pulse, so after an even count it is low and the gap
  // can follow at once. After an odd count it is high: 1 ms ends the last pulse and the rest is
  // low. Every branch leaves an even count, hence the zero pulse, so what follows starts low.
  if (pulses.size() % 2 == 0) {
    pulses.insert(pulses.end(), {len, 0});
  } else if (n == 1) {
    pulses.push_back(kTStatesPerMs);
  } else {
    pulses.insert(pulses.end(), {kTStatesPerMs, len - kTStatesPerMs, 0});
  }
}

// Fills st's contents from a TAP image; the error names the blocks kept.
Result<void> decodeTAPInto(TapeState& st, std::span<const u8> image) {
  clearContents(st);
  tap::Decoded d = tap::Decode(image);
  for (const tap::Block& b : d.blocks) {
    TapeBlock tb;
    // Room for the flag and the checksum, which are played along with the data.
    tb.Data.reserve(b.Data.size() + 2);
    tb.Data.push_back(b.Flag);
    tb.Data.insert(tb.Data.end(), b.Data.begin(), b.Data.end());
    tb.Data.push_back(b.Checksum);
    tb.IsHeader = b.IsHeader;
    tb.HeaderType = b.Type;
    tb.HeaderName = b.Name;
    tb.DataLength = b.DataLength;
    const std::vector<int> pulses = TapePlayer::genPulses(tb.Data);
    const int first = static_cast<int>(st.Pulses.size());
    st.Pulses.insert(st.Pulses.end(), pulses.begin(), pulses.end());
    // The range ends before the gap is added, so a position in the gap belongs to no block.
    st.blockPulses.push_back({first, static_cast<int>(st.Pulses.size())});
    appendGap(st.Pulses, kTAPGapMs);
    st.Blocks.push_back(std::move(tb));
  }
  if (d.error) return Fail(Wrap(fmt::format("TAP file loaded partially ({} block(s))", d.blocks.size()), *d.error));
  return {};
}

}  // namespace

TapePlayer& InstallTape(Tarvo& m) {
  auto player = std::make_unique<TapePlayer>(m);
  player->AttachFastLoader();
  TapePlayer& p = *player;
  // Points at the object that m.tape owns; moving the unique_ptr does not move the player, so the
  // address holds.
  m.tapeControl = &p;
  m.tape = std::move(player);
  return p;
}

bool tapeHoldsNothing(const TapeState& st) { return st.Blocks.empty() && st.Pulses.empty(); }

// Null when the machine has no tape or one of another class.
TapePlayer* tapeOf(Tarvo& m) { return dynamic_cast<TapePlayer*>(m.tape.get()); }

Result<void> TapePlayer::LoadFile(const std::string& path) {
  auto bytes = ReadFile(path, kMaxTapeFileBytes);
  if (!bytes) return Fail(bytes.error());
  // No bytes at all is an empty tape in either format, not a bad TZX header.
  if (bytes->empty()) return Fail(Error(ErrEmptyTape));
  // Decoding goes into a separate player, so a bad or empty file returns before this player's own
  // tape is touched.
  TapePlayer fresh(zx);
  auto ok = endsWithTZX(path) ? fresh.loadTZX(*bytes) : fresh.loadTAP(*bytes);
  if (!ok) return ok;
  if (tapeHoldsNothing(fresh.st)) return Fail(Error(ErrEmptyTape));
  takeContents(st, fresh.st);
  st.Loaded = true;
  st.Filename = path;
  st.Position = 0;
  st.Pulsing = false;
  st.Playing = false;
  st.Paused = false;
  return {};
}

Result<void> TapePlayer::loadTAP(std::span<const u8> image) { return decodeTAPInto(st, image); }

std::vector<int> TapePlayer::genPulses(std::span<const u8> data) {
  std::vector<int> out;
  if (data.empty()) return out;
  const int pilot = data[0] < 0x80 ? kPilotHeader : kPilotData;
  // A pilot, two sync pulses and 16 for each byte: a 19-byte header makes 8063 + 2 + 304 = 8369.
  // The sum is odd for any length, so a TAP gap takes the 1 ms branch.
  out.reserve(static_cast<std::size_t>(pilot) + 2 + data.size() * 16);
  out.assign(static_cast<std::size_t>(pilot), kPilotPulse);
  out.push_back(kSync1);
  out.push_back(kSync2);
  // Highest bit first, two equal pulses a bit: 0x80 gives two of 1710 and then fourteen of 855.
  for (const u8 byte : data)
    for (int bit = 7; bit >= 0; bit--) {
      const int len = (byte >> bit & 1) ? kBit1 : kBit0;
      out.push_back(len);
      out.push_back(len);
    }
  return out;
}

void TapePlayer::addTZXPause(int n) { appendGap(st.Pulses, n); }

void TapePlayer::Tick(int t) {
  if (!st.Playing || !st.Loaded) return;
  // The fast loader is tried at every tick, and time moves the tape only once it plays pulses.
  if (st.Mode == kTapeFast) {
    if (fl.Enabled) fl.TryIntercept(zx, *this);
    if (!st.Pulsing) return;
  }
  // Most ticks end inside the pulse being played.
  const auto pos = static_cast<std::size_t>(st.Position);
  // Strictly less: with 8 T-states left, 7 stay inside the pulse and 8 reach the edge, which
  // tickEdges must handle.
  if (pos < st.Pulses.size() && t >= 0 && t < st.Pulses[pos] - st.EdgeOffset) [[likely]] {
    st.EdgeOffset += t;
    return;
  }
  tickEdges(t);
}

// How many T-states can pass before a Tick has to act. With 2168 in the pulse and 2160 played the
// answer is 7, since the edge comes on the eighth. Past the last pulse it is 0, so that the next
// Tick can end the tape.
int TapePlayer::Slack() const {
  if (!st.Playing || !st.Loaded) return std::numeric_limits<int>::max();  // a Tick does nothing
  if (st.Mode == kTapeFast) return 0;                                     // the trap looks at every step
  const auto pos = static_cast<std::size_t>(st.Position);
  if (pos >= st.Pulses.size()) return 0;
  return std::max(0, st.Pulses[pos] - st.EdgeOffset - 1);  // the edge comes on the T-state after
}

void TapePlayer::tickEdges(int t) {
  const int count = static_cast<int>(st.Pulses.size());
  while (st.Position < count) {
    const int d = st.Pulses[static_cast<std::size_t>(st.Position)] - st.EdgeOffset;
    // A zero-length pulse is finished even when no time is left, so its flip comes together with
    // the edge before it.
    if (d > 0 && t <= 0) break;
    if (t < d) {
      st.EdgeOffset += t;
      break;
    }
    // The pulse ends with an edge.
    const int p = st.Position++;
    st.EdgeOffset = 0;
    st.EarLevel = !st.EarLevel;
    zx.io.tapeEar = st.EarLevel;
    // Stop points are indexes of the pulse that has just ended. Position is already on the next
    // one, so Play goes on from there, and the time left over is dropped.
    if ((!st.StopPoints.empty() && st.StopPoints.contains(p)) ||
        (!st.StopPointsIf48K.empty() && !zx.memory.is128K() && st.StopPointsIf48K.contains(p))) {
      st.Playing = false;
      break;
    }
    t -= d;
  }
  if (st.Position >= count) {
    st.Playing = false;
    // Fast mode counts blocks again from here, and the number of blocks stands for the end.
    if (st.Pulsing) {
      st.Pulsing = false;
      st.Position = static_cast<int>(st.Blocks.size());
    }
    Fprintf(logOut(), "Tape: End of tape reached\n");
  }
}

void TapePlayer::EarRead() {
  if (st.Mode != kTapeFast || st.Pulsing || !st.Playing || !st.Loaded || !fl.Enabled) return;
  if (!fl.samplingCode(zx)) return;
  const u64 now = zx.cpu.Cycles;
  // Counts reads within a window that starts at its first read. Too few reads before it runs out
  // start the count anew, so an occasional look at the ear does not set off the pulses.
  if (now - sampleFrom_ > kSamplingWindow) {
    sampleFrom_ = now;
    samples_ = 0;
  }
  // Once a window: the reads go on, and the search ahead runs only once.
  if (++samples_ != kSamplingReads) return;
  if (customBlockAhead()) playPulses();
}

bool TapePlayer::customBlockAhead() const {
  for (std::size_t b = static_cast<std::size_t>(std::max(st.Position, 0)); b < st.Blocks.size(); b++)
    if (!st.Blocks[b].Standard) return true;
  return false;
}

void TapePlayer::playPulses() {
  const int blocks = static_cast<int>(st.blockPulses.size());
  // The end of the tape, kept when every block has been taken.
  int p = static_cast<int>(st.Pulses.size());
  if (st.Position <= 0) {
    p = 0;
  } else if (st.Position < blocks) {
    const auto b = static_cast<std::size_t>(st.Position);
    p = st.blockPulses[b].first;
    // The first block of the image that follows the last block taken: a
    // tone, a pulse run or a pause before the data.
    const auto it = std::ranges::lower_bound(st.BlockBoundaries, st.blockPulses[b - 1].end);
    // With the last block ending at 8369, boundaries at 8372 and 8672 and the next data at 8672,
    // playing starts at 8372 and the tone before the data is heard.
    if (it != st.BlockBoundaries.end() && *it < p) p = *it;
  }
  st.Pulsing = true;
  st.Position = p;
  st.EdgeOffset = 0;
  // The level the pulses leave there, played from the start.
  st.EarLevel = (p & 1) != 0;
  zx.io.tapeEar = st.EarLevel;
}

void TapePlayer::Play() {
  if (!st.Loaded) return;
  st.Playing = true;
  st.Paused = false;
}

void TapePlayer::Stop() {
  st.Playing = false;
  st.Paused = false;
}

// Toggles between playing and paused. Stop clears Paused, so on a stopped tape this does nothing.
void TapePlayer::Pause() {
  if (st.Playing) {
    st.Playing = false;
    st.Paused = true;
  } else if (st.Paused) {
    st.Playing = true;
    st.Paused = false;
  }
}

// Leaves Playing alone: a running tape goes on from the start.
void TapePlayer::Rewind() {
  st.Position = 0;
  st.Pulsing = false;
  st.EdgeOffset = 0;
  st.EarLevel = false;
}

void TapePlayer::SetMode(int mode) {
  // Asked before Mode and Pulsing change; if the answer differs afterwards, Position has to be
  // converted.
  const bool wasFast = st.countsBlocks();
  st.Mode = mode;
  if (mode != kTapeFast) st.Pulsing = false;
  const bool toFast = st.countsBlocks();
  if (wasFast == toFast) return;
  const int blocks = static_cast<int>(st.blockPulses.size());
  if (wasFast) {
    // A block becomes its first pulse, and anything outside the list becomes the end of the tape.
    st.Position = st.Position >= 0 && st.Position < blocks ? st.blockPulses[static_cast<std::size_t>(st.Position)].first
                                                           : static_cast<int>(st.Pulses.size());
    st.EdgeOffset = 0;
    return;
  }
  // Finds the first block that ends after the position. Inside a block this is the block itself,
  // from its start; in the gap after it, the next one.
  int b = 0;
  while (b < blocks && st.blockPulses[static_cast<std::size_t>(b)].end <= st.Position) b++;
  st.Position = b;
}

int TapePlayer::blockAtPulse() const {
  // The end is exclusive, so pauses and tones between blocks give -1.
  for (std::size_t i = 0; i < st.blockPulses.size(); i++)
    if (st.Position >= st.blockPulses[i].first && st.Position < st.blockPulses[i].end) return static_cast<int>(i);
  return -1;
}

// True when a block's end lies after from and not after to: for an end at 8369, going from 8368 to
// 8369 counts and from 8369 to 8400 does not.
bool TapePlayer::BlockEndPassed(int from, int to) const {
  if (st.countsBlocks() || to <= from) return false;
  // The blocks lie in pulse order: the first that ends after from.
  const auto b = std::ranges::upper_bound(st.blockPulses, from, {}, &BlockPulses::end);
  return b != st.blockPulses.end() && b->end <= to;
}

// The span looks into the player's own blocks and holds only until another load replaces them.
std::span<const u8> TapePlayer::FirstDataBlock() const {
  for (const TapeBlock& b : st.Blocks)
    if (!b.Data.empty()) return b.Data;
  return {};
}

}  // namespace tarvo
