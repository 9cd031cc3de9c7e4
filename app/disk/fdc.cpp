// The controller's ports, its command table and its three phases.
#include "app/disk/fdc.hpp"

#include <algorithm>

#include "base/log.hpp"
#include "base/text.hpp"

namespace tarvo {

namespace {

// Command codes (the first byte and 0x1F: the MT, MF and SK bits are ignored).
enum : u8 {
  kSpecify = 3,
  kSenseDrive = 4,
  kWriteData = 5,
  kReadData = 6,
  kRecalibrate = 7,
  kSenseInterrupt = 8,
  kReadID = 10,
  kFormatTrack = 13,
  kSeek = 15,
};

// The bytes a command takes, by code; the scan commands take 9 and are then
// refused, every other unknown code is refused on its first byte.
std::size_t commandLength(u8 code) {
  switch (code) {
    case kSpecify:
    case kSeek: return 3;
    case kSenseDrive:
    case kRecalibrate:
    case kReadID: return 2;
    case kWriteData:
    case kReadData:
    case 17:
    case 25:
    case 29: return 9;
    case kFormatTrack: return 6;
    default: return 1;
  }
}

}  // namespace

FDC765::FDC765() : diskImage_(kRawDiskBytes, 0) {}

u8 FDC765::ReadStatus() {
  if (debug) Logf("FDC: ReadStatus() = 0x{:02X} (phase={}, resultLen={})", mainStatus, commandPhase, resultBuf.size());
  return mainStatus;
}

// Gives out result bytes or sector data depending on the phase. Reading the last result byte ends
// the command and makes the controller ready for the next; reading the last data byte calls
// transferDone, which may load another sector. With nothing to give, the answer is 0xFF and the
// phase stays as it is.
u8 FDC765::ReadData() {
  if (commandPhase == 2 && resultIdx < static_cast<int>(resultBuf.size())) {
    const u8 v = resultBuf[resultIdx];
    if (debug) Logf("FDC: ReadData() = 0x{:02X} (result byte {})", v, resultIdx);
    resultIdx++;
    if (resultIdx == static_cast<int>(resultBuf.size())) {
      if (debug) Logf("FDC: Result phase complete, ready for next command");
      commandPhase = 0;
      mainStatus = 0x80;
      resultBuf.clear();
      resultIdx = 0;
    }
    return v;
  }
  if (commandPhase == 1 && dataIdx < dataLen) {
    // v is taken before transferDone, which refills or clears dataBuffer.
    const u8 v = dataBuffer[dataIdx++];
    // A read of Write Data's or Format Track's buffer ends it unwritten.
    if (dataIdx == dataLen) transferDone(false);
    return v;
  }
  if (debug) Logf("FDC: ReadData() = 0xFF (no data available)");
  return 0xFF;
}

// Collects command bytes until isCommandComplete, with mainStatus at 0x90 while more are due, or
// takes the data of Write Data and Format Track. Bytes that arrive in any other state are dropped.
void FDC765::WriteData(u8 value) {
  if (debug) Logf("FDC: WriteData(0x{:02X}) phase={}", value, commandPhase);
  if (commandPhase == 0) {
    commandBuf.push_back(value);
    if (isCommandComplete())
      executeCommand();
    else
      mainStatus = 0x90;
    return;
  }
  if (commandPhase != 1 || (code() != kWriteData && code() != kFormatTrack)) return;
  if (dataIdx >= dataLen) return;
  dataBuffer[dataIdx++] = value;
  if (dataIdx == dataLen) transferDone(true);
}

bool FDC765::isCommandComplete() const { return commandBuf.size() >= commandLength(code()); }

void FDC765::toCommandPhase() {
  commandPhase = 0;
  mainStatus = 0x80;
  commandBuf.clear();
}

// Ends the running command: both the command bytes and the transfer buffer are emptied, so
// whatever a handler needs from them has to be in result already.
void FDC765::toResultPhase(std::vector<u8> result) {
  resultBuf = std::move(result);
  resultIdx = 0;
  commandPhase = 2;
  mainStatus = 0xD0;
  commandBuf.clear();
  dataBuffer.clear();
  dataIdx = dataLen = 0;
}

// R in the result is one past the last sector moved: a read of sectors 1 to 9 ends with R = 10.
void FDC765::endNormally() {
  toResultPhase({drive(), 0, 0, currentCylinder, currentHead, static_cast<u8>(currentR + 1), 2});
}

void FDC765::executeCommand() {
  const u8 c = code();
  if (debug) Logf("FDC: Executing command 0x{:02X}", c);
  switch (c) {
    case kSpecify:
      if (debug) Logf("FDC: Specify command");
      toCommandPhase();
      return;
    case kSenseDrive: {
      // Only the top two bits of the old value survive; the rest is worked out anew. Starting from
      // the reset value 0x38, drive 0 with a disk at track 0 gets 0x20, 0x08 and 0x10, again 0x38;
      // without a disk it gets 0x18.
      st3 = static_cast<u8>((st3 & 0xC0) | drive());
      if (diskPresent_) st3 = static_cast<u8>((st3 | 0x20) & ~0x40);
      st3 |= 0x08;
      if (currentTrack == 0) st3 |= 0x10;
      if (debug) Logf("FDC: Sense Drive Status - drive={}, disk={}, ST3=0x{:02X}", drive(), diskPresent_, st3);
      toResultPhase({st3});
      return;
    }
    case kRecalibrate:
    case kSeek:
      // The head arrives at once. Neither command has a result phase: st0 and seekEnd keep the
      // outcome until Sense Interrupt asks for it.
      currentTrack = currentCylinder = c == kSeek ? commandBuf[2] : 0;
      st0 = static_cast<u8>(drive() + 0x20);
      seekEnd = true;
      if (debug && c == kSeek) Logf("FDC: Seek drive {} to cylinder {}", drive(), currentCylinder);
      if (debug && c == kRecalibrate) Logf("FDC: Recalibrate drive {}", drive());
      toCommandPhase();
      return;
    case kSenseInterrupt: senseInterrupt(); return;
    case kReadID: readID(); return;
    case kReadData: readSector(); return;
    case kWriteData: prepareSectorWrite(); return;
    case kFormatTrack: prepareFormatTrack(); return;
    default:
      if (debug) Logf("FDC: Unknown command 0x{:02X}", c);
      st0 = 0x80;
      toCommandPhase();
  }
}

// After a reset the first four calls answer 0xC0, 0xC1, 0xC2 and 0xC3 as resetCount falls from 4
// to 0. These come before a finished seek, which is reported once; with nothing pending the answer
// is 0x80.
void FDC765::senseInterrupt() {
  if (resetCount > 0) {
    const u8 s = static_cast<u8>(0xC0 + (4 - resetCount));
    if (debug) Logf("FDC: Sense Interrupt Status - Reset for drive {} (ST0=0x{:02X}, PCN=0x00)", 4 - resetCount, s);
    resetCount--;
    toResultPhase({s, 0});
  } else if (seekEnd) {
    if (debug) Logf("FDC: Sense Interrupt Status - Seek complete (ST0=0x{:02X}, PCN=0x{:02X})", st0, currentCylinder);
    seekEnd = false;
    toResultPhase({st0, currentCylinder});
  } else {
    if (debug) Logf("FDC: Sense Interrupt Status - No interrupt (ST0=0x80)");
    toResultPhase({0x80, 0});
  }
}

void FDC765::readID() {
  u8 s0 = 0, s1 = 0;
  u8 c = currentCylinder, h = currentHead, r = static_cast<u8>(currentSector + 1), n = 2;
  if (disk) {
    const DiskTrack* t = disk->trackAt(currentCylinder, currentHead);
    if (t && !t->Sectors.empty()) {
      // Successive calls step through the sectors in track order and wrap, so on a nine-sector
      // track the tenth call gives the first ID again. The test also catches an index left from a
      // track with more sectors.
      if (readIdIndex >= static_cast<int>(t->Sectors.size())) readIdIndex = 0;
      const DiskSector& s = t->Sectors[readIdIndex++];
      c = s.C, h = s.H, r = s.R, n = s.N;
    } else {
      s0 = 0x40;
      s1 = 0x01;
    }
  }
  if (debug) Logf("FDC: Read ID - C={} H={} R={} N={}", c, h, r, n);
  toResultPhase({s0, s1, 0, c, h, r, n});
}

void FDC765::readSector() {
  const u8 head = (commandBuf[1] >> 2) & 1;
  const u8 c = commandBuf[2], r = commandBuf[4];
  currentHead = head;
  currentCylinder = c;
  // currentR holds the sector number as the command gave it and currentSector the same counted
  // from zero; the two have to change together.
  currentR = r;
  currentSector = static_cast<u8>(r - 1);
  eotSector = commandBuf[6];
  if (diskPresent_) {
    loadSectorForRead(c, head, drive());
    return;
  }
  if (debug) Logf("FDC: Read sector - no disk present, returning error");
  toResultPhase({static_cast<u8>(drive() + 0x48), 0x05, 0x01, c, head, r, 2});
}

void FDC765::loadSectorForRead(u8 cylinder, u8 head, u8 drv) {
  // A sector of no bytes is moved at once, so the loop goes on to the next.
  for (;;) {
    const u8 r = currentR;
    const auto data = findSector(cylinder, head, r);
    if (!data) {
      if (debug) Logf("FDC: Sector not found C={} H={} R={}", cylinder, head, r);
      toResultPhase({static_cast<u8>(drv + 0x40), 0x04, 0, cylinder, head, r, 2});
      return;
    }
    noteFirstProgram(*data, cylinder, head, r);
    if (debug) Logf("FDC: Reading sector C={} H={} R={} ({} bytes)", cylinder, head, r, data->size());
    // An empty sector must not enter the transfer phase: with dataLen 0 no read would reach
    // transferDone and the command would not end.
    if (!data->empty()) {
      dataBuffer.assign(data->begin(), data->end());
      dataIdx = 0;
      dataLen = static_cast<int>(dataBuffer.size());
      commandPhase = 1;
      mainStatus = 0xF0;
      return;
    }
    // Tested before the increment, so the loop ends even when the last sector is 255 and currentR
    // cannot wrap to 0.
    if (currentR >= eotSector) {
      endNormally();
      return;
    }
    currentR++;
    currentSector = static_cast<u8>(currentR - 1);
  }
}

// Runs when a transfer is complete. A read goes on to the next R until eotSector: R = 1 with a
// limit of 3 delivers sectors 1, 2 and 3 and then reports R = 4. store is false when the buffer
// was read out instead of filled, and then nothing is written.
void FDC765::transferDone(bool store) {
  switch (code()) {
    case kReadData:
      if (currentR < eotSector) {
        currentR++;
        currentSector = static_cast<u8>(currentR - 1);
        loadSectorForRead(currentCylinder, currentHead, drive());
        return;
      }
      break;
    case kWriteData:
      if (store) writeDataToImage();
      break;
    case kFormatTrack:
      if (store) buildFormattedTrack();
      break;
  }
  endNormally();
}

void FDC765::prepareSectorWrite() {
  const u8 head = (commandBuf[1] >> 2) & 1;
  const u8 c = commandBuf[2], r = commandBuf[4];
  currentHead = head;
  currentCylinder = c;
  currentR = r;
  currentSector = static_cast<u8>(r - 1);
  if (!diskPresent_) {
    if (debug) Logf("FDC: Write sector - no disk present, returning error");
    toResultPhase({static_cast<u8>(drive() + 0x48), 0x05, 0x01, c, head, r, 2});
    return;
  }
  if (debug) Logf("FDC: Preparing to write sector C={} H={} R={}", c, head, r);
  dataBuffer.assign(kRawSectorBytes, 0);
  dataIdx = 0;
  dataLen = kRawSectorBytes;
  commandPhase = 1;
  mainStatus = 0xB0;
}

// Without a DSK the sector goes to its fixed place in diskImage_: cylinder 1, head 0, R 1 lands at
// 9 * 512 = 4608. With a DSK, the first sector on the track with a matching R takes it.
void FDC765::writeDataToImage() {
  if (!diskPresent_) return;
  if (!disk) {
    const long at = rawSectorOffset(currentCylinder, currentHead, currentSector + 1);
    if (at < 0) return;
    std::copy(dataBuffer.begin(), dataBuffer.begin() + kRawSectorBytes, diskImage_.begin() + at);
    markWritten();
    return;
  }
  DiskTrack* t = disk->trackAt(currentCylinder, currentHead);
  DiskSector* target = nullptr;
  if (t)
    for (DiskSector& s : t->Sectors)
      if (s.R == currentR) {
        target = &s;
        break;
      }
  if (!target) {
    if (debug) Logf("FDC: Write target sector not found C={} H={} R={}", currentCylinder, currentHead, currentR);
    return;
  }
  // Copies no more than the sector holds, so Data keeps its size: a 256-byte sector takes the
  // first 256 bytes, and a longer one keeps what follows the first 512.
  const std::size_t n = std::min<std::size_t>(kRawSectorBytes, target->Data.size());
  std::copy(dataBuffer.begin(), dataBuffer.begin() + static_cast<long>(n), target->Data.begin());
  if (debug) Logf("FDC: Wrote sector C={} H={} R={} ({} bytes)", currentCylinder, currentHead, currentR, n);
  markWritten();
}

void FDC765::prepareFormatTrack() {
  currentHead = (commandBuf[1] >> 2) & 1;
  fmtSizeCode = commandBuf[2];
  fmtNumSec = commandBuf[3];
  fmtFiller = commandBuf[5];
  if (!diskPresent_ || !disk) {
    toResultPhase({static_cast<u8>(drive() + 0x48), 0x02, 0, 0, 0, 0, 0});
    return;
  }
  if (debug)
    Logf("FDC: Format track C={} H={} sectors={} N={} filler=0x{:02X}", currentCylinder, currentHead, fmtNumSec,
         fmtSizeCode, fmtFiller);
  // Four ID bytes are due for each sector, so nine sectors make a transfer of 36 bytes.
  dataBuffer.assign(std::size_t{4} * fmtNumSec, 0);
  dataIdx = 0;
  dataLen = static_cast<int>(dataBuffer.size());
  if (dataLen == 0) {
    // No sector IDs to receive: the transfer is complete already.
    transferDone(true);
    return;
  }
  commandPhase = 1;
  mainStatus = 0xB0;
}

// Replaces the whole track with sectors full of the filler; what was there is gone. Each group of
// four bytes becomes C, H, R and N of one sector, while the data size comes from the command's
// size code for all of them.
void FDC765::buildFormattedTrack() {
  DiskTrack* t = disk ? disk->trackAt(currentCylinder, currentHead) : nullptr;
  if (!t) return;
  DiskTrack fresh{currentCylinder, currentHead, fmtSizeCode, 0, fmtFiller, {}};
  const std::size_t size = sectorSizeOf(fmtSizeCode);
  for (std::size_t i = 0; i + 4 <= dataBuffer.size(); i += 4)
    fresh.Sectors.push_back(DiskSector{dataBuffer[i], dataBuffer[i + 1], dataBuffer[i + 2], dataBuffer[i + 3], 0, 0,
                                       std::vector<u8>(size, fmtFiller)});
  *t = std::move(fresh);
  if (debug)
    Logf("FDC: Formatted track {}/{} with {} of {} bytes", currentCylinder, currentHead,
         CountOf(t->Sectors.size(), "sector"), size);
  markWritten();
}

void FDC765::markWritten() {
  diskModified_ = true;
  if (disk) disk->Modified = true;
  lastWriteFrame = currentFrame;
}

// Drops any command or transfer in progress but keeps the disk, its image and the modified mark,
// so unsaved changes outlive a reset. Setting resetCount to 4 arms the four reset answers of
// senseInterrupt.
void FDC765::resetController() {
  mainStatus = 0x80;
  commandBuf.clear();
  resultBuf.clear();
  resultIdx = 0;
  dataBuffer.clear();
  dataIdx = dataLen = 0;
  commandPhase = 0;
  currentTrack = currentHead = currentSector = currentCylinder = currentR = eotSector = 0;
  fmtSizeCode = fmtNumSec = fmtFiller = 0;
  readIdIndex = 0;
  st0 = 0xC0;
  st1 = st2 = 0;
  st3 = 0x38;
  resetCount = 4;
  seekEnd = false;
}

}  // namespace tarvo
