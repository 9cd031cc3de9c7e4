// SpectrumIO: a machine's port decoder and the home of its small devices.
//
// The ULA's keyboard, border, speaker and EAR bits; the AY register select and
// its register shadow; Kempston joysticks and mouse, AMX mouse; the paging
// ports; the +3 floppy controller's ports; and the hooks through which the
// link, the TS2068 ports, the DivMMC and the Next devices answer. It is the
// processor's z80::IOInterface and its z80::InterruptController.
//
// HOWTO:
//   SpectrumIO io(&memory, &sound);        // sound may be null: silent
//   io.cpu = &cycleSource;                 // stamps border and speaker changes
//   io.StartFrame();                       // each frame: border history restarts
//   u8 b = io.In(0xFEFE);                  // keyboard row 0
//
// Ownership: memory, sound, cycle source, link, DivMMC and Next hooks are not
// owned and must outlive the decoder (or be removed first); the floppy
// controller is owned. Every device and hook is optional: an absent one reads
// 0xFF and does nothing. Port access runs on the thread that runs the frames.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "app/machine/devices.hpp"
#include "app/machine/floppy.hpp"
#include "app/machine/memory.hpp"
#include "base/callback.hpp"
#include "base/error.hpp"
#include "base/types.hpp"
#include "z80/bus.hpp"

namespace tarvo {

// The Microdigital language switch of the Spanish/Portuguese 48K: set means
// Portuguese, which reads bit 7 of the ULA port as 0 on a 48K-class machine.
// Process-wide; stored by start-up and the preferences window.
extern std::atomic<bool> microdigitalPortuguese;

struct BorderChange {
  u64 Cycle = 0;  // processor cycle of the change
  u8 Color = 0;   // 0-7
  friend bool operator==(const BorderChange&, const BorderChange&) = default;
};

// The border colour changes of one frame, the first being the colour at the
// frame's start. At most maxSize are kept; later ones in the frame are
// dropped.
struct BorderHistory {
  std::vector<BorderChange> changes;
  size_t maxSize = 256;

  BorderHistory() { changes.reserve(256); }
  // Appends the change unless the list is full.
  void Append(BorderChange c) {
    if (changes.size() < maxSize) changes.push_back(c);
  }
};

// One joystick's switches, set by the input code.
struct JoystickState {
  bool Up = false, Down = false, Left = false, Right = false;
  bool Fire = false, Fire2 = false, A = false, Start = false;
};

// Mouse interfaces: none 0, kempston 1, amx 2.
enum class MouseMode : int { None = 0, Kempston = 1, AMX = 2 };

// The beam position that the Next's line interrupt and video line read.
struct nextRasterTiming {
  i64 t = 0;  // T-states since the frame origin, not below 0
  i64 tPerLine = 228;
  i64 firstPixelLine = 63;
  i64 lines = 311;  // frame length / tPerLine, at least 1
};

// Joystick interfaces, as held in SpectrumIO::joystickMode (option words in
// input_modes.hpp).
enum class JoystickMode : int {
  None = 0,
  Kempston = 1,
  Kempston2 = 2,
  KempstonBoth = 3,
  Sinclair1 = 4,
  Sinclair2 = 5,
  SinclairBoth = 6,
  Cursor = 7,
  Next = 8,
};

// What a gamepad slot drives.
enum class JoystickKind : int {
  None = 0,
  Kempston1 = 1,
  Kempston2 = 2,
  MegaDrive1 = 3,  // a Mega Drive pad on Kempston port 1
  MegaDrive2 = 4,
  Sinclair1 = 5,
  Sinclair2 = 6,
  Cursor = 7,
};

// The AMX queue's length; a new request beyond it drops the oldest.
inline constexpr std::size_t kAMXQueueMax = 64;

struct amxInterruptRequest {
  u8 vector = 0;
  u8 portValue = 0;
};

class SpectrumIO final : public z80::IOInterface, public z80::InterruptController {
 public:
  // A decoder with every keyboard row released, Kempston mouse buttons 0xFF,
  // no floppy controller. memory and audio may be null.
  SpectrumIO(SpectrumMemory* memory, SoundSelector* audio);

  // The processor's port read: the RZX replay's byte when it answers, else
  // ReadPort.
  u8 In(u16 port) override;
  // The processor's port write: WritePort.
  void Out(u16 port, u8 value) override { WritePort(port, value); }

  // The decoded read: the first device that claims the port answers; unknown
  // odd ports read the floating bus, even ports the ULA.
  u8 ReadPort(u16 port);
  // The decoded write: every device that claims the port sees it, in a fixed
  // order, unless one of them ends the write.
  void WritePort(u16 port, u8 value);

  // Frame start: the Next raster hooks, then the border history restarts with
  // the current colour at the current cycle.
  void StartFrame();

  // Stores 16 AY registers in the shadow and writes each, 0 to 15, to the
  // sound chip (snapshot restore).
  void SetAYRegisters(std::span<const u8, 16> values);

  // The mode 2 acknowledge: the Next's hardware-mode vector, else a pending
  // AMX vector (clearing it), else 0xFF. Kept in intVector.
  u8 GetInterruptVector() override;
  // The mode 0 acknowledge: the one-byte instruction 0x00.
  std::vector<u8> GetMode0Instruction() override { return {0x00}; }

  // joystick.cpp
  // The kinds that pads 0 and 1 drive in the current joystick mode; on a
  // Next they follow NextREG 0x05.
  [[nodiscard]] std::pair<JoystickKind, JoystickKind> joystickKinds();
  // Rebuilds joyPressed and both Kempston bytes from the two pads.
  void applyJoystick(const JoystickState& pad0, const JoystickState& pad1);
  // One pad's state for the one-port modes: applyJoystick(state, released).
  void SetJoystickState(const JoystickState& state) { applyJoystick(state, {}); }
  // The host mouse for one frame: buttons held, movement in emulated pixels
  // (fractions carried to the next frame), wheel steps. Kempston: the
  // position bytes and the active-low button byte (on a Next also the wheel
  // counter and NextREG 0x0A's button swap); AMX: the buttons and one queued
  // interrupt request per whole pixel.
  void SetMouseState(bool left, bool right, bool middle, float dx, float dy, float wheel);

  // RZX replay: answers In from the recording, or nothing.
  Callback<std::optional<u8>()> replayIn;

  // ULA.
  std::array<u8, 8> keyboard{};  // rows A8-A15, bits 0-4, 0 = pressed
  // The keyboard's half-rows the running code has read through the ULA port
  // (bit r: row r) since whoever watches it last cleared it: the host
  // keyboard, which holds a key down until the machine has read it.
  u8 rowsRead = 0;
  u8 borderColor = 0;
  bool speaker = false;
  bool tapeIn = false;   // not used by the decoder
  bool tapeEar = false;  // EAR level from the tape
  u8 ulaLastOut = 0;
  bool issue2 = false;  // issue-2 keyboards read bit 6 high after OUT with bit 3 set
  Callback<bool()> tapePlayingFn;
  // Called for every ULA read: the running code reads the EAR input.
  Callback<void()> tapeEarReadFn;
  Callback<u8()> floatingBusFn;
  // Called for every ULA read before the byte is built (the phantom typist).
  Callback<void(u16)> typistULARead;

  SpectrumMemory* memory;
  SoundSelector* audio;
  Z80CPU* cpu = nullptr;

  // AY.
  u8 ayRegister = 0;
  std::array<u8, 16> ayRegisters{};

  // +3 floppy controller, attached when hasFDC. A live model switch clears
  // hasFDC and keeps the controller with its disk.
  bool hasFDC = false;
  std::unique_ptr<FloppyPorts> fdc;
  bool fdcDebug = false;
  // Makes the controller for EnableFDC; set by the code that owns the drive.
  std::function<std::unique_ptr<FloppyController>()> makeFDC;
  // Parses a DSK image for the controller; set beside makeFDC.
  std::function<Result<std::unique_ptr<ParsedDisk>>(std::span<const u8>)> parseDSK;
  // When there is no controller and makeFDC is set, makes one (no disk in
  // the drive); with a controller, marks it present, passes fdcDebug on and
  // logs "FDC enabled, hasFDC = <flag>".
  void EnableFDC();
  // Sets fdcDebug and the controller's trace; logs "FDC debug set to %v".
  void SetFDCDebug(bool on);

  // DivMMC ports (not owned), answered when hasDivMMC.
  bool hasDivMMC = false;
  DivMMCPorts* divMMC = nullptr;

  BorderHistory borderHistory;

  LinkPorts* link = nullptr;
  std::array<u8, 8> joyPressed{};  // per keyboard row, 1 = pressed
  std::array<u8, 8> typistKeys{};  // per keyboard row, 1 = pressed

  // Joysticks and mice.
  int joystickMode = 0;
  u8 kempstonState = 0, kempston2State = 0;
  MouseMode mouseMode = MouseMode::None;
  u8 kempstonMouseX = 0, kempstonMouseY = 0, kempstonMouseButtons = 0xFF;
  float mouseRemX = 0, mouseRemY = 0, mouseWheelRem = 0;
  u8 mouseWheel = 0;
  u8 amxMouseButtons = 0, amxPortValue = 0;
  std::vector<amxInterruptRequest> amxIntQueue;
  u8 amxPendingVector = 0;
  bool amxVectorPending = false;

  // TS2068: its ports answer through these hooks (asked on a TS2068 only).
  u8 ts2068HSR = 0, ts2068Port0xFF = 0;
  JoystickState ts2068Joy1, ts2068Joy2;
  Callback<std::optional<u8>(u16)> ts2068ReadPort;
  Callback<bool(u16, u8)> ts2068WritePort;
  Callback<void(u8)> onTS2068VideoModeChange;

  // Next.
  NextPortHooks* next = nullptr;
  i64 nextResetRequest = 0;
  bool nextConfigLeft = false;
  Callback<i64()> nextVideoLineFn;
  Callback<nextRasterTiming()> rasterTiming;
  u8 layer2AccessPort = 0;  // port 0x123B
  u8 intVector = 0xFF;      // vector of the last acknowledge

 private:
  u8 ulaRead(u16 port);
  void ulaWrite(u8 value);
  u8 floppyRead(u16 port);
  bool isNext() const { return memory && memory->isNext(); }
  bool isPlus3Class() const { return memory && memory->isPlus3(); }
  bool is128KClass() const { return memory && (memory->is128K() || memory->isNext()); }
};

}  // namespace tarvo
