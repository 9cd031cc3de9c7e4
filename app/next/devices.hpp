// NextDevices: the ZX Spectrum Next's core devices on one machine. The
// register file with its write and read dispatch, the memory map (NextMemory),
// the interrupt controller with the four CTC timers and the line interrupt,
// the CPU speed, the Multiface and the DMA.
//
// HOWTO:
//   NextDevices& nx = AttachNext(machine);   // on any model; Next-only effects
//   nx.nextRegWriteDirect(0x07, 3);           //   test the memory's Next flag
//   machine.RunFrame();                       // every step runs through nx
//
// Sections (file that defines them):
//   devices.cpp     AttachNext, register write and read dispatch, Get/Set,
//                   configuration registers, port hooks
//   interrupts.cpp  interrupt controller, CTC, line interrupt, video line
//   cpu_step.cpp    the processor step, speed, Multiface
//   dma.cpp         the DMA and its DMA+ commands
// The picture (palettes, layers, sprites, copper, compositor) is NextVideo
// (video.hpp), owned here as video and attached as the register effects.
//
// Ownership and threading: the machine owns its NextDevices through its
// nextCore slot; the memory and the port decoder point at it without owning
// it. Everything here runs on the thread that runs the machine's frames,
// under the machine's lock.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/machine/companions.hpp"
#include "app/machine/devices.hpp"
#include "app/machine/machine.hpp"
#include "app/next/memory_map.hpp"
#include "app/next/registers.hpp"
#include "base/types.hpp"

namespace tarvo {

// Register effects of devices that live elsewhere (raster and copper,
// palettes, sprites, the Timex port, the DivMMC's entry points). Until one is
// attached those registers only store.
class NextRegisterEffects {
 public:
  virtual ~NextRegisterEffects() = default;
  // Before a register write or read: compose (a raster-synced register) or
  // run the copper up to the beam.
  virtual void catchUp(u8 reg, bool write) = 0;
  // Writes taken before the store: the copper's 0x60-0x63, the Timex bits of
  // 0x69, the DivMMC's 0xB8-0xBB and 0x09. Returns the value to store.
  virtual u8 beforeStore(u8 reg, u8 value) = 0;
  // After a value is stored: 0x0A automap, 0x70 palette version, sprites
  // 0x34-0x39 and 0x75-0x79, palettes 0x40-0x44. stateOnly is set for
  // SetNextRegister (no sprite lockstep).
  virtual void stored(u8 reg, u8 value, bool stateOnly) = 0;
  // The device's answer for a read of 0x41, 0x44, 0x61 or 0x62.
  virtual std::optional<u8> read(u8 reg) = 0;
};

class NextVideo;

// Interrupt sources: 0 the line, 3-6 CTC channels 0-3, 11 the ULA.
inline constexpr int kIntLine = 0, kIntCTC0 = 3, kIntULA = 11;

struct ctcChannel {
  u8 control = 0;
  int tc = 0;     // time constant, 1-256
  int count = 0;  // current count
  i64 pre = 0;    // prescaler accumulator in 28 MHz ticks
  bool running = false;
  bool wantTC = false;  // the next write is a time constant
};

struct nextInterrupts {
  bool hw = false;  // hardware IM2 mode
  u16 pending = 0;  // one bit per source
  std::array<ctcChannel, 4> ctc{};
  bool ctcOn = false;  // some channel runs as a timer
};

struct nextLineInt {
  bool on = false;
  i64 at = 0;  // T-state of the frame at which it fires
  bool raised = false;
  i64 until = 0;  // T-state at which its INT drops; 0 none
};

struct nextCPUSpeed {
  int shift = 0;  // 3.5, 7, 14, 28 MHz
  int frac = 0;   // T-states carried between instructions
};

struct nextMultiface {
  bool request = false, active = false, visible = false, stackless = false, retn = false;
  u8 lastEFF7 = 0;
};

struct nextDMA {
  u16 aStart = 0, bStart = 0, length = 0;
  bool aToB = false, aIO = false, bIO = false;
  int aStep = 1, bStep = 1;
  int aCycles = 0, bCycles = 0;  // 0: never set
  u8 prescaler = 0;
  bool autoRestart = false, z80Mode = false, hung = false;
  u8 aExt = 0, bExt = 0, flags = 0;
  u16 rowLen = 0, rows = 0, aStride = 0, bStride = 0;
  u8 transparent = 0, fill = 0;
  std::array<u8, 3> xy{};
  u32 aAddr = 0, bAddr = 0, aRow = 0, bRow = 0;
  u32 rowPos = 0;
  u64 count = 0;  // a row-mode block reaches 65,535 x 65,535 bytes
  bool enabled = false;
  i64 wait = 0;
  bool anyByte = false, endOfBlock = false;
  std::vector<u8> params;  // parameter kinds still expected
  u8 readMask = 0x7F;
  std::vector<u8> readSeq;
  size_t readPos = 0;
  i64 stolen = 0;
  bool busy = false;
};

// The DMA's state on first use and after a Next reset.
[[nodiscard]] nextDMA dmaResetTemplate();

class NextDevices final : public NextCoreCompanion, public NextPortHooks {
 public:
  explicit NextDevices(Tarvo& m);
  ~NextDevices() override;

  // devices.cpp: the port decoder's hooks.
  std::optional<u8> readPortEarly(u16 port) override;
  bool writePortEarly(u16 port, u8 value) override;
  u8 nextRegSelected() override { return nextRegs.selected; }
  void nextRegSelect(u8 reg) override { nextRegs.selected = reg; }
  u8 nextRegReadSelected() override;
  // One register write, through every device it reaches, in the hardware's
  // order (NEXTREG, port 0x253B, the copper).
  void nextRegWriteDirect(u8 reg, u8 value) override;
  // The picture's raster hooks, served by video.
  void rasterBeforePortWrite(u16 port, u8 value) override;
  void rasterFrameStart() override;
  void rasterFrameEnd() override;
  void rasterSkip() override;
  bool NextFrame(RGBAImage& out, const VideoRenderer* renderer, const SpectrumScreen* screen, u8 border) override;
  void nextLineIntFrameStart() override;
  std::optional<u8> interruptVector() override;

  // reset.cpp
  // The DivMMC's memory as the configuration-mode and physical views, and on
  // a Next its ROM 3 test, readable control port and entry registers.
  void wireNextConfigDivMMC() override;
  // Undoes that wiring before the DivMMC goes.
  void unwireNextConfigDivMMC();
  // The I/O side of a hard reset.
  void resetNextHard();
  // Carries out a requested reset (register 0x02); nothing when none is.
  void serviceNextReset();
  // Whether ROM 3 is visible at 0x0000-0x3FFF (the DivMMC's entry test).
  [[nodiscard]] bool rom3Visible() const;

  // The effective value without catch-up or access check.
  [[nodiscard]] u8 GetNextRegister(u8 reg);
  // A write with its state effects only.
  void SetNextRegister(u8 reg, u8 value) override;
  // Registers 0x02-0x04.
  void nextConfigRegWrite(u8 reg, u8 value);

  // interrupts.cpp
  u8 nextIntRegWrite(u8 reg, u8 value);
  u8 nextIntRegRead(u8 reg);
  // True when the controller took the source (hardware IM2 mode): the caller
  // must not drive INT itself.
  bool nextIntRaise(int source);
  void ctcPortWrite(int channel, u8 value);
  void ctcTick(i64 ticks);
  void ctcStep(int channel, int depth);
  // Recomputes the line-interrupt target with value standing for register
  // reg (0x22, 0x23, 0x64; 0 uses the stored values).
  void nextLineIntSet(u8 reg, u8 value);
  u8 nextLineIntRegRead();
  void lineInterrupt(i64 t);
  // Registers 0x1E/0x1F: the line of the picture the beam is on.
  [[nodiscard]] i64 nextVideoLine();

  // cpu_step.cpp
  int StepCPU() override;
  bool FrameInterrupt() override;
  void LineInterrupt(i64 t) override { lineInterrupt(t); }
  int multifaceNMI();
  bool multifaceAtRETN();
  std::optional<u8> mfPortRead(u16 port);

  // dma.cpp
  void dmaPortWrite(u16 port, u8 value);
  u8 dmaPortRead();
  void dmaEnable();
  void dmaByte();
  void dmaTick(i64 t);
  void dmaPlusCommand(u8 command);
  void dmaLayer2XY();

  NextRegisterFile nextRegs = newNextRegisterFile();
  nextRegLog regLog;
  NextMemory memory;
  nextInterrupts nextInt;
  nextLineInt lineInt;
  nextCPUSpeed nextSpeed;
  nextMultiface mf;
  nextDMA dma;
  // Set by the DivMMC: its trace lines are printed.
  bool divMMCDebug = false;
  // Devices that take some registers' effects; null: they only store.
  NextRegisterEffects* effects = nullptr;
  // The picture (palettes, layers, sprites, copper, compositor); made by
  // AttachNext, which points effects at it.
  std::unique_ptr<NextVideo> video;
  // Called once when the firmware hands over (the first soft reset after it
  // chose a machine type); cleared before the call.
  std::function<void()> onNextHandOver;
  // The boot cache's turn, taken at the start of the reset service while the
  // boot chain's cachePending is set; set by the boot chain.
  std::function<void()> startBootCache;
  // Applies the machine's ROM switches again; set by the start-up code.
  std::function<void()> replayROMPatches;
  // The identity keys of those ROM switches, in order (the boot cache's key
  // names them); set with replayROMPatches.
  std::vector<std::string> romPatchKeys;
  // Tells the user, once, that the ROM switches wait for the firmware; set
  // by the start-up code with the switches.
  std::function<void()> warnROMSwitchesWait;
  // The DivMMC's share of the register effects, in front of the picture's.
  std::unique_ptr<NextRegisterEffects> divEffects;

 private:
  bool isNext() const { return m_.memory.isNext(); }
  void clipWrite(int window, u8 value);
  // Stores a written value as the register keeps it.
  void storeRegister(u8 reg, u8 value);
  // Register 0x69's bit 7 is port 0x123B's bit 1, the one Layer 2 switch:
  // sets that bit from value and returns the rest of value to store.
  u8 layer2SwitchFrom69(u8 value);
  void buildReadSeq();
  u64 dmaBlockSize() const;
  u8 dmaStatus() const;
  u8 dmaRead(bool portA, u32 address);
  void dmaWrite(bool portA, u32 address, u8 value);

  Tarvo& m_;
};

// Makes the machine's Next devices and installs them: the machine's nextCore
// slot, the memory's Next hooks, the port decoder's Next hooks and video
// line, and on a Next the processor's NEXTREG hook. Replaces any devices
// attached before.
NextDevices& AttachNext(Tarvo& m);

// Installs the machine's Next reset service over d (done by AttachNext).
void installNextResetService(Tarvo& m, NextDevices& d);

// The devices attached to the machine, or null.
[[nodiscard]] NextDevices* NextOf(Tarvo& m);
[[nodiscard]] const NextDevices* NextOf(const Tarvo& m);

// length bytes read through the physical address space from address on
// (zeros when the machine has no Next devices).
[[nodiscard]] std::vector<u8> nextROMRegion(const Tarvo& m, u32 address, size_t length);

}  // namespace tarvo
