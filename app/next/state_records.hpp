// The Next's records as the object-graph state serializer sees them
// (pkg/machinestate): the register file, the memory beyond the processor's
// RAM, interrupts and CTC, line interrupt, speed, Multiface, DMA, palettes,
// sprites, copper and the raster. Every member is listed in declaration
// order; the DivMMC memory views of configuration mode are opaque (the
// DivMMC saves its memory itself). The devices that hold these records
// (NextDevices, NextMemory, NextVideo) are bound to their machine and are not
// records themselves: the state holder (state_holder.cpp) gives their records
// as roots.
#pragma once

#include "app/machine/state_records.hpp"
#include "app/next/devices.hpp"
#include "app/next/memory_map.hpp"
#include "app/next/registers.hpp"
#include "app/next/video.hpp"
#include "pkg/machinestate/describe.hpp"

namespace tarvo {

// The unnamed pointer carries only a type: passing a const ClipWindow* picks this overload, and no
// object is read. The windows are no roots in state_holder.cpp; they travel inside the register
// file's clip field.
constexpr auto StateRecord(const ClipWindow*) {
  using machinestate::Field;
  // These names also serve as keys: nextStatePolicy skips a member by record name, a dot and field
  // name, as in "tarvo.SDCard.wr". A record renamed here alone would no longer match a skip entry
  // written for it.
  return machinestate::Record("tarvo.ClipWindow", Field("bytes", &ClipWindow::bytes),
                              Field("index", &ClipWindow::index));
}

// A member missing from this list would keep the target machine's value after a restore, unless
// Restore happens to repair it. LayoutGap in state_holder_test.cpp reports such a member for each
// record in this file.
constexpr auto StateRecord(const NextRegisterFile*) {
  using machinestate::Field;
  using R = NextRegisterFile;
  // An older stream may bring regs[0x69] with bit 7 set. NextMachineState::Restore moves it after
  // decoding: 0x81 becomes 0x01 here, and bit 1 of layer2AccessPort is set instead.
  return machinestate::Record("tarvo.NextRegisterFile", Field("selected", &R::selected), Field("regs", &R::regs),
                              Field("access", &R::access), Field("mmuSlots", &R::mmuSlots), Field("clip", &R::clip));
}

// The processor's page table is not part of this record; Restore calls RebuildPages after decoding
// to make it follow the restored paging.
constexpr auto StateRecord(const nextPhysical*) {
  using machinestate::Field;
  return machinestate::Record("tarvo.nextPhysical", Field("issue", &nextPhysical::issue),
                              Field("high", &nextPhysical::high), Field("shadow", &nextPhysical::shadow));
}

constexpr auto StateRecord(const nextConfigState*) {
  using machinestate::Field;
  using machinestate::Kind;
  using C = nextConfigState;
  // A saved pointer would mean nothing in another process, so divROM and divRAM are named with
  // their kind but marked opaque, which still accounts for every member. nextStatePolicy lists
  // both in SkipFields too.
  return machinestate::Record("tarvo.nextConfigState", Field("active", &C::active), Field("bank", &C::bank),
                              Field("machineType", &C::machineType), Field("scratch", &C::scratch),
                              machinestate::Opaque("divROM", &C::divROM, Kind::UnsafePointer),
                              machinestate::Opaque("divRAM", &C::divRAM, Kind::UnsafePointer));
}

// Not a root: withRoots hands over nextInterrupts, whose ctc field carries the channels. count is
// listed beside control, so a channel keeps its position as well as its settings.
constexpr auto StateRecord(const ctcChannel*) {
  using machinestate::Field;
  using C = ctcChannel;
  return machinestate::Record("tarvo.ctcChannel", Field("control", &C::control), Field("tc", &C::tc),
                              Field("count", &C::count), Field("pre", &C::pre), Field("running", &C::running),
                              Field("wantTC", &C::wantTC));
}

constexpr auto StateRecord(const nextInterrupts*) {
  using machinestate::Field;
  using I = nextInterrupts;
  return machinestate::Record("tarvo.nextInterrupts", Field("hw", &I::hw), Field("pending", &I::pending),
                              Field("ctc", &I::ctc), Field("ctcOn", &I::ctcOn));
}

// A root of its own, straight after nextInterrupts. Encode and Decode both get their roots through
// withRoots, which keeps the order equal on both sides.
constexpr auto StateRecord(const nextLineInt*) {
  using machinestate::Field;
  using L = nextLineInt;
  return machinestate::Record("tarvo.nextLineInt", Field("on", &L::on), Field("at", &L::at),
                              Field("raised", &L::raised), Field("until", &L::until));
}

constexpr auto StateRecord(const nextCPUSpeed*) {
  using machinestate::Field;
  return machinestate::Record("tarvo.nextCPUSpeed", Field("shift", &nextCPUSpeed::shift),
                              Field("frac", &nextCPUSpeed::frac));
}

constexpr auto StateRecord(const nextMultiface*) {
  using machinestate::Field;
  using F = nextMultiface;
  return machinestate::Record("tarvo.nextMultiface", Field("request", &F::request), Field("active", &F::active),
                              Field("visible", &F::visible), Field("stackless", &F::stackless), Field("retn", &F::retn),
                              Field("lastEFF7", &F::lastEFF7));
}

// Settings and progress are both listed: aStart and bStart beside aAddr and bAddr, rowLen beside
// rowPos, length beside count. Restore derives nothing for the DMA after decoding, so a transfer
// under way would lose its place without the progress members.
constexpr auto StateRecord(const nextDMA*) {
  using machinestate::Field;
  using D = nextDMA;
  return machinestate::Record(
      "tarvo.nextDMA", Field("aStart", &D::aStart), Field("bStart", &D::bStart), Field("length", &D::length),
      Field("aToB", &D::aToB), Field("aIO", &D::aIO), Field("bIO", &D::bIO), Field("aStep", &D::aStep),
      Field("bStep", &D::bStep), Field("aCycles", &D::aCycles), Field("bCycles", &D::bCycles),
      Field("prescaler", &D::prescaler), Field("autoRestart", &D::autoRestart), Field("z80Mode", &D::z80Mode),
      Field("hung", &D::hung), Field("aExt", &D::aExt), Field("bExt", &D::bExt), Field("flags", &D::flags),
      Field("rowLen", &D::rowLen), Field("rows", &D::rows), Field("aStride", &D::aStride),
      Field("bStride", &D::bStride), Field("transparent", &D::transparent), Field("fill", &D::fill),
      Field("xy", &D::xy), Field("aAddr", &D::aAddr), Field("bAddr", &D::bAddr), Field("aRow", &D::aRow),
      Field("bRow", &D::bRow), Field("rowPos", &D::rowPos), Field("count", &D::count), Field("enabled", &D::enabled),
      Field("wait", &D::wait), Field("anyByte", &D::anyByte), Field("endOfBlock", &D::endOfBlock),
      Field("params", &D::params), Field("readMask", &D::readMask), Field("readSeq", &D::readSeq),
      Field("readPos", &D::readPos), Field("stolen", &D::stolen), Field("busy", &D::busy));
}

constexpr auto StateRecord(const RGB9*) {
  using machinestate::Field;
  return machinestate::Record("tarvo.RGB9", Field("r", &RGB9::r), Field("g", &RGB9::g), Field("b", &RGB9::b));
}

// rgba is listed beside palettes because Restore does not rebuild one from the other.
// pendingFirstByte and awaitingSecondByte belong together: they let a palette write saved between
// its two bytes be completed later. The palette version is a separate root, given right after this
// record.
constexpr auto StateRecord(const nextPaletteSystem*) {
  using machinestate::Field;
  using P = nextPaletteSystem;
  return machinestate::Record(
      "tarvo.nextPaletteSystem", Field("palettes", &P::palettes), Field("rgba", &P::rgba),
      Field("writeIndex", &P::writeIndex), Field("writeTarget", &P::writeTarget),
      Field("autoIncrementDisabled", &P::autoIncrementDisabled), Field("displaySecondULA", &P::displaySecondULA),
      Field("displaySecondLayer2", &P::displaySecondLayer2), Field("displaySecondSprites", &P::displaySecondSprites),
      Field("ulaNextEnabled", &P::ulaNextEnabled), Field("pendingFirstByte", &P::pendingFirstByte),
      Field("awaitingSecondByte", &P::awaitingSecondByte), Field("priority", &P::priority));
}

constexpr auto StateRecord(const spriteAttributes*) {
  using machinestate::Field;
  using A = spriteAttributes;
  return machinestate::Record("tarvo.spriteAttributes", Field("attr0", &A::attr0), Field("attr1", &A::attr1),
                              Field("attr2", &A::attr2), Field("attr3", &A::attr3), Field("attr4", &A::attr4));
}

// Reached through the ports field of spriteSystem. Saving attrIndex and patternAddr lets a program
// stopped part-way through a sprite upload go on at the right place.
constexpr auto StateRecord(const spritePorts*) {
  using machinestate::Field;
  return machinestate::Record("tarvo.spritePorts", Field("sprite", &spritePorts::sprite),
                              Field("attrIndex", &spritePorts::attrIndex),
                              Field("patternAddr", &spritePorts::patternAddr));
}

// After decoding, Restore calls forgetPrepared and releaseHeldSprites, so the compositor does not
// go on with what it made from the sprites before the restore.
constexpr auto StateRecord(const spriteSystem*) {
  using machinestate::Field;
  using S = spriteSystem;
  return machinestate::Record("tarvo.spriteSystem", Field("selected", &S::selected), Field("ports", &S::ports),
                              Field("attrs", &S::attrs), Field("patterns", &S::patterns),
                              Field("patternGeneration", &S::patternGeneration));
}

constexpr auto StateRecord(const nextCopper*) {
  using machinestate::Field;
  using C = nextCopper;
  return machinestate::Record("tarvo.nextCopper", Field("mem", &C::mem), Field("addr", &C::addr),
                              Field("latch", &C::latch), Field("mode", &C::mode), Field("pc", &C::pc),
                              Field("clock", &C::clock), Field("reset", &C::reset), Field("busy", &C::busy));
}

// img stays listed so that the record names every member; leaving pictures out is the policy's
// work, which puts RGBAImage in SkipTypes.
constexpr auto StateRecord(const nextRaster*) {
  using machinestate::Field;
  using R = nextRaster;
  return machinestate::Record("tarvo.nextRaster", Field("on", &R::on), Field("skip", &R::skip),
                              Field("ended", &R::ended), Field("done", &R::done), Field("scale", &R::scale),
                              Field("img", &R::img), Field("sprites", &R::sprites), Field("timex", &R::timex));
}

}  // namespace tarvo
