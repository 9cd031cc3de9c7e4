// The machine's records as the object-graph state serializer sees them
// (pkg/machinestate): the processor, the screen shadow, the memory with its
// paging, the port decoder and their small records. Every member is listed in
// declaration order; callbacks, device pointers and the processor's hooks are
// marked opaque, so they keep the values of the machine they are restored
// into. A record that can be made with no arguments is checked whole by
// machinestate::LayoutGap in the tests.
//
// The processor's description sits here rather than in z80/, which knows
// nothing of saved states: the machine is the one that saves its processor.
//
// After a restore the memory's page table is rebuilt from the restored paging
// (SpectrumMemory::RebuildPages).
#pragma once

#include "app/machine/memory.hpp"
#include "app/machine/ports.hpp"
#include "app/machine/screen.hpp"
#include "app/machine/video.hpp"
#include "pkg/machinestate/describe.hpp"
#include "z80/cpu.hpp"

namespace z80 {

constexpr auto StateRecord(const StepRecord*) {
  using machinestate::Field;
  return machinestate::Record("z80.StepRecord", Field("IM2Accepted", &StepRecord::IM2Accepted),
                              Field("RETNExecuted", &StepRecord::RETNExecuted),
                              Field("RETIExecuted", &StepRecord::RETIExecuted));
}

constexpr auto StateRecord(const Z80*) {
  using machinestate::Field;
  using machinestate::Kind;
  using machinestate::Opaque;
  return machinestate::Record(
      "z80.Z80", Field("A", &Z80::A), Field("F", &Z80::F), Field("B", &Z80::B), Field("C", &Z80::C),
      Field("D", &Z80::D), Field("E", &Z80::E), Field("H", &Z80::H), Field("L", &Z80::L), Field("A_", &Z80::A_),
      Field("F_", &Z80::F_), Field("B_", &Z80::B_), Field("C_", &Z80::C_), Field("D_", &Z80::D_), Field("E_", &Z80::E_),
      Field("H_", &Z80::H_), Field("L_", &Z80::L_), Field("IXH", &Z80::IXH), Field("IXL", &Z80::IXL),
      Field("IYH", &Z80::IYH), Field("IYL", &Z80::IYL), Field("I", &Z80::I), Field("R", &Z80::R), Field("SP", &Z80::SP),
      Field("PC", &Z80::PC), Field("WZ", &Z80::WZ), Field("IFF1", &Z80::IFF1), Field("IFF2", &Z80::IFF2),
      Field("IM", &Z80::IM), Field("Cycles", &Z80::Cycles), Field("NMI", &Z80::NMI), Field("INT", &Z80::INT),
      Field("Halted", &Z80::Halted), Field("pendingEI", &Z80::pendingEI), Field("pendingDI", &Z80::pendingDI),
      Field("ldAIRJustRan", &Z80::ldAIRJustRan), Field("prefixFetched", &Z80::prefixFetched),
      Field("mode0Active", &Z80::mode0Active), Field("lastPrefix", &Z80::lastPrefix),
      Field("lastCycles", &Z80::lastCycles), Field("Z80N", &Z80::Z80N), Field("prefixFetchedAt", &Z80::prefixFetchedAt),
      Field("CMOS", &Z80::CMOS), Field("Q", &Z80::Q), Field("flagsWritten", &Z80::flagsWritten),
      Opaque("M1Hook", &Z80::M1Hook, Kind::Func), Opaque("Memory", &Z80::Memory, Kind::Interface),
      Opaque("IO", &Z80::IO, Kind::Interface), Opaque("FastMem", &Z80::FastMem, Kind::UnsafePointer),
      Opaque("FastPort", &Z80::FastPort, Kind::UnsafePointer),
      Opaque("FastPortReadIn", &Z80::FastPortReadIn, Kind::Func),
      Opaque("FastPortWriteOut", &Z80::FastPortWriteOut, Kind::Func),
      Opaque("NextregWrite", &Z80::NextregWrite, Kind::Func),
      Opaque("ContendedMemDelay", &Z80::ContendedMemDelay, Kind::Func),
      Opaque("ContendedIODelay", &Z80::ContendedIODelay, Kind::Func),
      Opaque("DelayTable", &Z80::DelayTable, Kind::UnsafePointer),
      Field("ContendInternalCycles", &Z80::ContendInternalCycles), Field("pendingContention", &Z80::pendingContention),
      Field("accessOffset", &Z80::accessOffset), Field("contentionActive", &Z80::contentionActive),
      Field("delaySlots", &Z80::delaySlots), Field("nmiEdge", &Z80::nmiEdge), Field("mode0Buffer", &Z80::mode0Buffer),
      Field("mode0Index", &Z80::mode0Index), Field("LastStep", &Z80::LastStep));
}

}  // namespace z80

namespace tarvo {

constexpr auto StateRecord(const RGBA*) {
  using machinestate::Field;
  return machinestate::Record("tarvo.RGBA", Field("r", &RGBA::r), Field("g", &RGBA::g), Field("b", &RGBA::b),
                              Field("a", &RGBA::a));
}

// Pictures are left out of a Next's state (the Next's policy skips the type);
// the description names the type for that rule.
constexpr auto StateRecord(const RGBAImage*) {
  using machinestate::Field;
  return machinestate::Record("tarvo.RGBAImage", Field("width", &RGBAImage::width), Field("height", &RGBAImage::height),
                              Field("pixels", &RGBAImage::pixels));
}

constexpr auto StateRecord(const SpectrumScreen*) {
  using machinestate::Field;
  return machinestate::Record(
      "tarvo.SpectrumScreen", Field("bitmap", &SpectrumScreen::bitmap),
      Field("attributes", &SpectrumScreen::attributes), Field("multiplier", &SpectrumScreen::multiplier),
      Field("flashTickTock", &SpectrumScreen::flashTickTock), Field("flashEnabled", &SpectrumScreen::flashEnabled),
      machinestate::Opaque("lastFlashTime", &SpectrumScreen::lastFlashTime, machinestate::Kind::Chan));
}

constexpr auto StateRecord(const BorderChange*) {
  using machinestate::Field;
  return machinestate::Record("tarvo.BorderChange", Field("Cycle", &BorderChange::Cycle),
                              Field("Color", &BorderChange::Color));
}

constexpr auto StateRecord(const BorderHistory*) {
  using machinestate::Field;
  return machinestate::Record("tarvo.BorderHistory", Field("changes", &BorderHistory::changes),
                              Field("maxSize", &BorderHistory::maxSize));
}

constexpr auto StateRecord(const JoystickState*) {
  using machinestate::Field;
  using J = JoystickState;
  return machinestate::Record("tarvo.JoystickState", Field("Up", &J::Up), Field("Down", &J::Down),
                              Field("Left", &J::Left), Field("Right", &J::Right), Field("Fire", &J::Fire),
                              Field("Fire2", &J::Fire2), Field("A", &J::A), Field("Start", &J::Start));
}

constexpr auto StateRecord(const amxInterruptRequest*) {
  using machinestate::Field;
  return machinestate::Record("tarvo.amxInterruptRequest", Field("vector", &amxInterruptRequest::vector),
                              Field("portValue", &amxInterruptRequest::portValue));
}

// The memory's banks and paging. Its page table is derived: rebuilt after a
// restore by RebuildPages. The device hooks stay the machine's own.
constexpr auto StateRecord(const SpectrumMemory*) {
  using machinestate::Field;
  using M = SpectrumMemory;
  return machinestate::Record(
      "tarvo.SpectrumMemory", Field("nextExtraRAM", &M::nextExtraRAM), Field("rom", &M::rom), Field("ram", &M::ram),
      Field("ts2068ExtROM", &M::ts2068ExtROM), Field("bootROM", &M::bootROM), Field("nextSlots", &M::nextSlots),
      Field("nextLegacyBank7FFD", &M::nextLegacyBank7FFD), Field("nextLegacyPortDFFD", &M::nextLegacyPortDFFD),
      Field("nextPlain", &M::nextPlain_), Field("contendedSlots", &M::contendedSlots_), Field("romBank", &M::romBank_),
      Field("ramBankLow", &M::ramBankLow_), Field("ramBankHigh", &M::ramBankHigh_),
      Field("ramBankTop", &M::ramBankTop_), Field("pagingLocked", &M::pagingLocked_),
      Field("screenBank", &M::screenBank_), Field("is128K", &M::is128K_), Field("isPlus3", &M::isPlus3_),
      Field("isTS2068", &M::isTS2068_), Field("isNext", &M::isNext_), Field("specialMode", &M::specialMode_),
      Field("specialPaging", &M::specialPaging_), Field("port7FFD", &M::port7FFD_), Field("port1FFD", &M::port1FFD_),
      Field("ts2068HSRChunk0", &M::ts2068HSRChunk0_), Field("ts2068ExRomSelect", &M::ts2068ExRomSelect_),
      Field("bootROMLoaded", &M::bootROMLoaded_), Field("bootROMEnabled", &M::bootROMEnabled_),
      Field("mfPaged", &M::mfPaged_));
}

// The port decoder's latches, keyboard, sound registers, border history and
// input devices. The devices it reaches (memory, sound, processor, floppy
// controller, DivMMC, link, the Next's hooks) are saved by their owners.
constexpr auto StateRecord(const SpectrumIO*) {
  using machinestate::Field;
  using S = SpectrumIO;
  return machinestate::Record(
      "tarvo.SpectrumIO", Field("keyboard", &S::keyboard), Field("borderColor", &S::borderColor),
      Field("speaker", &S::speaker), Field("tapeIn", &S::tapeIn), Field("tapeEar", &S::tapeEar),
      Field("ulaLastOut", &S::ulaLastOut), Field("issue2", &S::issue2), Field("ayRegister", &S::ayRegister),
      Field("ayRegisters", &S::ayRegisters), Field("hasFDC", &S::hasFDC), Field("fdcDebug", &S::fdcDebug),
      Field("hasDivMMC", &S::hasDivMMC), Field("borderHistory", &S::borderHistory), Field("joyPressed", &S::joyPressed),
      Field("typistKeys", &S::typistKeys), Field("joystickMode", &S::joystickMode),
      Field("kempstonState", &S::kempstonState), Field("kempston2State", &S::kempston2State),
      Field("mouseMode", &S::mouseMode), Field("kempstonMouseX", &S::kempstonMouseX),
      Field("kempstonMouseY", &S::kempstonMouseY), Field("kempstonMouseButtons", &S::kempstonMouseButtons),
      Field("mouseRemX", &S::mouseRemX), Field("mouseRemY", &S::mouseRemY), Field("mouseWheelRem", &S::mouseWheelRem),
      Field("mouseWheel", &S::mouseWheel), Field("amxMouseButtons", &S::amxMouseButtons),
      Field("amxPortValue", &S::amxPortValue), Field("amxIntQueue", &S::amxIntQueue),
      Field("amxPendingVector", &S::amxPendingVector), Field("amxVectorPending", &S::amxVectorPending),
      Field("ts2068HSR", &S::ts2068HSR), Field("ts2068Port0xFF", &S::ts2068Port0xFF),
      Field("ts2068Joy1", &S::ts2068Joy1), Field("ts2068Joy2", &S::ts2068Joy2),
      Field("nextResetRequest", &S::nextResetRequest), Field("nextConfigLeft", &S::nextConfigLeft),
      Field("layer2AccessPort", &S::layer2AccessPort), Field("intVector", &S::intVector));
}

}  // namespace tarvo
