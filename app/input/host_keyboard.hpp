// The host's key presses and releases played onto the Spectrum's keyboard,
// one emulated frame at a time, so that every stroke reaches the machine
// whole and in the order it was typed.
//
// The window hands over the keys that went down and up since the last frame,
// each with the modifiers held when it happened. Each key that goes down
// becomes a stroke: the Spectrum keys it presses, worked out at the press
// (host Shift adds CAPS SHIFT and Ctrl SYMBOL SHIFT, a punctuation key types
// the character the host's Shift makes of it), which stay together on the
// matrix for every frame the stroke is there, whatever the modifier keys do
// meanwhile.
//
// Time is the machine's: a stroke is held for the frames the machine ran
// while its host key was down, and the gap before it is the frames the
// machine ran since the stroke before arrived. The host's clock never counts:
// a pause, the console or a slow host, which stop or slow the machine's
// frames, neither stretch a key nor hold the next one back. Strokes that
// arrive between the same two frames come one after the other, as typed.
//
// How strokes are played depends on what reads the keys:
//   - the ROM's editor waits for a key (RomKeyboard): one key at a time, each
//     going down once the ROM has taken the one before and has a slot for it
//     at its next scan (a slot whose key has been up four scans frees itself
//     in the fifth), and going up once the ROM has taken it: the ROM's own
//     pace, some two and a half frames a key;
//   - the editor is at work on the last key (it waited for one less than
//     kBusyFrames ago): strokes wait, so that none is lost in the work that
//     follows an ENTER;
//   - a program reads the keyboard itself: strokes go down at once, several
//     in a frame, each for at least kMinHold frames;
//   - the machine reads no keyboard (a ROM starting up, a program busy with
//     the interrupts off): strokes wait, and a stroke already down stays down
//     until the machine has read its half-row, for at most kDeafLimit frames;
//   - the ROM starts up (power-on, a reset: the machine starts at address 0
//     and reads no keyboard in its first frame): strokes wait for its editor
//     or menu to wait for a key, for at most kDeafLimit frames, unless a
//     program of the machine's own (code at kProgramStart or above) reads the
//     keyboard first.
// A stroke never goes down sooner after the one before than it was typed
// after it (a stroke held back waits no more than kMinHold frames after the
// one before, so that a backlog catches up), and stays down at least as long
// as it was held.
//
// A reset or a snapshot (Tarvo::restarts) ends every stroke struck before
// it: those still waiting are dropped, those on the matrix go up, and keys
// still held stay off until let go. F1 in the same frame as the keys keeps
// those struck after it (Restarted). So too a pause: the keys struck after
// F2 in its frame are typed while paused (HandedOver), and those struck after
// the F2 that resumes are the machine's (Resumed).
//
// The keys of a frame are the machine's only as far as it had the keyboard
// (a KeySpan of the frame's events): the key that hands the keyboard to a
// window, the dock, the console or another machine ends the machine's part
// of its frame, and a key struck after it stays off until let go.
//
// Keys pressed while something else had the keyboard (a menu, a window, the
// dock, the console, another machine, a script, the machine paused or
// stopped) stay off the matrix until let go. When something else takes the
// keyboard (Away), a stroke already on the matrix stays there until the
// machine has taken it, as if its host key had been let go then, and strokes
// still waiting wait for the keyboard's return, as taps. A machine behind
// another one that came to the front keeps its strokes and is played them
// as it runs (Step with none of the frame's keys its own). When the machine
// stops or its script takes the matrix (Release), every key leaves the
// matrix at once. A key with a legend of its own (letters, digits, Space,
// Enter) pressed while the left Alt key was held is a hot key and stays off.
//
//   HostKeyboard kb;                                  // one per machine, kept with it
//   kb.Step(window.Input(), TakeMachineKeys(m));      // frames the machine has the keys
//   kb.Step(window.Input(), TakeMachineKeys(m), {0, k});  // ... up to the key event k
//   kb.Away(window.Input(), TakeMachineKeys(m));      // frames something else has them
//   m.io.keyboard = kb.Matrix();
//
// Runs on the window thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/typing/rom_keys.hpp"
#include "base/types.hpp"
#include "gfx/input.hpp"

namespace tarvo {

// Spectrum keys pressed together: rows as SpectrumIO::keyboard numbers them,
// a set bit for a key down.
struct SpectrumChord {
  std::array<u8, 8> rows{};
  // The ROM's main code of the chord's key (RomKeyCode); 0 for a chord of
  // CAPS SHIFT or SYMBOL SHIFT alone, which the ROM does not take as a key.
  u8 code = 0;
  // The character needs CAPS SHIFT up, though host Shift is down: a
  // punctuation key's shifted character, typed with SYMBOL SHIFT.
  bool capsUp = false;
  friend bool operator==(const SpectrumChord&, const SpectrumChord&) = default;
};

// The chords a host key struck with the modifiers mods types, in order: one,
// or two for a character that the Spectrum types in extended mode; none for
// a key that is not on the Spectrum's keyboard.
[[nodiscard]] std::vector<SpectrumChord> HostKeyChords(SDL_Keycode key, u16 mods);

// The 38 keys with a legend of their own (letters, digits, Space, Enter),
// which left Alt makes hot keys.
[[nodiscard]] bool LegendKey(SDL_Keycode k);

// The key events of an input frame that a machine's keyboard takes as its
// own, those struck while it had the keyboard: from `from` to before
// `until`. Of the others, a key let go is let go, and a key struck stays off
// the matrix until let go.
struct KeySpan {
  std::size_t from = 0, until = SIZE_MAX;
  [[nodiscard]] bool Holds(std::size_t i) const { return i >= from && i < until; }
  [[nodiscard]] bool Empty() const { return from >= until; }
  friend bool operator==(const KeySpan&, const KeySpan&) = default;
};
// None of the frame's key events.
inline constexpr KeySpan kNoKeys{0, 0};

// What the keyboard's player needs of the machine after its last frame.
struct MachineKeys {
  u64 frame = 0;     // frames the machine has run
  u8 rowsRead = 0;   // the half-rows it read since the last look (bit r: row r)
  u64 restarts = 0;  // its resets and snapshots (Tarvo::restarts)
  u16 pc = 0;        // where its code ran at the last frame's end
  // Its run began at its ROM's start-up, rather than started already (a
  // snapshot, a boot cache, code given to run): Tarvo::startedBy.
  bool fromROM = false;
  RomKeyboard rom;
};
// The machine as its keyboard's player sees it now; takes the half-rows read
// since the last call (SpectrumIO::rowsRead starts again from none).
[[nodiscard]] MachineKeys TakeMachineKeys(Tarvo& m);

class HostKeyboard {
 public:
  // Frames a stroke stays down at least while a program reads the keys.
  static constexpr int kMinHold = 3;
  // Frames after the ROM's editor last waited for a key during which strokes
  // wait for it to come back.
  static constexpr u64 kBusyFrames = 50;
  // Frames a stroke stays down at most while the editor has not taken it.
  static constexpr u64 kTakeLimit = 25;
  // Frames a stroke waits at most for a machine that reads no keyboard, and
  // for a machine that starts up to reach its editor: more than any model's
  // start-up (the 128K reads no keyboard for some 55 frames, the 48K for 83,
  // the TS2068 for 104; the +3 with its drive shows its menu after 140).
  static constexpr u64 kDeafLimit = 250;
  // Frames in which a program reads other half-rows and not a stroke's own
  // before the stroke counts as read: the program does not look at that key.
  static constexpr u64 kUnreadLimit = 8;
  // Where a program of the machine's own begins: the ROMs keep their own
  // routines below (the 128K's and the +3's in the printer buffer).
  static constexpr u16 kProgramStart = 0x5C00;

  // One frame in which the machine runs with its own keys: takes the
  // frame's key events of span as its strokes (once: a second call for the
  // same input frame takes nothing new) and moves the strokes on to the
  // machine's frame; a key struck outside span stays off until let go. When
  // the last call was not for the input frame before, the frames between
  // went elsewhere. A machine behind the front one steps with kNoKeys: it is
  // played the strokes struck while it was in front.
  void Step(const gfx::InputState& in, const MachineKeys& machine, KeySpan span = {});
  // One frame in which something else has the keyboard (a menu, a window,
  // the dock, the console; the machine paused or held by the debugger),
  // while the machine may run: keys let go are let go, keys pressed stay off
  // until let go. A stroke on the matrix stays until the machine has taken
  // it, its hold ended as if its host key had been let go now; strokes not
  // yet played wait for the keyboard's return, as taps.
  void Away(const gfx::InputState& in, const MachineKeys& machine);
  // Every key leaves the matrix at once: the machine stops, or its script
  // takes the matrix. Keys let go are let go, keys pressed or held stay off
  // until let go; strokes not yet played wait, as taps.
  void Release(const gfx::InputState& in);
  // The machine restarted (a reset, a snapshot) while the key event at of
  // this input frame was handled, after Step had taken the frame: the
  // strokes struck before that event are dropped, those struck from it on
  // wait for the machine.
  void Restarted(const gfx::InputState& in, std::size_t at, const MachineKeys& machine);
  // The keyboard left the machine at the key event at of this input frame,
  // after Step had taken the frame (F2 paused it, a hot key opened a
  // window): the strokes struck from that event on are dropped, their keys
  // off until let go.
  void HandedOver(const gfx::InputState& in, std::size_t at);
  // The machine resumed at the key event at of this input frame, after Away
  // had taken the frame: the keys struck from that event on, up to before
  // until, are its own.
  void Resumed(const gfx::InputState& in, std::size_t at, const MachineKeys& machine, std::size_t until = SIZE_MAX);

  // Taps of the machine's own keys (chords), played before every stroke
  // that waits or that the machine has not read yet: those go back to wait
  // behind them, in order. (What a stopped -autorun typed is deleted so.)
  void TypeFirst(std::span<const SpectrumChord> chords);

  // The matrix rows of the keys down (0x1F: none of a row).
  [[nodiscard]] const std::array<u8, 8>& Matrix() const { return matrix_; }
  // Whether strokes wait for a later frame.
  [[nodiscard]] bool Waiting() const { return !queue_.empty(); }

 private:
  struct Stroke {
    SDL_Keycode key = 0;  // the host key
    SpectrumChord chord;
    u64 input = 0;             // the input frame of its key event
    std::size_t event = 0;     // and the event's place in it
    u64 downAt = 0, upAt = 0;  // the machine's frame count when the host key went down and up
    bool up = false;           // the host let go of it
    bool editor = false;       // played to the ROM's editor
    bool taken = false;        // the editor took it
    bool heard = false;        // the machine read its half-row while it was down
    u64 since = 0;             // the frame it went down in, or was first read in
    u64 unread = 0;            // frames it was down while the machine read other half-rows
  };

  bool once(const gfx::InputState& in);
  void advance(const MachineKeys& mk);
  void restart(const std::function<bool(const Stroke&)>& keep);
  void waitAsTaps();
  void takeEvent(const gfx::KeyEvent& e, u64 input, std::size_t event);
  void keepOff(const gfx::KeyEvent& e, u64 input, std::size_t event);
  void resync(const gfx::InputState& in);
  void hear(const MachineKeys& mk, u64 ran);
  void release(const MachineKeys& mk);
  void start(const MachineKeys& mk);
  void play(Stroke s, u64 now);
  [[nodiscard]] bool paced(const Stroke& s) const;
  [[nodiscard]] bool editorMayStart(const Stroke& s, const MachineKeys& mk) const;
  void letGo(std::size_t i, u64 now);
  void rebuild();

  bool stepped_ = false;
  bool looked_ = false;   // the machine was looked at
  u64 lastInput_ = 0;     // the input frame last taken
  u64 machineFrame_ = 0;  // the machine's frame count at the last look
  u64 restarts_ = 0;      // and its restarts
  u64 now_ = 0;           // frames counted here, one for each the machine ran
  bool editorSeen_ = false;
  u64 editorAt_ = 0;      // the machine frame the editor last waited in
  bool deaf_ = false;     // the machine read no keyboard in the frames before this one
  bool fresh_ = false;    // the machine is at the start of its ROM, and has run no frame since
  bool booting_ = false;  // the ROM started with the keyboard unread, and its editor has not yet waited
  u64 bootAt_ = 0;        // the frame it started in
  bool started_ = false;
  u64 startedAt_ = 0;                          // the machine frame the last stroke went down in
  u64 startedDown_ = 0;                        // and the frame it was typed in
  std::deque<Stroke> queue_;                   // strokes not yet played, in order
  std::vector<Stroke> on_;                     // strokes on the matrix
  std::unordered_set<SDL_Keycode> offKeys_;    // held keys kept off the matrix until let go
  std::unordered_map<SDL_Keycode, u64> upAt_;  // the machine frame a key last left the matrix
  std::array<u8, 8> matrix_{0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F};
};

}  // namespace tarvo
