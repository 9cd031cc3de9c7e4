// The drive's disk files: loading, saving, the delayed write-back, the blank
// disk, ejecting, and the read-only services that name a disk's files.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string_view>

#include <sys/stat.h>

#include "app/disk/fdc.hpp"
#include "app/machine/program_name.hpp"
#include "base/file.hpp"
#include "base/log.hpp"
#include "base/path.hpp"
#include "base/text.hpp"

namespace tarvo {

namespace {

// The largest disk file read: an extended DSK of 204 tracks of the largest
// block fits with room to spare.
constexpr std::size_t kMaxDiskFileBytes = 16 * 1024 * 1024;
// The most of a disk's own name that the file of its kept changes repeats.
constexpr std::size_t kKeptNameBytes = 200;

// The +3DOS header of a BASIC program at the start of a sector.
bool basicHeader(std::span<const u8> d) {
  // Byte 15 is the file type, where 0 means a BASIC program. The size test comes first so that a
  // short sector is not read past its end.
  return d.size() >= 16 && std::memcmp(d.data(), "PLUS3DOS", 8) == 0 && d[8] == 0x1A && d[15] == 0;
}

// Bytes from..to of a directory entry, bit 7 cleared, trailing blanks removed.
std::string entryText(std::span<const u8> e, std::size_t from, std::size_t to) {
  std::string s;
  for (std::size_t i = from; i < to; i++) s += static_cast<char>(e[i] & 0x7F);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

// Pairs the size with the time in nanoseconds, so a rewrite that keeps one of them still shows. A
// file that cannot be examined gets the default stamp.
fileStamp stampOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return {static_cast<i64>(st.st_size), static_cast<i64>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

std::string FDC765::DiskFile() const { return diskPresent_ ? diskFilename_ : ""; }

// A DSK is parsed into a local first, so a file that cannot be read or parsed leaves the drive as
// it was. Afterwards a null disk means that the raw bytes in diskImage_ are in use.
Result<void> FDC765::LoadDisk(const std::string& path) {
  auto data = ReadFile(path, kMaxDiskFileBytes);
  if (!data) return Fail(data.error());
  std::unique_ptr<Disk> parsed;
  if (data->size() == kRawDiskBytes) {
    diskImage_ = std::move(*data);
  } else if (data->size() > 256 && hasDSKMagic(*data)) {
    auto d = ParseDSK(*data);
    if (!d) return Fail(Wrap(fmt::format("parsing DSK {}", path), d.error()));
    parsed = std::make_unique<Disk>(std::move(*d));
  } else {
    return Failf("unsupported disk format (size: {})", data->size());
  }
  disk = std::move(parsed);
  diskPresent_ = true;
  diskFilename_ = path;
  diskModified_ = false;
  diskStamp = stampOf(path);
  conflictSaid = false;
  forgetSaveFailure();
  // Bit 5 of status register 3 is the drive's ready signal.
  st3 |= 0x20;
  if (disk)
    Logf("Loaded DSK: {} ({}, {} side(s){})", path, CountOf(disk->NumTracks, "track"), disk->NumSides,
         disk->Extended ? ", extended" : "");
  else
    Logf("Loaded disk: {} (180KB raw)", path);
  return {};
}

// With nothing modified or no file name this succeeds without writing, so a blank disk needs
// SaveDiskAs first. The flags are cleared only after the write, so a failed save stays pending.
Result<void> FDC765::SaveDisk() {
  if (!diskModified_ || diskFilename_.empty()) return {};
  if (disk) {
    if (auto ok = disk->SaveDSK(diskFilename_, writeFile); !ok) return ok;
    disk->Modified = false;
  } else if (auto ok = ReplaceFile(diskFilename_, diskImage_, writeFile); !ok) {
    return ok;
  }
  diskModified_ = false;
  // Without a fresh stamp AutoCommit would take this write for a change from outside and refuse
  // the next one.
  diskStamp = stampOf(diskFilename_);
  conflictSaid = false;
  forgetSaveFailure();
  if (disk)
    Logf("Saved DSK: {}", diskFilename_);
  else
    Logf("Saved disk: {}", diskFilename_);
  return {};
}

// Returns true only when SaveDisk succeeded. The threshold gathers a burst of sector writes into
// one save: with 50 and a last write at frame 1000, the first try comes at frame 1050.
bool FDC765::AutoCommit(i64 threshold) {
  if (!diskModified_ || diskFilename_.empty() || commandPhase != 0 || currentFrame - lastWriteFrame < threshold)
    return false;
  if (diskPresent_ && stampOf(diskFilename_) != diskStamp) {
    if (!conflictSaid) {
      conflictSaid = true;
      Logf(
          "Disk not auto-committed: {} has changed on disk since it was read. Save writes over it; putting the "
          "disk in again reads the new file.",
          diskFilename_);
    }
    return false;
  }
  // After a failure the next try waits, longer each time: a full or
  // read-only place is not asked again every frame.
  if (currentFrame < retryFrame) return false;
  auto ok = SaveDisk();
  if (ok) return true;
  // The waits are kRetryFirstFrames, then double each time up to kRetryMostFrames. A delay of 0
  // means that no try has failed yet.
  retryDelay = retryDelay == 0 ? kRetryFirstFrames : std::min(retryDelay * 2, kRetryMostFrames);
  retryFrame = currentFrame + retryDelay;
  saveFailure = ok.error().Message();
  if (!saveFailSaid) {
    saveFailSaid = true;
    Logf(
        "Disk not auto-committed: {} could not be written: {}. The changes are kept in memory; Save Disk As "
        "writes them to another file.",
        diskFilename_, saveFailure);
  }
  return false;
}

void FDC765::forgetSaveFailure() {
  saveFailSaid = false;
  saveFailure.clear();
  retryFrame = retryDelay = 0;
}

// 0xE5 marks a directory entry as unused, so the disk reads as formatted and empty. With no file
// name, SaveDisk and AutoCommit write nothing until SaveDiskAs gives it one.
void FDC765::CreateBlankDisk() {
  disk.reset();
  diskImage_.assign(kRawDiskBytes, 0xE5);
  diskPresent_ = true;
  diskModified_ = false;
  diskFilename_.clear();
  diskStamp = {};
  conflictSaid = false;
  forgetSaveFailure();
  st3 |= 0x20;
  if (debug) Logf("FDC: Created blank formatted disk");
}

// A failed save returns early with the disk still in the drive and its changes intact. A disk with
// no file name is ejected without saving.
Result<void> FDC765::EjectDisk() {
  if (diskModified_ && !diskFilename_.empty())
    if (auto ok = SaveDisk(); !ok) return ok;
  diskPresent_ = false;
  diskModified_ = false;
  diskFilename_.clear();
  diskStamp = {};
  conflictSaid = false;
  forgetSaveFailure();
  st3 &= static_cast<u8>(~0x20);
  if (debug) Logf("FDC: Disk ejected");
  return {};
}

// Writes even when nothing is modified, then takes path as the disk's file, so later saves go
// there. On failure the old name and the modified flag stay.
Result<void> FDC765::SaveDiskAs(const std::string& path) {
  if (!diskPresent_) return Failf("no disk to save");
  if (disk) {
    if (auto ok = disk->SaveDSK(path, writeFile); !ok) return ok;
    disk->Modified = false;
  } else if (auto ok = ReplaceFile(path, diskImage_, writeFile); !ok) {
    return ok;
  }
  diskModified_ = false;
  diskFilename_ = path;
  diskStamp = stampOf(path);
  conflictSaid = false;
  forgetSaveFailure();
  return {};
}

// Tries the folders in order and returns the path of the first copy written. The drive's state is
// untouched: the disk stays modified and keeps its file name.
Result<std::string> FDC765::KeepUnsaved(const std::vector<std::string>& folders,
                                        std::chrono::system_clock::time_point now) const {
  namespace fs = std::filesystem;
  if (!diskPresent_) return Failf("no disk to save");
  std::vector<u8> bytes;
  if (disk) {
    auto s = disk->Serialize();
    if (!s) return Fail(s.error());
    bytes = std::move(*s);
  } else {
    bytes = diskImage_;
  }
  const fs::path file(diskFilename_.empty() ? std::string("disk") : diskFilename_);
  std::string ext = disk ? ".dsk" : file.extension().string();
  if (ext.empty()) ext = ".img";
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  // The disk's own name, cut to leave room for the time within a file
  // name's 255 bytes (at a whole UTF-8 character).
  std::string name = file.stem().string();
  if (name.size() > kKeptNameBytes) {
    // The cut may fall inside a character, so trailing continuation bytes go first and then their
    // lead byte. A whole multi-byte character ending right at the cut goes too.
    name.resize(kKeptNameBytes);
    while (!name.empty() && (static_cast<u8>(name.back()) & 0xC0) == 0x80) name.pop_back();
    if (!name.empty() && static_cast<u8>(name.back()) >= 0xC0) name.pop_back();
  }
  const std::string stem = fmt::format("{}-{:04}{:02}{:02}-{:02}{:02}{:02}", name, local.tm_year + 1900,
                                       local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  // Returned as it is when folders is empty; otherwise each failure replaces it and the caller
  // gets the last one.
  Error last("there is no folder to keep it in");
  for (const std::string& folder : folders) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
      last = Errorf("mkdir {}: {}", folder, ErrnoText(ec.value()));
      continue;
    }
    // A name no file has yet: a second close in the same second gets "-2".
    std::string path = (fs::path(folder) / (stem + ext)).string();
    for (int n = 2; fs::exists(path, ec) && n < 100; n++)
      path = (fs::path(folder) / fmt::format("{}-{}{}", stem, n, ext)).string();
    if (auto ok = ReplaceFile(path, bytes, writeFile); !ok) {
      last = ok.error();
      continue;
    }
    return path;
  }
  return Fail(last);
}

// The order matters, as KeepUnsaved stops at the first folder that works: the temporary one, which
// the system may clear, is the fallback.
std::vector<std::string> unsavedDiskFolders() {
  std::vector<std::string> out;
  if (auto home = ConfigHome()) out.push_back(JoinPath({*home, "tarvo", "unsaved-disks"}));
  std::error_code ec;
  if (const auto tmp = std::filesystem::temp_directory_path(ec); !ec) out.push_back(tmp.string());
  return out;
}

std::string unsavedOnCloseText(const std::string& path, const Error& saveErr, const Result<std::string>& kept) {
  if (kept)
    return fmt::format("the disk's changes could not be saved to {}: {}. They are kept in {}", path, saveErr, *kept);
  return fmt::format(
      "the disk's changes could not be saved to {}: {}, nor kept in a file of their own: {}. They "
      "are lost",
      path, saveErr, kept.error());
}

// Sectors are matched by id, not by place, so interleaved tracks work; of two with the same id the
// first wins. The span points into the disk's own memory, so it must not outlive the image.
std::optional<std::span<const u8>> FDC765::findSector(int cylinder, int head, int r) const {
  if (disk) {
    const DiskTrack* t = disk->trackAt(cylinder, head);
    if (!t) return std::nullopt;
    for (const DiskSector& s : t->Sectors)
      if (s.R == r) return std::span<const u8>(s.Data);
    return std::nullopt;
  }
  const long at = rawSectorOffset(cylinder, head, r);
  if (at < 0) return std::nullopt;
  return std::span<const u8>(diskImage_).subspan(static_cast<std::size_t>(at), kRawSectorBytes);
}

std::optional<std::span<const u8>> FDC765::sectorBytes(int cylinder, int head, int r) const {
  return findSector(cylinder, head, r);
}

// Turns the address into a block number and searches the directory for a file whose first block it
// is. With the +3's own geometry, cylinder 1, head 0, sector 7 gives l = 9 + 7 - 9 - 1 = 6, so
// block 3.
std::string FDC765::fileStartingAt(int cylinder, int head, int r) const {
  // The disk's geometry from its boot sector, else the +3's own.
  int shift = 3, dirBlocks = 2, sides = 1, reserved = 1;
  // A boot sector filled with 0xE5 already fails on byte 0 and leaves the defaults. A shift of 3
  // to 5 means blocks of 1 to 4 KB and keeps perBlock, a divisor below, from becoming 0.
  if (const auto boot = findSector(0, 0, 1); boot && boot->size() >= 10 && (*boot)[0] <= 3 && (*boot)[3] == 9 &&
                                             (*boot)[6] >= 3 && (*boot)[6] <= 5 && (*boot)[7] != 0) {
    shift = (*boot)[6];
    dirBlocks = (*boot)[7];
    sides = ((*boot)[1] & 3) != 0 ? 2 : 1;
    reserved = (*boot)[5];
  }
  // Id 0 would otherwise pass for the last sector of the track before: with the defaults, cylinder
  // 2 gives l = 8, the start of block 4.
  if (r == 0) return "";
  const int perBlock = (128 << shift) / 512;
  const int skip = sides * reserved * 9;
  const int l = (cylinder * sides + head) * 9 + r - skip - 1;
  if (l < 0 || l % perBlock != 0) return "";
  const int block = l / perBlock;
  for (int k = 0; k < dirBlocks * perBlock; k++) {
    const int at = skip + k;
    // Logical tracks alternate between the heads: with two sides, at = 20 lies on logical track 2,
    // so cylinder 1, head 0, sector 3.
    const auto sector = findSector(at / 9 / sides, at / 9 % sides, at % 9 + 1);
    if (!sector) continue;
    for (std::size_t e = 0; e + 32 <= sector->size(); e += 32) {
      const std::span<const u8> entry = sector->subspan(e, 32);
      // User numbers run from 0 to 15, so the first test also drops unused entries (0xE5). Bytes
      // 12 and 14 hold the extent number; a later extent starts in the middle of a file.
      if (entry[0] > 15 || entry[12] != 0 || entry[14] != 0 || entry[16] != block) continue;
      std::string name = entryText(entry, 1, 9);
      if (name.empty()) continue;
      if (std::string ext = entryText(entry, 9, 12); !ext.empty()) name += "." + ext;
      return name;
    }
  }
  return "";
}

// The first BASIC program with a name wins, and later sectors are then ignored. The cheap tests
// come before the directory search.
void FDC765::noteFirstProgram(std::span<const u8> data, int cylinder, int head, int r) {
  if (!firstProgram.empty() || !basicHeader(data)) return;
  firstProgram = programName(fileStartingAt(cylinder, head, r));
}

}  // namespace tarvo
