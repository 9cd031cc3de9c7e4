// The frame's companions: the optional parts of a machine that the frame and
// the reset call at fixed points. Each has a named slot on Tarvo; an empty
// slot costs the frame one null test, and two companions never need to know
// about each other, so the order they are installed in does not matter.
//
// Where the frame calls them (see Tarvo::RunFrame in frame.cpp):
//   DebugGate            decided before anything else; asked around every
//                        instruction of an armed frame
//   BootWatchCompanion   fed before the frame, first of all (after the
//                        gate), then AutorunCompanion and BootWaitCompanion,
//                        which read it, then NEXRunnerCompanion
//   NextResetCompanion   services a pending Next reset, before the frame
//                        length is set (also in the loading frame)
//   NextCoreCompanion    runs every instruction (Tarvo::stepCPU), decides at
//                        the frame start whether the frame drives INT, and
//                        is asked for the line interrupt after each
//                        instruction past the frame interrupt
//   RZXCompanion         may run the frame itself, after the frame origin
//   TypistCompanion      advanced at the end of a counted frame while it types
//   ScreenshotCompanion  advanced last
// Tarvo::Reset stops the RZX replay and the typist, starts the boot watch
// anew and services the Next reset.
//
// Implementations live in the folders that own their subjects and are
// installed by moving them into the machine's slot; they run on the thread
// that runs the machine's frames, under the machine's lock.
#pragma once

#include <optional>

#include "base/types.hpp"
#include "pkg/debug/stop.hpp"

namespace tarvo {

// The debugger's gate on the frame's instructions.
class DebugGate {
 public:
  virtual ~DebugGate() = default;
  // Decides at the start of a frame whether the gate is armed for it (there
  // are breakpoints, watches or conditional views) and arms it when so.
  virtual bool Armed() = 0;
  // Before the instruction at pc, and after the instruction that was at pc:
  // a reason stops the machine.
  virtual std::optional<debug::StopReason> GateBefore(u16 pc) = 0;
  virtual std::optional<debug::StopReason> GateAfter(u16 pc) = 0;
};

// Whether the machine has finished starting up from its ROM: one decision,
// which everything that waits for the start-up reads (the autorun, the typist,
// the media held for the start-up, a script's wait-boot).
class BootWatchCompanion {
 public:
  virtual ~BootWatchCompanion() = default;
  // Before each frame: one look at the screen as the last frame left it.
  virtual void Frame() = 0;
  // The machine starts again from its ROM: what was seen is forgotten.
  virtual void Restart() = 0;
  // Whether the start-up has been seen since the watch began or restarted.
  [[nodiscard]] virtual bool Booted() const = 0;
};

// A pending -autorun run.
class AutorunCompanion {
 public:
  virtual ~AutorunCompanion() = default;
  virtual void Step() = 0;
};

// Work that waits for the machine to finish starting up from its ROM (a
// screen or a binary given at start); it empties its slot once done.
class BootWaitCompanion {
 public:
  virtual ~BootWaitCompanion() = default;
  virtual void Step() = 0;
};

// The NEX runner.
class NEXRunnerCompanion {
 public:
  virtual ~NEXRunnerCompanion() = default;
  virtual void Step() = 0;
};

// The Next's reset service; it does nothing while no reset is pending.
class NextResetCompanion {
 public:
  virtual ~NextResetCompanion() = default;
  virtual void Service() = 0;
};

// The Next's core devices around the processor: its step with the Multiface,
// the DMA's bus time, the CPU speed, the CTC clock and the hardware-IM2 INT
// line; the frame interrupt through its controller; the line interrupt.
class NextCoreCompanion {
 public:
  virtual ~NextCoreCompanion() = default;
  // One instruction with the Next's additions; its T-states after the speed
  // scaling (3.5 MHz T-states).
  virtual int StepCPU() = 0;
  // At the start of a frame, after its origin is taken: true when the frame
  // raises INT itself for its first T-states (false when the interrupt
  // controller took the frame interrupt or the ULA's interrupt is off).
  virtual bool FrameInterrupt() = 0;
  // After each instruction past the frame interrupt while lineOn is set; t
  // counts the T-states since the frame start.
  virtual void LineInterrupt(i64 t) = 0;
  // The line interrupt is on (kept by the implementation).
  bool lineOn = false;
};

// An attached RZX replay.
class RZXCompanion {
 public:
  virtual ~RZXCompanion() = default;
  // True when the replay ran the frame itself.
  virtual bool Frame() = 0;
  virtual void Stop() = 0;
};

// The phantom typist.
class TypistCompanion {
 public:
  virtual ~TypistCompanion() = default;
  // Whether it is typing (its state is not 0).
  [[nodiscard]] virtual bool Typing() const = 0;
  // One frame of typing.
  virtual void Frame() = 0;
  // Ends typing; nothing when idle.
  virtual void Stop() = 0;
};

// The screenshot recorder.
class ScreenshotCompanion {
 public:
  virtual ~ScreenshotCompanion() = default;
  virtual void Frame() = 0;
};

}  // namespace tarvo
