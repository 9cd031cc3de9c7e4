/*
 * Runs the deck's per-frame state over a tape and applies its buttons. Update first settles a
 * running rewind, then fills the view, and last advances the idle, linger and slide timers. A
 * rewind is only an animation until it ends or is cut: the tape keeps its old Position meanwhile,
 * and rewindShows supplies the counter. Play, Stop and a start of the tape from elsewhere cut it
 * at the place shown.
 */
#include "app/tape/tape_deck.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tarvo {

namespace {

bool live(const tapeDeck& d, const TapePlayer* tape) {
  if (d.place == kDeckOff || tape == nullptr) return false;
  const TapeState& st = tape->st;
  return st.Loaded && !st.Pulses.empty() && (st.Mode == kTapeAccurate || st.Mode == kTapeTurbo);
}

void toStart(TapeState& st) {
  st.Position = 0;
  st.EdgeOffset = 0;
  st.EarLevel = false;
}

}  // namespace

int nextCassette(int n, int current, std::mt19937& rng) {
  if (n < 2) return 0;
  if (current < 0 || current >= n) return std::uniform_int_distribution<int>(0, n - 1)(rng);
  // Steps 1 to n - 1 places on, so it cannot land on current: for n = 12 and current = 11 the sums
  // 12 to 22 wrap to 0 to 10.
  return (current + 1 + std::uniform_int_distribution<int>(0, n - 2)(rng)) % n;
}

std::string TapePlayer::deckLabel() const {
  if (std::string name = firstProgramName(); !name.empty()) return name;
  std::string path = st.Filename;
  // getFilenameOnly splits at "/" only, so backslashes are turned first: "a\b.tap" gives "b".
  std::ranges::replace(path, '\\', '/');
  std::string name = getFilenameOnly(path);
  if (const auto dot = name.rfind('.'); dot != std::string::npos) name.resize(dot);
  if (name == "." || name == "/") return "";
  return name;
}

int tapeDeck::choose(int n, int current) { return pick ? pick(n, current) : nextCassette(n, current, rng); }

i64 tapeDeck::rewindShows() const {
  if (rew.dur <= 0) return 0;
  return static_cast<i64>(static_cast<double>(rew.from) * rew.left / rew.dur);
}

void tapeDeck::Update(TapePlayer* tape, double dt, tapeDeckView& view) {
  if (!live(*this, tape)) {
    linger = appear = idle = 0;
    mode = form = kDeckFull;
    wasPlaying = false;
    view = tapeDeckView{};
    return;
  }
  TapeState& st = tape->st;
  tapeClock& clock = tape->clock;
  // The clock belongs to the player, and refresh overwrites its generation; both values must be
  // read before it to notice a new list.
  const bool hadList = clock.indexed;
  const u64 before = clock.first;
  clock.refresh(st.Pulses, st.PulsesGeneration);
  const bool newList = !hadList || clock.first != before;

  if (rew.active) {
    if (st.Playing) {
      // Play began outside the deck's buttons: the tape is moved to the place shown, or it would
      // go on from where the rewind started.
      cutRewind(tape);
    } else {
      rew.left -= dt;
      if (rew.left <= 0) {
        rew.active = false;
        toStart(st);
      }
    }
  }
  const int count = static_cast<int>(st.Pulses.size());
  // Position still holds the old place during a rewind, so a rewind begun at the end must not
  // count as standing there.
  const bool atEnd = st.Position >= count && !rew.active;

  view = tapeDeckView{};
  view.Playing = st.Playing;
  view.Paused = st.Paused;
  view.Rewinding = rew.active;
  view.AtEnd = atEnd;
  view.Length = static_cast<double>(clock.total) / kTapeClockHz;
  const i64 t = rew.active ? rewindShows() : clock.elapsed(st.Pulses, st.Position, st.EdgeOffset);
  view.Elapsed = static_cast<double>(t) / kTapeClockHz;
  view.Fraction = clock.total > 0 ? std::min(static_cast<double>(t) / static_cast<double>(clock.total), 1.0) : 0;

  if (file != st.Filename || !labelOK || newList) {
    mode = kDeckFull;
    idle = 0;
    // The first label passes -1, which allows any colour; later ones pass the current colour,
    // which nextCassette then avoids.
    variant = choose(kCassetteColours, labelOK ? variant : -1);
    label = tape->deckLabel();
    file = st.Filename;
    labelOK = true;
  }
  view.Label = label;
  view.Variant = variant;

  // A start of play opens a chip or closed deck to full size. PressFromChip sets wasPlaying itself
  // so that this does not fire.
  if (st.Playing && !wasPlaying) {
    mode = kDeckFull;
    idle = 0;
  }
  wasPlaying = st.Playing;

  const bool busy = (st.Playing && !st.Paused && !atEnd) || rew.active;
  if (mode != kDeckFull || busy || hot || atEnd) {
    idle = 0;
  } else {
    idle += dt;
    if (idle >= kDeckIdleSeconds) mode = kDeckChip;
  }
  view.Mode = mode;

  if (rew.active)
    spin -= 22 * dt;
  else if (st.Playing && !atEnd)
    spin += 2 * dt;
  constexpr double kTurn = 2 * std::numbers::pi;
  spin = std::fmod(spin, kTurn);
  if (spin < 0) spin += kTurn;
  view.Spin = spin;

  if (atEnd) {
    // ended marks the linger as used for this stay; without it the countdown would restart each
    // time it ran out and the deck would never hide.
    if (linger <= 0 && !ended) {
      linger = kDeckLingerSeconds;
      ended = true;
    }
    linger -= dt;
  } else {
    linger = 0;
    ended = false;
  }

  const bool hide = mode == kDeckClosed || (atEnd && linger <= 0);
  // Moves from wherever the slide stands, so a change of direction does not jump; at 0.02 s a
  // frame a full slide takes about 11 frames.
  appear = std::clamp(appear + (hide ? -dt : dt) / kDeckSlideSeconds, 0.0, 1.0);
  if (mode != kDeckClosed) form = mode;
  view.Form = form;
  view.Slide = 1 - appear;
  view.Visible = !hide || appear > 0;
}

void tapeDeck::Press(TapePlayer* tape, tapeButton button) {
  if (tape == nullptr || !tape->st.Loaded) return;
  TapeState& st = tape->st;
  switch (button) {
    case kTapeButtonPlay:
      cutRewind(tape);
      if (st.Loaded) {
        st.Playing = true;
        st.Paused = false;
      }
      break;
    case kTapeButtonRewind: startRewind(tape); break;
    case kTapeButtonStop:
      cutRewind(tape);
      st.Playing = false;
      st.Paused = false;
      break;
    case kTapeButtonPause:
      // A rewind clears both flags, so Pause does nothing while one runs.
      if (st.Paused) {
        st.Playing = true;
        st.Paused = false;
      } else if (st.Playing) {
        st.Playing = false;
        st.Paused = true;
      }
      break;
    default: break;
  }
}

void tapeDeck::PressFromChip(TapePlayer* tape) {
  if (tape == nullptr || !tape->st.Loaded) return;
  Press(tape, tape->st.Playing ? kTapeButtonPause : kTapeButtonPlay);
  wasPlaying = tape->st.Playing;
}

void tapeDeck::startRewind(TapePlayer* tape) {
  if (tape == nullptr) return;
  TapeState& st = tape->st;
  st.Playing = false;
  st.Paused = false;
  rew = {};
  tape->clock.refresh(st.Pulses, st.PulsesGeneration);
  const i64 t = tape->clock.elapsed(st.Pulses, st.Position, st.EdgeOffset);
  if (t > 0) {
    // Forty times playing speed within limits: 60 s of tape rewinds in 1.5 s, 20 s in 0.7 s, five
    // minutes in 4 s.
    const double dur = std::clamp(static_cast<double>(t) / kTapeClockHz / 40, 0.7, 4.0);
    rew = {.active = true, .from = t, .dur = dur, .left = dur};
    ended = false;
    linger = 0;
    return;
  }
  toStart(st);
}

void tapeDeck::cutRewind(TapePlayer* tape) {
  if (!rew.active || tape == nullptr) return;
  const i64 t = rewindShows();
  rew.active = false;
  TapeState& st = tape->st;
  // seek relies on the index, so it is brought up to date before the shown time becomes a
  // position.
  tape->clock.refresh(st.Pulses, st.PulsesGeneration);
  const auto [pos, off] = tape->clock.seek(st.Pulses, t);
  st.Position = pos;
  st.EdgeOffset = off;
  st.EarLevel = false;
}

}  // namespace tarvo
