// The phantom typist: types a model's tape-loading command by watching the
// ROM read the keyboard, then rewinds the tape and starts it.
//
// It waits for the machine's boot watch to have seen the start-up (keys
// typed over the start-up screen would hide the boot from everything else
// that waits for it; a machine without a watch counts as started, and after
// kAutorunBootFrames the typist goes on without it) and for a full keyboard
// scan within one frame, then presses one key or chord per state of a fixed
// table and moves on as soon as the ROM has read the ULA with it down. Its
// keys go to SpectrumIO::typistKeys, never to the host keyboard's rows.
//
// On the +2A and +3 (modes 4 and 5) that is too quick: their editor lets
// frames pass without a keyboard interrupt, so a key read once may never
// reach the ROM's key scan, and a delay counted in frames can end before the
// scan's two key slots have freed (the E of CODE is lost). There the typist
// keeps time in the ROM's whole keyboard scans: a delay runs down only in a
// frame with a whole scan, and a key is let go only after a whole scan has
// seen it.
//
// Choosing the 128K menu's Tape Loader (state 6) in a mode that plays the
// tape's pulses (not the fast mode, whose trap takes each block whenever the
// ROM asks for it) does not start the tape at once: the tape starts when the
// ROM's loader first reads the EAR input (a ULA read from LD-BYTES in the
// 48K BASIC ROM), as a user presses PLAY on seeing the loader's prompt. On
// the +3 the Loader first tries the disk drive for some seconds; a tape
// started with the ENTER had played its first header's pilot away by then.
// Until the loader listens the typist still counts as typing; after
// kLoaderWaitFrames without it the tape starts all the same.
//
// HOWTO:
//   if (AutoloadTape(m, m.tapeControl, kDefaultTypistRunAhead)) ...
//   // the typist sits in the machine's typist slot from then on
//   phantomTypist* t = installedTypist(m);            // null until then
//
// Runs on the thread that runs the machine's frames. The machine owns its
// typist; the typist watches the port decoder's ULA reads while it lives.
#pragma once

#include <array>
#include <memory>

#include "app/machine/companions.hpp"
#include "app/machine/machine.hpp"
#include "app/machine/tape_control.hpp"
#include "app/typing/matrix_pos.hpp"

namespace tarvo {

// Extra frames per displayed frame while typing, in the window.
inline constexpr i64 kDefaultTypistRunAhead = 5;
// Frames after the Tape Loader's ENTER within which the ROM's loader is
// awaited before the tape starts without it.
inline constexpr int kLoaderWaitFrames = 500;

struct TypistStateRow {
  int next;   // -1: chosen by the successor rules
  int delay;  // the keys go down delay-1 frames after the state is entered
};
// The 28 states; state 0 is done, 1 waits for a full keyboard scan.
extern const std::array<TypistStateRow, 28> typistStates;

class phantomTypist final : public TypistCompanion {
 public:
  // Watches m's ULA reads through the port decoder's hook; it gets its frames
  // once it is in m's typist slot (installTypist). tape may be null.
  phantomTypist(Tarvo& m, TapeControl* tape);
  ~phantomTypist() override;

  void start(int mode);
  // Ends typing; the tape keeps its state. Nothing when idle.
  void stop();
  // Every ULA (even-port) read, before the byte is built.
  void ulaRead(u16 port);
  // End of an emulated frame while typing.
  void frame();

  // TypistCompanion.
  bool Typing() const override { return state != 0 || awaitingLoader; }
  void Frame() override { frame(); }
  void Stop() override { stop(); }

  Tarvo& zx;
  TapeControl* tape;
  int mode = 0;
  int state = 0, next = 0;
  i64 bootFrames = 0;  // frames spent in state 1 before the start-up was seen
  int delay = 0;
  u8 rowsRead = 0;
  int commands = 0;
  // After the Tape Loader's ENTER: the frames left to wait for the ROM's
  // loader, and whether it has read the EAR input.
  bool awaitingLoader = false;
  int loaderWait = 0;
  bool loaderHeard = false;

 private:
  void startTape();
  int successor() const;
  // Whether the start-up is over, as far as the typist can wait for it.
  bool started() const;
  // The +2A/+3 paths count time in the ROM's keyboard scans, not frames.
  bool pacedByScans() const;
};

// The typist's path for the machine and a tape whose first block is (code)
// or is not a CODE header; ok false on a Next or with a custom ROM.
struct TypistModeResult {
  int mode = 0;
  bool ok = false;
};
[[nodiscard]] TypistModeResult typistMachineMode(const Tarvo& m, bool code);
// Whether ROM 0 of the machine is the built-in Spanish 128 ROM 0.
[[nodiscard]] bool isInvestronica128(const Tarvo& m);

// Puts a new phantom typist for tape into m's typist slot (replacing what was
// there) and returns it; the machine owns it.
phantomTypist& installTypist(Tarvo& m, TapeControl* tape);
// The phantom typist in m's typist slot; null when the slot is empty or holds
// another kind of typist.
[[nodiscard]] phantomTypist* installedTypist(Tarvo& m);

// Starts typing the loading command for the inserted tape: resets the
// machine, rewinds the tape, installs a phantom typist when the machine has
// none. Returns false (and changes nothing) without a loaded tape, on a
// stopped machine, when the first data block is not a header, or on a
// machine with no path.
[[nodiscard]] bool AutoloadTape(Tarvo& m, TapeControl* tape, i64 defaultTypistRunAhead);
// A key that went down on the host keyboard's rows since before (the rows
// as they were after the last call) stops whatever types for the machine:
// its typist while it types (the tape keeps its state), and a pending
// -autorun (its tape stays in the player as it is, and nothing more is
// typed or started for it). A key held all along does not (nothing typing:
// nothing). Returns how many characters the -autorun it stopped had typed
// on the editor's line and not entered (0 for anything else): the caller
// deletes them before the user's keys, which then stand alone.
[[nodiscard]] int cancelTypistOnKey(Tarvo& m, const std::array<u8, 8>& before);

// Sound while typing: muted when the machine runs ahead through the built-in
// engine; typistEnded switches it back on.
void typistBegan(Tarvo& m);
void typistEnded(Tarvo& m);

}  // namespace tarvo
