// The host's keyboard handed to the machine in front, once per displayed
// frame: held keys onto the Spectrum keyboard matrix, the hot keys (left Alt
// combinations, F1-F12, Page Up/Down), the tape keys, and notices.
//
// HOWTO (the frame loop, for the front machine, when nothing else owns the
// input and the machine is not stopped):
//   machineInputState mi;                       // one per machine, kept with it
//   handleHostInput(m, mi, &displayManager, window.Input());
//
// Runs on the window thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/display/display_manager.hpp"
#include "app/machine/machine.hpp"
#include "app/machine/tape_control.hpp"
#include "app/typing/typist.hpp"
#include "gfx/input.hpp"

namespace tarvo {

// What later subsystems hang on a machine's keys. An empty entry does
// nothing (the subsystem does not exist yet).
struct hostInputHooks {
  std::function<void(std::string_view)> OnNotice;                       // the window's short message
  std::function<void(std::string_view, std::string_view)> OnInfo;      // title, text
  std::function<void()> OnDiagnostics;
  std::function<void()> handleSaveDisk, handleInsertBlankDisk, handleEjectDisk, handleSaveDiskAs;
  std::function<void()> handleQuickSave, handleQuickLoad, handleAutoSave;
  std::function<void()> handleJoystickInput, handleTS2068JoystickInput, handleMouseInput;
  std::function<std::string()> snapshotInfoText, tapeInfoText;
  std::function<void()> runFullDiagnostics;  // the console diagnostics report
};

// The input side of one machine: its typist, its tape's controls and hooks.
struct machineInputState {
  std::unique_ptr<phantomTypist> typist;
  TapeControl* tape = nullptr;  // not owned; null: no tape
  hostInputHooks hooks;
};

// host_keys.cpp
// Rebuilds the matrix from the held host keys (nothing while the machine's
// script owns the keys); with left Alt held only the shift and symbol keys
// reach it.
void handleKeyboard(Tarvo& m, const gfx::InputState& in);

// hot_keys.cpp
// One frame of the front machine's input: the Alt combinations, joystick and
// mouse hooks, the matrix, the typist's cancel, the function keys, Page
// Up/Down, and the window's border colour. dm may be null (no window).
void handleHostInput(Tarvo& m, machineInputState& mi, DisplayManager* dm, const gfx::InputState& in);
// Gives text to OnNotice, or prints it with a newline on standard output.
void notice(const machineInputState& mi, std::string_view text);
// Flips paused; prints "Paused" or "Resumed".
void TogglePause(Tarvo& m);
// The tape keys; the first three print nothing without a loaded tape.
void ToggleTapeMode(machineInputState& mi);
void PlayStopTape(machineInputState& mi);
void RewindTape(machineInputState& mi);
void ShowTapeInfo(machineInputState& mi);

}  // namespace tarvo
