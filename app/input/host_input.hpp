// The host's keyboard handed to the machine in front, once per displayed
// frame: held keys onto the Spectrum keyboard matrix, the hot keys (left Alt
// combinations, F1-F12, Page Up/Down), the tape keys, and notices.
//
// HOWTO (the frame loop, for the front machine, when nothing else owns the
// input and the machine is not stopped, holding the machine's lock):
//   MachineInputState mi(files);                // one per machine, kept with it
//   installInputHandlers(m, mi, window.Input()); // pads, mouse, file keys
//   handleHostInput(m, mi, &displayManager, window.Input(), span);
// and for each machine behind it, each frame:
//   handleBehindInput(m, mi, window.Input(), span);
// The typist, the tape's controls and the notice and information windows are
// the machine's own (Tarvo::typist, tapeControl, OnNotice, OnInfo,
// OnDiagnostics).
//
// Runs on the window thread.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "app/display/display_manager.hpp"
#include "app/input/files.hpp"
#include "app/input/host_keyboard.hpp"
#include "app/machine/machine.hpp"
#include "gfx/input.hpp"

namespace tarvo {

// What later subsystems hang on a machine's keys (the reports' entries are
// set by the bar's wireReportHooks). An empty entry does nothing.
struct HostInputHooks {
  std::function<void()> handleSaveDisk, handleInsertBlankDisk, handleEjectDisk, handleSaveDiskAs;
  std::function<void()> handleQuickSave, handleQuickLoad, handleAutoSave;
  std::function<void()> handleJoystickInput, handleTS2068JoystickInput, handleMouseInput;
  std::function<std::string()> snapshotInfoText, tapeInfoText;
  std::function<void()> runFullDiagnostics;  // the console diagnostics report
};

// The input side of one machine: what its keys call, and what its files go
// through.
struct MachineInputState {
  explicit MachineInputState(MachineFiles f) : files(std::move(f)) {}

  HostInputHooks hooks;
  MachineFiles files;
  HostKeyboard keyboard;  // the host keys' strokes on the matrix
  // Whether a part of the window (a menu, a window, the dock, the console)
  // has the keyboard now: a hot key that gives it one ends the machine's
  // part of its frame. Empty: none ever does.
  std::function<bool()> interfaceHasKeys;
  // Told the key event of this input frame whose hot key gave the keyboard
  // to a part of the window: that key and those after it are the part's. May
  // be empty.
  std::function<void(std::size_t)> handedOver;
  // The matrix as the last frame's input left it: a key down now and not
  // then is a new stroke (it stops the typist).
  std::array<u8, 8> lastMatrix{0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F};
};

// input_hooks.cpp
// Hangs the gamepads, the mouse, the quick save and load keys and the disk
// keys of m on mi's hooks; in is the window's input (it must outlive mi's
// use of the hooks, as must m).
void installInputHandlers(Tarvo& m, MachineInputState& mi, const gfx::InputState& in);

// host_keys.cpp
// Moves the host keyboard on by this frame (kb.Step, the frame's key events
// of span the machine's own) and puts the keys it has down on the matrix;
// while the machine is paused or held by the debugger the keyboard is away
// (releaseHostKeys), and while the machine's script owns the matrix the host
// keys stay off it (letGoHostKeys).
void handleKeyboard(Tarvo& m, HostKeyboard& kb, const gfx::InputState& in, KeySpan span = {});
// A frame in which something else has the keyboard (kb.Away): the stroke on
// the matrix stays until the machine has taken it, every other key stays off.
// While a script owns the matrix, as letGoHostKeys.
void releaseHostKeys(Tarvo& m, HostKeyboard& kb, const gfx::InputState& in);
// The host keys leave the machine's matrix at once (kb.Release), unless a
// script owns it: the machine stops.
void letGoHostKeys(Tarvo& m, HostKeyboard& kb, const gfx::InputState& in);

// hot_keys.cpp
// One frame of the front machine's input: the joystick and mouse hooks, the
// matrix, the typist's cancel, the hot keys in the order struck (the Alt
// combinations, the function keys, Page Up/Down), and the window's border
// colour. Only the key events of span are the machine's: those struck while
// it had the keyboard; a hot key that gives the keyboard to a part of the
// window (interfaceHasKeys) ends them. dm may be null (no window). A hot key
// acts once for each press this frame, with the modifiers held when it went
// down.
void handleHostInput(Tarvo& m, MachineInputState& mi, DisplayManager* dm, const gfx::InputState& in, KeySpan span = {});
// One frame of a machine running behind the front one: the strokes struck
// while it was in front are played to it, and the key events of span (those
// of its last frame in front, struck before the key that brought another
// machine to the front) are its own, hot keys and all; the host's pads and
// mouse, and the window, are the front machine's.
void handleBehindInput(Tarvo& m, MachineInputState& mi, const gfx::InputState& in, KeySpan span);
// Flips paused; prints "Paused" or "Resumed".
void TogglePause(Tarvo& m);
// The tape keys on the machine's tape control; the first three print nothing
// without a loaded tape.
void ToggleTapeMode(Tarvo& m);
void PlayStopTape(Tarvo& m);
void RewindTape(Tarvo& m);
// The machine's information window with the tape's text (tapeInfoText), or
// the tape's status and blocks on standard output without a window.
void ShowTapeInfo(Tarvo& m, const MachineInputState& mi);

}  // namespace tarvo
