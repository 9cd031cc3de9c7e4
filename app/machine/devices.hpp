// The devices that the memory and the port decoder reach but do not own the
// insides of: the processor's cycle counter, the sound holder, the floppy
// controller, the TCP byte link, the DivMMC interface and the Next's memory and
// port devices. Each is a small abstract class with exactly the operations the
// memory and the port decoder call; the owners of those devices implement them.
// Every such device is optional: an absent one reads 0xFF and does nothing.
#pragma once

#include <optional>
#include <string>

#include "base/types.hpp"

namespace tarvo {

struct RGBAImage;
struct SpectrumScreen;
class VideoRenderer;

// The processor's running T-state count, used to stamp border and speaker
// changes.
class Z80CPU {
 public:
  virtual ~Z80CPU() = default;
  // The processor's unsigned 64-bit cycle count.
  virtual u64 GetCycles() = 0;
};

// The machine's sound holder as the port decoder sees it: the beeper level and
// the AY-3-8912 registers. An implementation without a sound engine ignores
// writes and resets and reads every register as 0xFF.
class SoundSelector {
 public:
  virtual ~SoundSelector() = default;
  // The speaker bit of the ULA port changed to level at processor cycle cycle.
  virtual void UpdateSpeaker(bool level, u64 cycle) = 0;
  // Writes one AY register (0-15; higher numbers change nothing).
  virtual void WriteAYRegister(u8 reg, u8 value) = 0;
  // The stored value of AY register reg; 0xFF above 15 or without a chip.
  virtual u8 ReadAYRegister(u8 reg) = 0;
  // Puts the AY chip in its power-on state.
  virtual void ResetAY() = 0;
};

// The +3 floppy controller: its two ports, and what the machine's reset, the
// trace switch and the program-name search ask of it. The controller itself
// and its disk operations are the disk subsystem's (app/disk).
class FloppyPorts {
 public:
  virtual ~FloppyPorts() = default;
  // The main status register.
  virtual u8 ReadStatus() = 0;
  // The next result or data byte of the current phase.
  virtual u8 ReadData() = 0;
  // A command byte in the command phase, a data byte in the execution phase.
  virtual void WriteData(u8 value) = 0;
  // The hardware reset: back to the command phase; the disk stays.
  virtual void resetController() {}
  // Switches the controller's trace lines on or off.
  virtual void SetDebug(bool) {}
  // The name of the first BASIC program read from a disk; empty while none.
  [[nodiscard]] virtual std::string FirstProgram() const { return {}; }
};

// The TCP byte link's data and control ports.
class LinkPorts {
 public:
  virtual ~LinkPorts() = default;
  // The link's byte for the port, or nothing when the port is not the link's.
  virtual std::optional<u8> readPort(u16 port) = 0;
  // True when the link took the write.
  virtual bool writePort(u16 port, u8 value) = 0;
  // The machine is being reset: a byte latched and not yet taken is read again.
  virtual void Reset() = 0;
};

// The DivMMC interface's ports 0xE3 (control), 0xE7 (card select) and 0xEB
// (data).
class DivMMCPorts {
 public:
  virtual ~DivMMCPorts() = default;
  // The control register when it is readable, else nothing.
  virtual std::optional<u8> ReadControl() = 0;
  virtual u8 ReadData() = 0;
  virtual void WriteControl(u8 value) = 0;
  virtual void WriteCS(u8 value) = 0;
  virtual void WriteData(u8 value) = 0;
};

// The Next's side of the memory: Multiface memory, configuration mode and the
// MMU. Installed on a Next only.
class NextMemoryHooks {
 public:
  virtual ~NextMemoryHooks() = default;
  virtual u8 multifaceRead(u16 address) = 0;
  // Called for addresses 0x2000-0x3FFF only.
  virtual void multifaceWrite(u16 address, u8 value) = 0;
  // Whether the Next is in configuration mode (its ROM area is RAM).
  virtual bool configMode() = 0;
  virtual u8 nextConfigRead(u16 address) = 0;
  virtual void nextConfigWrite(u16 address, u8 value) = 0;
  // Memory through the eight MMU slots.
  virtual u8 readNext(u16 address) = 0;
  virtual void writeNext(u16 address, u8 value) = 0;
  // The Next's handling of the legacy paging ports 0x7FFD and 0xDFFD.
  virtual void legacyBank7FFD(u8 value) = 0;
  virtual void legacyPortDFFD(u8 value) = 0;
  // A boot ROM was loaded: the firmware starts in configuration mode.
  virtual void startConfigMode() = 0;
};

// The Next's side of the port decoder: its register file, its port devices,
// the raster and its interrupt controller. The NextREG ports 0x243B and 0x253B
// are decoded on every model and reach these hooks whenever they are
// installed; the other operations are asked on a Next only.
class NextPortHooks {
 public:
  virtual ~NextPortHooks() = default;
  // The Next-only ports read before any other decoding (DMA, CTC, Multiface).
  virtual std::optional<u8> readPortEarly(u16 port) = 0;
  // The Next-only ports written before any other decoding (Multiface, DMA,
  // CTC, Timex port, sprites); true when the write stops there.
  virtual bool writePortEarly(u16 port, u8 value) = 0;
  virtual u8 nextRegSelected() = 0;
  virtual void nextRegSelect(u8 reg) = 0;
  virtual u8 nextRegReadSelected() = 0;
  virtual void nextRegWriteDirect(u8 reg, u8 value) = 0;
  // Stores a register's value with its memory effects only (the MMU slots),
  // as a loader or a remote debugger sets it, not as a port write would.
  virtual void SetNextRegister(u8 reg, u8 value) { nextRegWriteDirect(reg, value); }
  // Before a write that may change the picture: compose up to the beam.
  virtual void rasterBeforePortWrite(u16 port, u8 value) = 0;
  virtual void rasterFrameStart() = 0;
  // At the end of every frame run.
  virtual void rasterFrameEnd() {}
  // The loading frame composes nothing progressively.
  virtual void rasterSkip() {}
  // The finished Next frame with its border into out, the ULA drawn from
  // screen (renderer's picture when null) with the given border colour;
  // false when there is no Next picture to give.
  virtual bool NextFrame(RGBAImage& /*out*/, const VideoRenderer* /*renderer*/, const SpectrumScreen* /*screen*/,
                         u8 /*border*/) {
    return false;
  }
  virtual void nextLineIntFrameStart() = 0;
  // A DivMMC was attached: its memory is wired into the Next's views.
  virtual void wireNextConfigDivMMC() {}
  // The interrupt controller's vector in hardware mode, else nothing.
  virtual std::optional<u8> interruptVector() = 0;
};

}  // namespace tarvo
