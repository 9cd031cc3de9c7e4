// The phantom typist: types a model's tape-loading command by watching the
// ROM read the keyboard, then rewinds the tape and starts it.
//
// It waits for a full keyboard scan within one frame, then presses one key
// or chord per state of a fixed table and moves on as soon as the ROM has
// read the ULA with it down. Its keys go to SpectrumIO::typistKeys, never to
// the host keyboard's rows.
//
// On the +2A and +3 (modes 4 and 5) that is too quick: their editor lets
// frames pass without a keyboard interrupt, so a key read once may never
// reach the ROM's key scan, and a delay counted in frames can end before the
// scan's two key slots have freed (the E of CODE is lost). There the typist
// keeps time in the ROM's whole keyboard scans: a delay runs down only in a
// frame with a whole scan, and a key is let go only after a whole scan has
// seen it.
//
// HOWTO:
//   std::unique_ptr<phantomTypist> typist;            // the machine's one typist
//   if (AutoloadTape(m, typist, &tape, kDefaultTypistRunAhead)) ...
//   // the typist is the machine's FrameHooks from then on (it forwards every
//   // hook to the companions that were there before)
//
// Runs on the thread that runs the machine's frames. The typist must outlive
// its installation on the machine (hooks and the port decoder's callback).
#pragma once

#include <array>
#include <memory>

#include "app/machine/machine.hpp"
#include "app/typing/matrix_pos.hpp"
#include "app/machine/tape_control.hpp"

namespace tarvo {

// Extra frames per displayed frame while typing, in the window.
inline constexpr i64 kDefaultTypistRunAhead = 5;

struct typistStateRow {
  int next;   // -1: chosen by the successor rules
  int delay;  // the keys go down delay-1 frames after the state is entered
};
// The 28 states; state 0 is done, 1 waits for a full keyboard scan.
extern const std::array<typistStateRow, 28> typistStates;

class phantomTypist final : public FrameHooks {
 public:
  // Installs itself as m's frame hooks, in front of the ones there, and as
  // the port decoder's ULA read hook. tape may be null.
  phantomTypist(Tarvo& m, TapeControl* tape);
  ~phantomTypist() override;

  void start(int mode);
  // Ends typing; the tape keeps its state. Nothing when idle.
  void stop();
  // Every ULA (even-port) read, before the byte is built.
  void ulaRead(u16 port);
  // End of an emulated frame while typing.
  void frame();

  // FrameHooks.
  void beforeFrame() override { if (inner) inner->beforeFrame(); }
  bool rzxFrame() override { return inner && inner->rzxFrame(); }
  void afterFrame() override;
  bool typistTyping() override { return state != 0 || (inner && inner->typistTyping()); }
  void onReset() override;
  bool gateArmed() override { return inner && inner->gateArmed(); }
  bool gateBefore(u16 pc, std::string& s) override { return inner && inner->gateBefore(pc, s); }
  bool gateAfter(u16 pc, std::string& s) override { return inner && inner->gateAfter(pc, s); }

  Tarvo& zx;
  TapeControl* tape;
  FrameHooks* inner;  // the companions installed before the typist
  int mode = 0;
  int state = 0, next = 0;
  int delay = 0;
  u8 rowsRead = 0;
  int commands = 0;

 private:
  int successor() const;
  // The +2A/+3 paths count time in the ROM's keyboard scans, not frames.
  bool pacedByScans() const;
};

// The typist's path for the machine and a tape whose first block is (code)
// or is not a CODE header; ok false on a Next or with a custom ROM.
struct typistModeResult {
  int mode = 0;
  bool ok = false;
};
[[nodiscard]] typistModeResult typistMachineMode(const Tarvo& m, bool code);
// Whether ROM 0 of the machine is the built-in Spanish 128 ROM 0.
[[nodiscard]] bool isInvestronica128(const Tarvo& m);

// Starts typing the loading command for the inserted tape: resets the
// machine, rewinds the tape, makes typist when null. Returns false (and
// changes nothing) without a loaded tape, on a stopped machine, when the
// first data block is not a header, or on a machine with no path.
[[nodiscard]] bool AutoloadTape(Tarvo& m, std::unique_ptr<phantomTypist>& typist, TapeControl* tape,
                                i64 defaultTypistRunAhead);
// A key down on the host keyboard's rows stops a typing typist (null: nothing).
void cancelTypistOnKey(Tarvo& m, phantomTypist* typist);

// Sound while typing: muted when the machine runs ahead through the built-in
// engine; typistEnded switches it back on.
void typistBegan(Tarvo& m);
void typistEnded(Tarvo& m);

}  // namespace tarvo
