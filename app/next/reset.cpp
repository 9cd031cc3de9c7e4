// The Next's resets: the per-frame service that carries out a reset that
// register 0x02 requested, the hard reset of the I/O side, and the wiring of
// the DivMMC's memory into configuration mode and the physical space.
#include <array>

#include "app/card/divmmc.hpp"
#include "app/machine/companions.hpp"
#include "app/next/devices.hpp"
#include "app/next/settle.hpp"
#include "app/next/video.hpp"
#include "base/log_writers.hpp"

namespace tarvo {

namespace {

// Registers 0xB8-0xBB, 0x09 and 0x0A reach the DivMMC; everything else goes
// on to the picture.
class DivMMCRegisterEffects final : public NextRegisterEffects {
 public:
  // next may be null, which ends the chain here. Both arguments are borrowed and must outlive this
  // object.
  DivMMCRegisterEffects(DivMMC& div, NextRegisterEffects* next) : div_(div), next_(next) {}

  void catchUp(u8 reg, bool write) override {
    if (next_) next_->catchUp(reg, write);
  }
  // Returns the byte that is to be stored. The four entry registers end here, while the others go
  // on down the chain.
  u8 beforeStore(u8 reg, u8 value) override {
    switch (reg) {
      case 0xB8: div_.entry0 = value; return value;
      case 0xB9: div_.valid0 = value; return value;
      case 0xBA: div_.timing0 = value; return value;
      case 0xBB: div_.entry1 = value; return value;
      case 0x09:
        // Bit 3 is a command and not a setting: it clears MAPRAM, bit 6 of the control byte, and
        // is removed from the value so that it does not read back.
        if (value & 0x08) {
          div_.ctrl &= static_cast<u8>(~0x40);
          value &= static_cast<u8>(~0x08);
        }
        break;
    }
    return next_ ? next_->beforeStore(reg, value) : value;
  }
  void stored(u8 reg, u8 value, bool stateOnly) override {
    // Bit 4 switches the automapper, and does so for a stateOnly store as well.
    if (reg == 0x0A) div_.SetAutomapEnabled((value & 0x10) != 0);
    if (next_) next_->stored(reg, value, stateOnly);
  }
  std::optional<u8> read(u8 reg) override { return next_ ? next_->read(reg) : std::nullopt; }

  DivMMC& div() { return div_; }

 private:
  DivMMC& div_;
  NextRegisterEffects* next_;
};

class NextResetService final : public NextResetCompanion {
 public:
  explicit NextResetService(NextDevices& d) : d_(d) {}
  void Service() override { d_.serviceNextReset(); }

 private:
  NextDevices& d_;
};

// Plain function for the DivMMC's callback; ctx is the NextDevices that wireNextConfigDivMMC
// passes along.
bool rom3Of(void* ctx) { return static_cast<const NextDevices*>(ctx)->rom3Visible(); }

}  // namespace

void installNextResetService(Tarvo& m, NextDevices& d) { m.nextReset = std::make_unique<NextResetService>(d); }

// Slot 0 must hold 0xFF, meaning ROM. Bits 5-4 of register 0x8C then overrule the paging ports
// unless they are 0: 0x30 gives 3 and true, 0x10 gives 1 and false, and 0x00 leaves it to
// romBank().
bool NextDevices::rom3Visible() const {
  if (m_.memory.nextSlots[0] != 0xFF) return false;
  const int alt = (nextRegs.regs[0x8C] >> 4) & 3;
  return alt != 0 ? alt == 3 : m_.memory.romBank() == 3;
}

void NextDevices::wireNextConfigDivMMC() {
  DivMMC* div = DivMMCOf(m_);
  if (!div) return;
  memory.nextCfg.divROM = div->romArea();
  memory.nextCfg.divRAM = div->ramArea();
  if (!isNext()) return;
  div->rom3Fn = Callback<bool()>(&rom3Of, this);
  div->controlReadable = true;
  // 2 is what a hard reset leaves here. A 1 from an earlier soft reset is kept.
  if (nextRegs.regs[0x02] == 0) nextRegs.regs[0x02] = 2;
  // These stores bypass the effects and do not reach the DivMMC, so its own entry fields must hold
  // the same values; serviceNextReset calls resetEntries just before for that reason.
  nextRegs.regs[0xB8] = kDivEntry0;
  nextRegs.regs[0xB9] = kDivValid0;
  nextRegs.regs[0xBA] = kDivTiming0;
  nextRegs.regs[0xBB] = kDivEntry1;
  // The effects object refers to one DivMMC, so another one needs a new object. The raw pointer in
  // effects has to follow at once, since the old object is destroyed by the assignment.
  auto* current = dynamic_cast<DivMMCRegisterEffects*>(divEffects.get());
  if (!current || &current->div() != div) {
    divEffects = std::make_unique<DivMMCRegisterEffects>(*div, video.get());
    effects = divEffects.get();
  }
}

void NextDevices::unwireNextConfigDivMMC() {
  memory.nextCfg.divROM = {};
  memory.nextCfg.divRAM = {};
  if (divEffects) {
    // Pointed back at the picture first, so that effects does not dangle once the object is gone.
    effects = video.get();
    divEffects.reset();
  }
}

void NextDevices::resetNextHard() {
  m_.io.ayRegister = 0;
  m_.io.ayRegisters.fill(0);
  if (m_.audio) m_.audio->ResetAY();
  nextRegs = newNextRegisterFile();
  m_.memory.nextSlots = nextRegs.mmuSlots;
  // The clip windows come fresh with the register file.
  NextVideo& v = *video;
  // Pattern generations must go on rising through the reset: 4 becomes 5, not 0, so a changed
  // pattern cannot show a number that was already used for older data.
  std::array<u32, 64> generation = v.sprites.patternGeneration;
  v.sprites = spriteSystem{};
  for (size_t i = 0; i < generation.size(); i++) v.sprites.patternGeneration[i] = generation[i] + 1;
  v.nextPalette = newNextPaletteSystem();
  v.nextPaletteVersion++;
  v.timex = 0;
  v.copper = nextCopper{};
  v.forgetPrepared();
  v.releaseHeldSprites();
  // Replacing the register file did not pass through stored, so the automapper has to be switched
  // off by hand.
  if (DivMMC* div = DivMMCOf(m_)) div->SetAutomapEnabled(false);
}

// Carries out at most one reset per call, where 1 is soft and 2 is hard. A hard one first renews
// the I/O side; both then share the paging, device and CPU steps. Only a soft reset with a machine
// type chosen and configuration mode left reaches the hand-over.
void NextDevices::serviceNextReset() {
  // The boot cache and the settle watch take their turn first.
  if (m_.next && m_.next->cachePending) {
    m_.next->cachePending = false;
    if (startBootCache) startBootCache();
  }
  // Must come before the request is cleared, because nextQuiet looks at it. The step may also
  // destroy the watch.
  if (auto* watch = dynamic_cast<nextSettleWatch*>(m_.nextSettle.get())) watch->step();
  const i64 kind = m_.io.nextResetRequest;
  if (kind == 0) return;
  m_.io.nextResetRequest = 0;
  const bool hard = kind == 2;
  if (hard) resetNextHard();

  SpectrumMemory& mem = m_.memory;
  mem.SetPagingLocked(false);
  mem.restorePaging(0, mem.ramBankTop(), mem.screenBank(), false, mem.port7FFD(), 0, 0);
  mem.SetNextLegacyBank7FFD(0);
  // 0xFF leaves the first two slots to the ROM; the pairs after it are the 8 KB halves of banks 5,
  // 2 and 0.
  static constexpr std::array<u8, 8> kSlots{0xFF, 0xFF, 0x0A, 0x0B, 0x04, 0x05, 0x00, 0x01};
  for (int i = 0; i < 8; i++) SetNextRegister(static_cast<u8>(0x50 + i), kSlots[i]);
  m_.io.layer2AccessPort = 0;
  video->layer2AccessOffset = 0;
  video->syncLayer2Hooks();
  video->copper.mode = 0;
  video->copper.pc = 0;
  video->copper.addr = 0;
  video->copper.reset = false;
  nextRegs.regs[0x62] = 0;
  nextSpeed = {};
  nextRegs.regs[0x07] = 0;
  lineInt = {};
  dma = dmaResetTemplate();
  nextInt = {};
  mf = nextMultiface{};
  mem.SetMultifacePaged(false);
  for (u8 r : {0xC0, 0xC4, 0xC5, 0xC8, 0xC9, 0x22, 0x23}) nextRegs.regs[r] = 0;
  if (DivMMC* div = DivMMCOf(m_)) {
    div->paged = false;
    div->pending = 0;
    // MAPRAM alone survives: 0xC5 becomes 0x40.
    div->ctrl &= 0x40;
    div->resetEntries();
    wireNextConfigDivMMC();
  }

  // A soft reset copies the low nibble into the high one, so 0x03 becomes 0x33.
  const u8 r8C = hard ? 0 : static_cast<u8>((nextRegs.regs[0x8C] & 0x0F) * 0x11);
  nextRegs.regs[0x8C] = r8C;
  memory.setAltROM(r8C);
  nextRegs.regs[0x02] = static_cast<u8>(kind);
  // A soft reset makes the expansion bus settings of bits 3-0 current.
  if (!hard) nextRegs.regs[0x80] = static_cast<u8>((nextRegs.regs[0x80] & 0x0F) * 0x11);

  nextConfigState& cfg = memory.nextCfg;
  if (hard) {
    cfg.bank = 0;
    m_.io.nextConfigLeft = false;
    cfg.machineType = 0;
    // Without a boot ROM the configuration mode stays as it was.
    if (mem.bootROMLoaded()) {
      cfg.active = true;
      mem.SetBootROMEnabled(true);
    }
  }
  m_.cpu.Reset();
  // The firmware, or the machine it handed over to, starts again.
  m_.StartFromROM();
  if (divMMCDebug)
    Fprintf(logOut(), "[next] reset {} done: config mode {}, boot ROM {}, machine type {}\n", kind, cfg.active,
            mem.bootROMEnabled(), cfg.machineType);
  if (hard) return;
  if (cfg.active || cfg.machineType == 0) return;
  if (m_.io.nextConfigLeft) {
    m_.io.nextConfigLeft = false;
    if (replayROMPatches) replayROMPatches();
  }
  if (onNextHandOver) {
    // Emptied before the call, so it runs once and may install a successor.
    auto handOver = std::move(onNextHandOver);
    onNextHandOver = nullptr;
    handOver();
  }
  if (m_.onNextHandOver) {
    auto handOver = std::move(m_.onNextHandOver);
    m_.onNextHandOver = nullptr;
    handOver();
  }
}

}  // namespace tarvo
