#include "app/next/state.hpp"

#include <utility>

#include "app/card/divmmc.hpp"
#include "app/card/sdcard.hpp"
#include "app/machine/machine.hpp"
#include "app/machine/state_records.hpp"
#include "app/machine/tape.hpp"

namespace tarvo {

namespace {

constexpr const char* kNotNext = "the state is the Next's; this machine is not one";

// The machine's state holder, or why there is none.
Result<NextStateStream*> holderOf(Tarvo& m) {
  if (!m.memory.isNext()) return Failf("{}", kNotNext);
  auto* h = dynamic_cast<NextStateStream*>(m.nextState.get());
  if (!h) return Failf("this Next's hardware keeps no state stream");
  return h;
}

// The restored card's state carried onto the card over the slot's file.
void carryCardState(SDCard& to, const SDCard& from) {
  to.csAsserted = from.csAsserted;
  to.cmdBuf = from.cmdBuf;
  to.pending = from.pending;
  to.lastByte = from.lastByte;
  to.persistentByte = from.persistentByte;
  to.initialised = from.initialised;
  to.served = from.served;
  to.programAt = from.programAt;
  to.appCmd = from.appCmd;
  to.hostSDHC = from.hostSDHC;
  to.multiBlock = from.multiBlock;
  to.multiBlockSector = from.multiBlockSector;
  to.freshByte = from.freshByte;
}

// Slot 2 after a restore follows the machine's slot-2 file: a card over that
// file (held is the card that served it before the restore) with the
// restored card's state, or no card when the machine holds no file there.
void followSlotTwo(DivMMC& div, std::unique_ptr<SDCard> held) {
  std::unique_ptr<SDCard> restored = std::move(div.sd2);
  if (div.card2.path.empty()) return;
  std::unique_ptr<SDCard> card = std::move(held);
  bool wp = div.card2.protected_;
  if (!card || !card->image) {
    auto opened = openSDCardImage(div.card2.path, div.card2.protected_);
    if (!opened) {
      // The file behind the slot cannot be had any more: the slot is empty.
      div.card2 = {};
      return;
    }
    auto size = opened->Size(div.card2.path);
    wp = wp || opened->writeProtected;
    card = std::make_unique<SDCard>(std::move(opened->image), size ? *size : 0);
  }
  if (restored) carryCardState(*card, *restored);
  card->wr = sdWriteState{};
  card->wr.WriteProtected = wp;
  card->Debug = div.Debug;
  div.sd2 = std::move(card);
}

}  // namespace

machinestate::Policy nextStatePolicy() {
  machinestate::Policy p;
  static constexpr const char* kMachine[] = {"audio",          "tape",          "auto",
                                             "nexRun",         "nexScratch",    "next",
                                             "nextSettle",     "romPatches",    "card2",
                                             "cardsApproved",  "running",       "paused",
                                             "debugHeld",      "debugDriven",   "escape",
                                             "uiOwnsEscape",   "scriptKeys",    "snapshotFormat",
                                             "nonStandard",    "videoRenderer", "rendererSelected",
                                             "firstProgram",   "turboActive",   "turboNextBoundary",
                                             "turboPageFlags", "turboPages",    "turboSlotPage",
                                             "turboPort7FFD"};
  for (const char* f : kMachine) p.SkipFields[std::string("tarvo.Tarvo.") + f] = true;
  for (const char* f : {"tarvo.nextConfigState.divROM", "tarvo.nextConfigState.divRAM",
                        "tarvo.SpectrumScreen.lastFlashTime", "tarvo.SpectrumIO.nextRegLog", "tarvo.DivMMC.Debug",
                        "tarvo.DivMMC.card2", "tarvo.SDCard.Debug", "tarvo.SDCard.wr"})
    p.SkipFields[f] = true;
  // Pictures are drawn again from the state; the other host-side types of
  // the machine (sound wrapper, link, floppy controller, clocks, locks) are
  // never reached: they sit behind interfaces or are marked opaque.
  p.SkipTypes.push_back(&machinestate::TypeOf<RGBAImage>);
  return p;
}

Result<void> SaveNextState(Tarvo& m, std::vector<u8>& out) {
  if (!m.memory.isNext()) return Failf("{}", kNotNext);
  if (m.turboActive || (m.tape && m.tape->Playing())) return Failf("the machine is not at rest (a tape is loading)");
  auto h = holderOf(m);
  if (!h) return Fail(h.error());
  auto bytes = (*h)->StateBytes();
  if (!bytes) return Fail(bytes.error());
  out.insert(out.end(), bytes->begin(), bytes->end());
  return {};
}

Result<std::vector<u8>> NextStateBytes(Tarvo& m) {
  std::vector<u8> out;
  if (auto ok = SaveNextState(m, out); !ok) return Fail(ok.error());
  return out;
}

Result<void> RestoreNextState(Tarvo& m, std::span<const u8> stream) {
  auto h = holderOf(m);
  if (!h) return Fail(h.error());
  if (auto ok = (*h)->Check(stream); !ok) return ok;
  DivMMC* div = DivMMCOf(m);
  // The slot-2 card leaves the graph during the restore, so that its file
  // stays open whatever the stream holds for the slot.
  std::unique_ptr<SDCard> held = div ? std::move(div->sd2) : nullptr;
  if (auto ok = (*h)->Restore(stream); !ok) {
    if (div) div->sd2 = std::move(held);
    return ok;
  }
  const std::array<u8, 16> ay = m.io.ayRegisters;
  m.io.SetAYRegisters(ay);
  if (div) followSlotTwo(*div, std::move(held));
  return {};
}

}  // namespace tarvo
