// The DivMMC and its SD cards as the object-graph state serializer sees them
// (pkg/machinestate). A card's image is an interface value and stays the
// card's own; the DivMMC's callbacks, its memory pointer and the program-name
// views of its slots stay the machine's.
#pragma once

#include "app/card/divmmc.hpp"
#include "app/card/sdcard.hpp"
#include "pkg/machinestate/describe.hpp"

namespace tarvo {

// The pointer parameter has no name and is not read. Its type alone picks the overload, so a
// record can be had without an object at hand, and being constexpr it can be built at compile
// time.
constexpr auto StateRecord(const sdWriteState*) {
  using machinestate::Field;
  using W = sdWriteState;
  return machinestate::Record("tarvo.sdWriteState", Field("state", &W::state), Field("multi", &W::multi),
                              Field("sector", &W::sector), Field("buf", &W::buf), Field("status", &W::status),
                              Field("WriteProtected", &W::WriteProtected), Field("blocksWritten", &W::blocksWritten));
}

// The entries are written out by hand, so a member added to SDCard does not reach the record until
// it gets an entry here. The image is the one entry marked Opaque; the others are plain Fields.
constexpr auto StateRecord(const SDCard*) {
  using machinestate::Field;
  using S = SDCard;
  return machinestate::Record(
      "tarvo.SDCard", machinestate::Opaque("image", &S::image, machinestate::Kind::Interface),
      Field("sizeBytes", &S::sizeBytes), Field("csAsserted", &S::csAsserted), Field("cmdBuf", &S::cmdBuf),
      Field("pending", &S::pending), Field("lastByte", &S::lastByte), Field("persistentByte", &S::persistentByte),
      Field("initialised", &S::initialised), Field("served", &S::served), Field("programAt", &S::programAt),
      Field("appCmd", &S::appCmd), Field("hostSDHC", &S::hostSDHC), Field("multiBlock", &S::multiBlock),
      Field("multiBlockSector", &S::multiBlockSector), Field("freshByte", &S::freshByte), Field("wr", &S::wr),
      Field("Debug", &S::Debug));
}

constexpr auto StateRecord(const secondCard*) {
  using machinestate::Field;
  // The member carries a trailing underscore because protected is a C++ keyword; the text name in
  // the record does without it, so the two spellings differ on purpose.
  return machinestate::Record("tarvo.secondCard", Field("path", &secondCard::path),
                              Field("protected", &secondCard::protected_));
}

// Five members are Opaque rather than Field: the two callbacks with Kind::Func, and the memory
// pointer and the two program slots with Kind::Interface. A new member that belongs to the machine
// and not to the DivMMC should follow the same split, or it would be described as the DivMMC's own
// state.
constexpr auto StateRecord(const DivMMC*) {
  using machinestate::Field;
  using machinestate::Kind;
  using machinestate::Opaque;
  using D = DivMMC;
  return machinestate::Record(
      "tarvo.DivMMC", Field("ctrl", &D::ctrl), Field("paged", &D::paged), Field("bootROM", &D::bootROM),
      Field("sd", &D::sd), Field("sd2", &D::sd2), Field("second", &D::second),
      Field("automapEnabled", &D::automapEnabled), Field("entry0", &D::entry0), Field("valid0", &D::valid0),
      Field("timing0", &D::timing0), Field("entry1", &D::entry1), Opaque("rom3Fn", &D::rom3Fn, Kind::Func),
      Field("pending", &D::pending), Field("fetchPC", &D::fetchPC), Opaque("pcFn", &D::pcFn, Kind::Func),
      Field("controlReadable", &D::controlReadable), Field("Debug", &D::Debug), Field("card2", &D::card2),
      Opaque("memory", &D::memory, Kind::Interface), Opaque("programSlot1", &D::programSlot1, Kind::Interface),
      Opaque("programSlot2", &D::programSlot2, Kind::Interface));
}

}  // namespace tarvo
