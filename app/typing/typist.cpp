// The phantom typist's state table, its ULA watch and its frame step.
#include "app/typing/typist.hpp"

#include <algorithm>
#include <bit>

#include "app/machine/model_table.hpp"
#include "app/tape/tape_types.hpp"
#include "app/typing/autorun.hpp"
#include "assets/roms/romset.hpp"

namespace tarvo {

namespace {

// The keys the typist holds in each state (states 0-27; most press none).
const std::array<std::vector<matrixPos>, 28>& typistStateKeys() {
  static const auto table = [] {
    const matrixPos J{6, 3}, symShift{7, 1}, P{5, 0}, enter{6, 0}, L{6, 1}, O{5, 1}, A{1, 0}, D{1, 2}, capsShift{0, 0},
        I{5, 2}, C{0, 3}, E{2, 2}, six{4, 4}, T{2, 4}, Z{0, 1};
    std::array<std::vector<matrixPos>, 28> k;
    k[2] = {J};
    k[3] = k[4] = {symShift, P};
    k[5] = k[6] = k[21] = {enter};
    k[8] = k[25] = {L};
    k[9] = k[15] = k[26] = {O};
    k[10] = {A};
    k[11] = k[16] = {D};
    k[12] = {capsShift, symShift};
    k[13] = {I};
    k[14] = {C};
    k[17] = {E};
    k[20] = {capsShift, six};
    k[23] = {T};
    k[24] = {symShift, Z};

    return k;
  }();
  return table;
}

}  // namespace

const std::array<TypistStateRow, 28> typistStates = {{
    {0, 0},  {-1, 0},  {3, 8},  {-1, 0}, {-1, 5}, {-1, 0}, {7, 3},   {8, 600}, {9, 2},   {10, 0},
    {11, 5}, {3, 4},   {13, 0}, {5, 4},  {15, 0}, {16, 4}, {17, 0},  {5, 4},   {19, 50}, {20, 24},
    {21, 4}, {22, 10}, {8, 28}, {24, 4}, {4, 4},  {26, 5}, {10, 30}, {8, 30},
}};

namespace {

// The state each mode begins with after the first full keyboard scan.
constexpr int kFirstState[8] = {2, 2, 6, 20, 19, 18, 27, 27};

// The 48K BASIC ROM's LD-BYTES up to the end of its edge routines: a ULA
// read from there is the ROM's loader listening to the tape.
constexpr u16 kLoaderFrom = 0x0556, kLoaderEnd = 0x0605;

bool romLoaderListens(const Tarvo& zx) {
  const u16 pc = zx.cpu.PC;
  if (pc < kLoaderFrom || pc >= kLoaderEnd) return false;
  const SpectrumMemory& mem = zx.memory;
  return !mem.is128K() || mem.romBank() == (mem.isPlus3() ? 3 : 1);
}

}  // namespace

phantomTypist::phantomTypist(Tarvo& m, TapeControl* tape) : zx(m), tape(tape) {
  m.io.typistULARead = Callback<void(u16)>::Member<&phantomTypist::ulaRead>(this);
}

phantomTypist::~phantomTypist() { zx.io.typistULARead = {}; }

void phantomTypist::start(int m) {
  mode = m;
  commands = delay = 0;
  bootFrames = 0;
  rowsRead = 0;
  awaitingLoader = loaderHeard = false;
  state = next = 1;
  zx.io.typistKeys.fill(0);
  typistBegan(zx);
}

void phantomTypist::stop() {
  if (state == 0 && !awaitingLoader) return;
  state = next = 0;
  awaitingLoader = false;
  zx.io.typistKeys.fill(0);
  typistEnded(zx);
}

int phantomTypist::successor() const {
  switch (state) {
    case 6:
      // The 128K menu's Tape Loader chosen: the tape starts once the ROM's
      // loader listens, and nothing more is typed; keys typed later would
      // reach whatever program the tape brings.
      return 0;
    case 3: return mode == 5 && commands == 0 ? 23 : 4;
    case 4:
      switch (mode) {
        case 0:
        case 6: return 5;
        case 1: return 12;
        case 3:
        case 4:
        case 7: return 14;
        case 5: return commands == 0 ? 5 : 14;
        default: return 0;
      }
    case 5: return mode == 5 && commands == 0 ? 25 : 0;
    default: return typistStates[std::size_t(state)].next;
  }
}

bool phantomTypist::pacedByScans() const { return mode == 4 || mode == 5; }

bool phantomTypist::started() const {
  return !zx.bootWatch || zx.bootWatch->Booted() || bootFrames > kAutorunBootFrames;
}

void phantomTypist::startTape() {
  tape->Rewind();
  tape->Play();
}

void phantomTypist::ulaRead(u16 port) {
  if (awaitingLoader) {
    loaderHeard = loaderHeard || romLoaderListens(zx);
    return;
  }
  if (state == 0) return;
  if (state == 1 || pacedByScans()) {
    const u8 high = u8(port >> 8);
    if (std::popcount(u8(~high)) == 1) rowsRead |= u8(~high);
  }
  if (delay != 0) return;
  if (state == 1) {
    if (rowsRead == 0xFF && started()) next = kFirstState[mode & 7];
    return;
  }
  if (pacedByScans() && rowsRead != 0xFF) return;
  next = successor();
}

void phantomTypist::frame() {
  if (awaitingLoader) {
    if (!loaderHeard && --loaderWait > 0) return;
    awaitingLoader = false;
    startTape();
    typistEnded(zx);
    return;
  }
  const bool scanned = rowsRead == 0xFF;
  rowsRead = 0;
  if (state == 1 && !started()) bootFrames++;
  if (next != state) {
    if (mode == 5 && state == 5) commands++;
    const int old = state;
    state = next;
    delay = typistStates[std::size_t(state)].delay;
    const bool tapeNow = tape && tape->Loaded() && (old == 6 || (old == 5 && (mode != 5 || commands == 2)));
    if (tapeNow && old == 6 && tape->Mode() != kTapeFast) {
      // The Tape Loader, with the tape's pulses played: the tape starts
      // when the ROM's loader listens.
      awaitingLoader = true;
      loaderHeard = false;
      loaderWait = kLoaderWaitFrames;
    } else if (tapeNow) {
      startTape();
    }
    if (state == 0 && !awaitingLoader) typistEnded(zx);
  }
  if (delay > 0 && (scanned || !pacedByScans())) delay--;
  zx.io.typistKeys.fill(0);
  if (delay != 0 || state <= 1) return;
  for (matrixPos k : typistStateKeys()[std::size_t(state)]) zx.io.typistKeys[k.row] |= u8(1u << k.col);
}

bool isInvestronica128(const Tarvo& m) {
  const auto rom = BuiltInROM("rom/" + std::string(findModel("spanish128k")->files[0]));
  if (!rom || rom->size() != m.memory.rom[0].size()) return false;
  return std::ranges::equal(*rom, m.memory.rom[0]);
}

TypistModeResult typistMachineMode(const Tarvo& m, bool code) {
  if (m.memory.isNext() || m.customROM) return {};
  if (m.memory.isTS2068()) return {code ? 1 : 0, true};
  if (m.memory.isPlus3()) return {m.io.hasFDC ? (code ? 5 : 2) : (code ? 4 : 2), true};
  if (m.memory.is128K()) return {isInvestronica128(m) ? (code ? 7 : 6) : (code ? 3 : 2), true};
  return {code ? 1 : 0, true};
}

phantomTypist& installTypist(Tarvo& m, TapeControl* tape) {
  m.typist.reset();  // the old typist lets go of the ULA hook first
  auto t = std::make_unique<phantomTypist>(m, tape);
  phantomTypist& installed = *t;
  m.typist = std::move(t);
  return installed;
}

phantomTypist* installedTypist(Tarvo& m) { return dynamic_cast<phantomTypist*>(m.typist.get()); }

bool AutoloadTape(Tarvo& m, TapeControl* tape, i64 defaultTypistRunAhead) {
  if (!tape || !tape->Loaded() || m.stopped) return false;
  // A standard header block: flag 0x00, then the type (3 for CODE).
  const std::span<const u8> first = tape->FirstDataBlock();
  if (first.empty()) return false;
  bool code = false;
  if (first[0] == 0x00) {
    code = first.size() >= 2 && first[1] == 3;
  } else {
    // Headerless data first: typed as a program tape.
  }
  const TypistModeResult mode = typistMachineMode(m, code);
  if (!mode.ok) return false;
  m.Reset();
  tape->Stop();
  tape->Rewind();
  phantomTypist* typist = installedTypist(m);
  if (!typist) typist = &installTypist(m, tape);
  typist->tape = tape;
  if (m.typistRunAhead == 0) m.typistRunAhead = defaultTypistRunAhead;
  typist->start(mode.mode);
  return true;
}

int cancelTypistOnKey(Tarvo& m, const std::array<u8, 8>& before) {
  const bool typing = (m.typist && m.typist->Typing()) || m.autorun;
  if (!typing) return 0;
  for (std::size_t r = 0; r < before.size(); r++) {
    // A bit that was set (up) before and is clear (down) now: the user's
    // keys stand alone, with nothing typed for them before or after.
    if (before[r] & ~m.io.keyboard[r] & 0x1F) {
      if (m.typist) m.typist->Stop();
      const auto* run = dynamic_cast<const autorun*>(m.autorun.get());
      const int typed = run && run->typing ? run->keys.LineTyped() : 0;
      m.autorun.reset();
      return typed;
    }
  }
  return 0;
}

void typistBegan(Tarvo& m) {
  if (m.typistRunAhead <= 0 || m.typistMuted || !m.audio || m.audio->Backend() != kAudioBackendStream) return;
  AudioEngine* e = m.audio->Engine();
  if (!e || !e->Enabled()) return;
  (void)e->SetEnabled(false);
  m.typistMuted = true;
}

void typistEnded(Tarvo& m) {
  if (m.typistMuted && m.audio && m.audio->Backend() == kAudioBackendStream)
    if (AudioEngine* e = m.audio->Engine()) (void)e->SetEnabled(true);
  m.typistMuted = false;
}

}  // namespace tarvo
