// The tape deck's model: the cassette player drawn over the picture while a
// tape plays pulse by pulse. Advanced once per window frame over the front
// machine's tape, it turns the tape's state into a view record for the
// overlay, and owns what the player does not: the elapsed and total time,
// the animated rewind, the buttons' effect, the cassette's colour and label
// for each new tape, the idle shrink to a chip, the linger at the tape's end
// and the appear and disappear slide. It draws nothing and reads no input.
//
//   tapeDeck deck;                    // one per window
//   deck.place = setting; deck.hot = pointerOverDeck;
//   tapeDeckView v;
//   deck.Update(tapeOf(front), frameSeconds, v);   // holding the machine's lock
//   if (clicked) deck.Press(tapeOf(front), kTapeButtonPlay);
#pragma once

#include <array>
#include <functional>
#include <random>
#include <string>
#include <string_view>

#include "app/tape/tape.hpp"
#include "base/types.hpp"

namespace tarvo {

// Where the deck sits.
using tapeDeckPlace = int;
inline constexpr tapeDeckPlace kDeckOff = 0;
inline constexpr tapeDeckPlace kDeckTop = 1;
inline constexpr tapeDeckPlace kDeckBottom = 2;

using deckMode = int;
inline constexpr deckMode kDeckFull = 0;
inline constexpr deckMode kDeckChip = 1;
inline constexpr deckMode kDeckClosed = 2;

using tapeButton = int;
inline constexpr tapeButton kTapeButtonPlay = 0;
inline constexpr tapeButton kTapeButtonRewind = 1;
inline constexpr tapeButton kTapeButtonStop = 2;
inline constexpr tapeButton kTapeButtonPause = 3;
// The buttons' names in the debugger console, in tapeButton order.
inline constexpr std::array<std::string_view, 4> kTapeButtonNames{"Play", "Rewind", "Stop", "Pause"};

inline constexpr int kCassetteColours = 12;
inline constexpr double kDeckSlideSeconds = 0.22;
inline constexpr double kDeckIdleSeconds = 6;
inline constexpr double kDeckLingerSeconds = 4;

struct tapeDeckView {
  bool Visible = false;
  bool Playing = false, Paused = false;
  double Fraction = 0;             // elapsed / total, 0 to 1
  double Elapsed = 0, Length = 0;  // seconds
  bool Rewinding = false;
  bool AtEnd = false;  // at or past the last pulse, no rewind running
  std::string Label;
  int Variant = 0;
  double Spin = 0;  // reel angle, radians
  deckMode Mode = kDeckFull;
  deckMode Form = kDeckFull;  // never closed
  double Slide = 0;           // 1 - appear
};

// A random colour index in [0, n): any for a current outside [0, n), else
// one of the other n - 1, uniformly; 0 when n < 2.
[[nodiscard]] int nextCassette(int n, int current, std::mt19937& rng);

class tapeDeck {
 public:
  void Update(TapePlayer* tape, double dt, tapeDeckView& view);
  void Press(TapePlayer* tape, tapeButton button);
  void PressFromChip(TapePlayer* tape);
  void startRewind(TapePlayer* tape);
  void cutRewind(TapePlayer* tape);

  tapeDeckPlace place = kDeckOff;  // copied from the setting every frame
  double linger = 0;               // seconds before a deck at the end hides
  std::string file;                // the tape file the label was made for
  std::string label;
  bool labelOK = false;                         // label, file and variant are valid
  bool ended = false;                           // the linger started for this stay at the end
  int variant = 0;                              // cassette colour, 0 to 11
  double spin = 0;                              // reel angle in [0, 2 pi)
  std::function<int(int n, int current)> pick;  // unset: nextCassette over rng
  deckMode mode = kDeckFull;
  double idle = 0;   // seconds the tape stood still with the full deck shown
  bool hot = false;  // the pointer is over the deck (set every frame)
  bool wasPlaying = false;
  double appear = 0;          // 1 shown, 0 slid away
  deckMode form = kDeckFull;  // the last mode other than closed
  double wheel = 0;           // the overlay's gathered wheel movement
  double wheelCool = 0;       // the overlay's wheel repeat delay
  struct Rewind {
    bool active = false;
    i64 from = 0;     // elapsed T-states when it began
    double dur = 0;   // seconds
    double left = 0;  // seconds
  } rew;

 private:
  std::mt19937 rng{std::random_device{}()};
  int choose(int n, int current);
  // The T-states the counter shows during a rewind.
  [[nodiscard]] i64 rewindShows() const;
};

}  // namespace tarvo
