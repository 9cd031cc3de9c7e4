// The disk image: reading and writing the file, and its sectors by ID.
#include <algorithm>
#include <cstring>

#include "base/file.hpp"
#include "base/replace_file.hpp"
#include "pkg/diskimg/diskimg.hpp"

namespace diskimg {

using tarvo::Fail;
using tarvo::Failf;
using tarvo::Wrap;

namespace {

constexpr std::string_view kStandardSignature = "MV - CPCEMU Disk-File\r\nDisk-Info\r\n";
constexpr std::string_view kCreator = "Tarvo";
constexpr std::size_t kMaxImageFile = 16u << 20;
constexpr std::size_t kTrackInfoBytes = 256;
constexpr std::size_t kMaxSectorList = (kTrackInfoBytes - 24) / 8;
// Every track block this library writes begins with the whole signature;
// reading asks only for its first ten letters, so blocks written without the
// line end still load.
constexpr std::string_view kTrackSignature = "Track-Info\r\n";

bool startsWith(std::span<const u8> data, std::string_view s) {
  return data.size() >= s.size() && std::memcmp(data.data(), s.data(), s.size()) == 0;
}

// A Track-Info block of nine 512-byte sectors with IDs 1-9 in order.
std::vector<u8> formattedTrack(int track, int side, u8 fill) {
  std::vector<u8> b(kStandardTrackBytes, fill);
  std::fill(b.begin(), b.begin() + kTrackInfoBytes, 0);
  std::memcpy(b.data(), kTrackSignature.data(), kTrackSignature.size());
  b[16] = static_cast<u8>(track);
  b[17] = static_cast<u8>(side);
  b[20] = 2;
  b[21] = kSectorsPerTrack;
  b[22] = 0x52;
  b[23] = 0xE5;
  for (int i = 0; i < kSectorsPerTrack; i++) {
    u8* d = b.data() + 24 + 8 * i;
    d[0] = static_cast<u8>(track), d[1] = static_cast<u8>(side), d[2] = static_cast<u8>(i + 1), d[3] = 2;
    d[6] = 0x00, d[7] = 0x02;
  }
  return b;
}

// The blocks whose two sectors both lie on the disk's data tracks.
bool blockOnDisk(int block, int tracks) { return 2 * block + 1 < (tracks - 1) * kSectorsPerTrack; }

void makeTables(DiskImage& img) {
  const int tracks = img.Header.TracksNum * img.Header.SidesNum;
  img.allocation.allocated.assign(static_cast<std::size_t>(tracks) * kSectorsPerTrack, false);
  const int blocks = tracks * kSectorsPerTrack / 2;
  img.fileAlloc.blockMap.resize(static_cast<std::size_t>(blocks));
  img.fileAlloc.freeBlocks.assign(static_cast<std::size_t>(blocks), true);
  for (int b = 0; b < blocks; b++) {
    img.fileAlloc.blockMap[static_cast<std::size_t>(b)] = 2 * b;
    // Blocks 0-2 hold the directory and the start of the disk; a block reaching
    // past the last track does not exist.
    if (b <= 2 || !blockOnDisk(b, img.Header.TracksNum)) img.fileAlloc.freeBlocks[static_cast<std::size_t>(b)] = false;
  }
}

void markDirectoryBlocks(DiskImage& img) {
  for (const DirectoryEntry& e : img.directory.Entries) {
    if (e.Status == 0xE5) continue;
    for (u8 b : e.AllocationBlocks)
      if (b != 0 && b < img.blockCount()) img.fileAlloc.freeBlocks[b] = false;
  }
}

void readDirectoryInto(DiskImage& img) {
  if (auto dir = img.GetDirectory()) {
    img.directory.Entries = *dir;
    markDirectoryBlocks(img);
  }
}

Result<DiskImage> loadRaw(std::span<const u8> data) {
  DiskImage img;
  img.raw = true;
  std::memcpy(img.Header.Signature.data(), kStandardSignature.data(), kStandardSignature.size());
  img.Header.TracksNum = 40;
  img.Header.SidesNum = 1;
  img.Header.TrackSize = static_cast<u16>(kStandardTrackBytes);
  const std::size_t half = kRawImageBytes / 2;
  for (int c = 0; c < 40; c++) {
    auto t = std::make_shared<std::vector<u8>>(formattedTrack(c, 0, 0));
    const std::size_t from = static_cast<std::size_t>(c) * kSectorsPerTrack * kSectorBytes;
    std::memcpy(t->data() + kTrackInfoBytes, data.data() + from, kSectorsPerTrack * kSectorBytes);
    img.Tracks.push_back(std::move(t));
  }
  img.rawHead1.assign(data.begin() + static_cast<std::ptrdiff_t>(half), data.end());
  makeTables(img);
  readDirectoryInto(img);
  img.Modified = false;
  return img;
}

}  // namespace

Result<DiskImage> Load(std::span<const u8> data) {
  if (data.size() == kRawImageBytes) return loadRaw(data);
  if (data.size() < kTrackInfoBytes) return Fail(Error("disk image too small"));
  DiskImage img;
  std::memcpy(img.Header.Signature.data(), data.data(), 34);
  std::memcpy(img.Header.Creator.data(), data.data() + 34, 14);
  img.Header.TracksNum = data[48];
  img.Header.SidesNum = data[49];
  img.Header.TrackSize = static_cast<u16>(data[50] | data[51] << 8);
  const bool extended = startsWith(data, "EXTENDED");
  if (!extended && !startsWith(data, "MV - CPC")) return Fail(Error("invalid disk image signature"));
  if (img.Header.TracksNum < 40 || img.Header.TracksNum > 45)
    return Fail(Error("invalid number of tracks for +3 format"));
  if (img.Header.SidesNum != 1) return Fail(Error("invalid number of sides for +3 format"));
  if (!extended && img.Header.TrackSize != kStandardTrackBytes) return Fail(Error("invalid track size for +3 format"));

  const int tracks = img.Header.TracksNum * img.Header.SidesNum;
  std::size_t pos = kTrackInfoBytes;
  for (int i = 0; i < tracks; i++) {
    const std::size_t size =
        extended ? std::size_t{data[52 + static_cast<std::size_t>(i)]} * 256 : img.Header.TrackSize;
    if (size == 0) {
      img.Tracks.push_back(nullptr);
      continue;
    }
    if (size > data.size() - pos) return Fail(Error("track data extends past end of image"));
    const auto block = data.subspan(pos, size);
    if (size >= 10 && !startsWith(block, "Track-Info")) return Fail(Error("invalid track information block signature"));
    img.Tracks.push_back(std::make_shared<std::vector<u8>>(block.begin(), block.end()));
    pos += size;
  }
  makeTables(img);
  readDirectoryInto(img);
  img.Modified = false;
  return img;
}

Result<DiskImage> LoadFromFile(const std::string& path) {
  auto bytes = tarvo::ReadFile(path, kMaxImageFile);
  if (!bytes) return Fail(bytes.error());
  return Load(*bytes);
}

Result<std::pair<std::size_t, std::size_t>> DiskImage::locate(int track, int sector, int side) const {
  const Error bad("invalid sector number");
  if (track < 0 || track >= Header.TracksNum || sector < 0 || sector >= kSectorsPerTrack || side < 0 ||
      side >= Header.SidesNum)
    return Fail(bad);
  const auto& t = Tracks[static_cast<std::size_t>(track + side * Header.TracksNum)];
  if (!t || t->size() < kTrackInfoBytes) return Fail(bad);
  const std::vector<u8>& b = *t;
  const bool extended = startsWith(Header.Signature, "EXTENDED");
  const std::size_t count = std::min<std::size_t>(b[21], kMaxSectorList);
  std::size_t at = kTrackInfoBytes;
  for (std::size_t i = 0; i < count; i++) {
    const u8* d = b.data() + 24 + 8 * i;
    std::size_t len =
        extended ? std::size_t{d[6]} | std::size_t{d[7]} << 8 : (d[3] <= 6 ? std::size_t{128} << d[3] : 0);
    if (d[2] == sector + 1) {
      if (len < kSectorBytes || at + kSectorBytes > b.size()) return Fail(bad);
      return std::pair{at, len};
    }
    at += len;
  }
  return Fail(bad);
}

Result<std::vector<u8>> DiskImage::GetSectorData(int track, int sector, int side) const {
  auto where = locate(track, sector, side);
  if (!where) return Fail(where.error());
  const auto& b = *Tracks[static_cast<std::size_t>(track + side * Header.TracksNum)];
  return std::vector<u8>(b.begin() + static_cast<std::ptrdiff_t>(where->first),
                         b.begin() + static_cast<std::ptrdiff_t>(where->first + kSectorBytes));
}

std::vector<u8> DiskImage::blankTrack(int track, int side) const { return formattedTrack(track, side, 0); }

Result<void> DiskImage::SetSectorData(int track, int sector, int side, std::span<const u8> data) {
  if (data.size() != kSectorBytes) return Fail(Error("invalid sector size"));
  if (track < 0 || track >= Header.TracksNum || sector < 0 || sector >= kSectorsPerTrack || side < 0 ||
      side >= Header.SidesNum)
    return Fail(Error("invalid sector number"));
  auto& t = Tracks[static_cast<std::size_t>(track + side * Header.TracksNum)];
  // An absent track is made as a formatted one, so its sectors have IDs.
  if (!t) t = std::make_shared<std::vector<u8>>(blankTrack(track, side));
  auto where = locate(track, sector, side);
  if (!where) return Fail(where.error());
  std::memcpy(t->data() + where->first, data.data(), kSectorBytes);
  Modified = true;
  return {};
}

Result<std::vector<u8>> DiskImage::readLinear(int s) const {
  if (s < 0) return Fail(Error("invalid sector number"));
  return GetSectorData(s / kSectorsPerTrack + 1, s % kSectorsPerTrack, 0);
}

Result<void> DiskImage::writeLinear(int s, std::span<const u8> data) {
  if (s < 0) return Fail(Error("invalid sector number"));
  return SetSectorData(s / kSectorsPerTrack + 1, s % kSectorsPerTrack, 0, data);
}

Result<std::vector<u8>> DiskImage::readDirectory() const {
  std::vector<u8> out;
  for (int s = 0; s < 4; s++) {
    auto sec = GetSectorData(1, s, 0);
    if (!sec) return Fail(Wrap(fmt::format("failed to read directory sector {}", s), sec.error()));
    out.insert(out.end(), sec->begin(), sec->end());
  }
  return out;
}

Result<void> DiskImage::writeDirectory(std::span<const u8> data) {
  if (data.size() > kDirBytes) return Fail(Error("directory data exceeds maximum size"));
  std::vector<u8> padded(data.begin(), data.end());
  padded.resize(kDirBytes, 0xE5);
  for (int s = 0; s < 4; s++) {
    auto ok =
        SetSectorData(1, s, 0, std::span(padded).subspan(static_cast<std::size_t>(s) * kSectorBytes, kSectorBytes));
    if (!ok) return Fail(Wrap(fmt::format("failed to write directory sector {}", s), ok.error()));
  }
  return {};
}

Result<std::array<DirectoryEntry, kDirEntries>> DiskImage::GetDirectory() const {
  auto bytes = readDirectory();
  if (!bytes) return Fail(bytes.error());
  std::array<DirectoryEntry, kDirEntries> out{};
  for (int i = 0; i < kDirEntries; i++) {
    const std::span<const u8, 32> raw32(bytes->data() + 32 * i, 32);
    if (raw32[0] == 0xE5) {
      out[static_cast<std::size_t>(i)] = DirectoryEntry{};
      out[static_cast<std::size_t>(i)].Status = 0xE5;
    } else {
      out[static_cast<std::size_t>(i)] = DirectoryEntry::FromBytes(raw32);
    }
  }
  return out;
}

Result<void> DiskImage::FlushDirectory() {
  auto bytes = directory.Save();
  if (!bytes) return Fail(bytes.error());
  if (bytes->size() > kDirBytes) bytes->resize(kDirBytes);
  return writeDirectory(*bytes);
}

Result<std::vector<u8>> DiskImage::Save() {
  if (auto ok = FlushDirectory(); !ok) return Fail(ok.error());
  for (std::size_t i = 0; i < Tracks.size(); i++)
    if (Tracks[i] && Tracks[i]->size() > kStandardTrackBytes)
      return Failf("track {} holds {} bytes, more than a standard DSK track of {}", i, Tracks[i]->size(),
                   kStandardTrackBytes);
  std::vector<u8> out;
  if (raw) {
    out.reserve(kRawImageBytes);
    for (int c = 0; c < Header.TracksNum; c++) {
      for (int s = 0; s < kSectorsPerTrack; s++) {
        const auto sec = GetSectorData(c, s, 0);
        if (sec)
          out.insert(out.end(), sec->begin(), sec->end());
        else
          out.insert(out.end(), kSectorBytes, 0xE5);
      }
    }
    out.insert(out.end(), rawHead1.begin(), rawHead1.end());
    out.resize(kRawImageBytes, 0xE5);
    return out;
  }
  out.assign(kTrackInfoBytes, 0);
  std::memcpy(out.data(), kStandardSignature.data(), kStandardSignature.size());
  if (Header.Creator[0] != 0)
    std::memcpy(out.data() + 34, Header.Creator.data(), 14);
  else
    std::memcpy(out.data() + 34, kCreator.data(), kCreator.size());
  out[48] = static_cast<u8>(Header.TracksNum * Header.SidesNum);
  out[49] = Header.SidesNum;
  out[50] = kStandardTrackBytes & 0xFF;
  out[51] = kStandardTrackBytes >> 8;
  for (const auto& t : Tracks) {
    const std::size_t at = out.size();
    if (t) {
      out.insert(out.end(), t->begin(), t->end());
      out.resize(at + kStandardTrackBytes, 0);
    } else {
      out.resize(at + kStandardTrackBytes, 0xE5);
      std::fill(out.begin() + static_cast<std::ptrdiff_t>(at),
                out.begin() + static_cast<std::ptrdiff_t>(at + kTrackInfoBytes), 0);
    }
    // A block read from a file that had only "Track-Info" gets the line end.
    std::memcpy(out.data() + at, kTrackSignature.data(), kTrackSignature.size());
  }
  return out;
}

Result<void> DiskImage::SaveToFile(const std::string& path, const SaveWriteHook& write) {
  auto bytes = Save();
  if (!bytes) return Fail(bytes.error());
  return tarvo::ReplaceFile(path, *bytes, write, 0666);
}

}  // namespace diskimg
