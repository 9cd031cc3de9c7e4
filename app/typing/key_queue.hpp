// KeyQueue: timed presses on the Spectrum keyboard matrix. Texts and chords
// of named keys become steps, each holding a set of matrix keys down for a
// number of frames; the owner steps the queue once per frame.
//
// HOWTO:
//   KeyQueue q(10, 5);                        // hold 10 frames, gap 5
//   int skipped = q.EnqueueText("LOAD \"\"\n");
//   while (q.Step(machine.io.keyboard)) runFrame();
//
// A script's queue steps with the ROM's keyboard reading (Step with a
// RomKeyboard): while the ROM's editor takes the keys, each key waits for the
// editor to take it, as the host's keys do; the 128K's and +3's editors work
// some 40 frames on each ENTER without reading a key and throw away a key
// struck meanwhile.
//
// A queue belongs to its user (autorun, script, program runner) and runs on
// the thread that runs the machine's frames.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/typing/matrix_pos.hpp"
#include "app/typing/rom_keys.hpp"
#include "base/types.hpp"

namespace tarvo {

inline constexpr matrixPos kCapsShift{0, 0}, kSymbolShift{7, 1}, kEnterKey{6, 0}, kSpaceKey{7, 0};

// Keys held down (empty: every key released) for a number of frames.
struct keyStep {
  std::vector<matrixPos> keys;
  int frames = 0;
  friend bool operator==(const keyStep&, const keyStep&) = default;
};

// The key of a lower-case letter, digit, space or newline; nothing otherwise.
[[nodiscard]] std::optional<matrixPos> plainCharKey(char32_t c);
// The key typed with SYMBOL SHIFT for one of the 23 symbols; nothing otherwise.
[[nodiscard]] std::optional<matrixPos> symbolShiftKey(char32_t c);
// The keys of a named key ("enter", "space", "caps", "sym", "delete", "edit",
// "break", "left", "down", "up", "right"); nothing for another name. A
// two-key name starts with CAPS SHIFT.
[[nodiscard]] std::optional<std::vector<matrixPos>> namedKey(std::string_view name);

struct KeywordMatch {
  std::string keyword;
  matrixPos pos;
  bool found = false;
};
// The first keyword of keywords that the characters begin with, letters
// compared upper-cased, not followed by a further letter; found false when
// none does.
[[nodiscard]] KeywordMatch matchKeyword(std::u32string_view chars, const std::map<std::string, matrixPos>& keywords);

class KeyQueue {
 public:
  // hold and gap in frames, both at least 1.
  KeyQueue(int hold, int gap);

  // Appends the steps that type text (UTF-8); a keyword at the very start
  // (after spaces only) is typed as its single key. Returns how many
  // characters have no key; they are skipped.
  int EnqueueText(std::string_view text);
  // Appends the steps that press keys together; a shift with one other key
  // goes down one hold before it.
  void EnqueueChord(std::span<const matrixPos> keys);
  // One frame: the current step's keys become the whole matrix (other rows
  // released). Returns whether steps remain; false without touching the
  // matrix once the queue is spent.
  bool Step(std::array<u8, 8>& keyboard);
  // One frame paced by the ROM's editor; rom is what the ROM showed at the
  // end of the frame before. While the editor waits for a key, or waited for
  // one less than kEditorBusyFrames ago (it is at work on the last), a key
  // goes down only once the editor waits with a slot free for it (at most
  // kEditorWaitLimit frames late), and stays down past its hold until the ROM
  // has taken it (at most kTakeLimit frames more). Otherwise as Step.
  bool Step(std::array<u8, 8>& keyboard, const RomKeyboard& rom);

  // The keys other than the shifts that the steps stepped so far have
  // pressed since the last ENTER: of a text, the characters it has put on
  // the editor's line (a keyword typed by its key is one).
  [[nodiscard]] int LineTyped() const;
  // Frames after the editor last waited for a key in which it counts as at
  // work on that key.
  static constexpr u64 kEditorBusyFrames = 50;
  // Frames a key waits at most for the editor to take it.
  static constexpr int kEditorWaitLimit = 250;
  // Frames a key stays down at most past its hold until the ROM takes it.
  static constexpr int kTakeLimit = 25;

  std::vector<keyStep> steps;
  std::size_t idx = 0;
  int remaining = 0;  // frames left in the current step; 0: not started
  int hold, gap;
  std::vector<matrixPos> lastKeys;

 private:
  void press(matrixPos k);
  void releaseLonger();
  // The keys down from step i on until the next release: whether step i
  // begins them, the step that ends them, and the ROM's code of their key
  // (0: shifts alone).
  [[nodiscard]] bool pressBegins(std::size_t i) const;
  [[nodiscard]] std::size_t pressEnd(std::size_t i) const;
  [[nodiscard]] u8 pressCode(std::size_t i) const;

  u64 frames_ = 0;  // frames stepped with the ROM's reading
  bool editorSeen_ = false;
  u64 editorAt_ = 0;        // the frame the editor last waited in
  bool forEditor_ = false;  // the keys down went down for the editor
  int late_ = 0;            // frames the next keys waited, or the keys down were held past their hold
};

// Code points of UTF-8 text; an invalid byte counts as one U+FFFD.
[[nodiscard]] std::u32string decodeUTF8(std::string_view text);

}  // namespace tarvo
