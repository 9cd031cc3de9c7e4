/*
 * Turns the bytes of a DSK file into a Disk and back. ParseDSK reads the header, then walks the
 * track blocks with a running offset and gives each one to parseTrack, which checks the block
 * before it reads the descriptors and copies the sector data. Serialize goes the other way through
 * serializeTrack and fills in the size table as it appends blocks; SaveDSK passes the result to
 * ReplaceFile. Failures come back as Result errors, and nothing is kept of a file that fails to
 * parse.
 */
#include "app/disk/dsk.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "base/quote.hpp"
#include "base/text.hpp"

namespace tarvo {

namespace {

constexpr std::size_t kInfoBlock = 256;
constexpr std::size_t kMaxTableEntries = 256 - 52;  // track-size bytes the Disk-Info block holds
// 24 bytes of header and 29 descriptors of 8 bytes fill the 256-byte block exactly: 24 + 29 * 8 =
// 256.
constexpr std::size_t kMaxSectors = 29;             // descriptors a Track-Info block holds
constexpr std::size_t kMaxTrackBlock = 255 * 256;   // the largest size a table byte gives
constexpr std::string_view kExtendedMagic = "EXTENDED";
constexpr std::string_view kStandardMagic = "MV - CPC";
// A track block begins "Track-Info\r\n"; reading asks only for the ten
// letters, as files written without the line end are about.
constexpr std::string_view kTrackMagic = "Track-Info";
constexpr std::string_view kTrackSignature = "Track-Info\r\n";

bool startsWith(std::span<const u8> data, std::size_t at, std::string_view text) {
  return at + text.size() <= data.size() && std::memcmp(data.data() + at, text.data(), text.size()) == 0;
}

u16 le16(std::span<const u8> data, std::size_t at) { return static_cast<u16>(data[at] | data[at + 1] << 8); }

Result<DiskTrack> parseTrack(std::span<const u8> data, std::size_t offset) {
  // Once the whole 256-byte block is known to be present, the fixed fields and up to 29
  // descriptors can be read without further checks.
  if (offset + kInfoBlock > data.size()) return Failf("track info block past end of file");
  if (!startsWith(data, offset, kTrackMagic)) return Failf("bad track magic at 0x{:X}", offset);
  const u8* info = data.data() + offset;
  DiskTrack t;
  t.Track = info[16];
  t.Side = info[17];
  t.SizeCode = info[20];
  const std::size_t count = info[21];
  t.GapLength = info[22];
  t.Filler = info[23];
  if (count > kMaxSectors) return Failf("sector descriptor table overflows info block");
  std::size_t pos = offset + kInfoBlock;
  t.Sectors.reserve(count);
  for (std::size_t i = 0; i < count; i++) {
    const u8* d = info + 24 + 8 * i;
    DiskSector s{d[0], d[1], d[2], d[3], d[4], d[5], {}};
    const u16 stored = le16(data, offset + 24 + 8 * i + 6);
    // A stored length of zero falls back to the size code, so N = 2 gives 512 bytes. A nonzero
    // length wins: N = 6 with 6144 stored gives 6144, not 128 << 6 = 8192.
    const std::size_t size = stored != 0 ? stored : sectorSizeOf(s.N);
    if (pos + size <= data.size()) {
      s.Data.assign(data.begin() + static_cast<long>(pos), data.begin() + static_cast<long>(pos + size));
      pos += size;
    } else {
      // A file cut short: the sector reads as zeros and the next one is
      // looked for at the same place.
      s.Data.assign(size, 0);
    }
    t.Sectors.push_back(std::move(s));
  }
  return t;
}

Result<std::vector<u8>> serializeTrack(const DiskTrack& t) {
  if (t.Sectors.size() > kMaxSectors)
    return Failf("track {}/{} has {} sectors, more than the {} a DSK track can list", t.Track, t.Side, t.Sectors.size(),
                 kMaxSectors);
  std::size_t size = kInfoBlock;
  for (const DiskSector& s : t.Sectors) size += s.Data.size();
  // Rounds up to whole 256-byte units, because the disk's table stores sizes in those units. One
  // 128-byte sector makes 256 + 128 = 384, rounded to 512; the bytes left over stay zero.
  size = (size + 255) / 256 * 256;
  if (size > kMaxTrackBlock)
    return Failf("track {}/{} needs a block of {} bytes, more than the {} a DSK file can hold", t.Track, t.Side, size,
                 kMaxTrackBlock);
  std::vector<u8> out(size, 0);
  std::memcpy(out.data(), kTrackSignature.data(), kTrackSignature.size());
  out[16] = t.Track;
  out[17] = t.Side;
  out[20] = t.SizeCode;
  out[21] = static_cast<u8>(t.Sectors.size());
  out[22] = t.GapLength;
  out[23] = t.Filler;
  std::size_t pos = kInfoBlock;
  for (std::size_t i = 0; i < t.Sectors.size(); i++) {
    const DiskSector& s = t.Sectors[i];
    u8* d = out.data() + 24 + 8 * i;
    d[0] = s.C, d[1] = s.H, d[2] = s.R, d[3] = s.N, d[4] = s.ST1, d[5] = s.ST2;
    // The limit on the block keeps each sector under 65,536 bytes, so its length fits these two
    // bytes, low byte first.
    d[6] = static_cast<u8>(s.Data.size());
    d[7] = static_cast<u8>(s.Data.size() >> 8);
    std::copy(s.Data.begin(), s.Data.end(), out.begin() + static_cast<long>(pos));
    pos += s.Data.size();
  }
  return out;
}

}  // namespace

long rawSectorOffset(int cylinder, int head, int r) {
  if (cylinder < 0 || cylinder >= kRawCylinders || head < 0 || head >= kRawHeads || r < 1 || r > kRawSectors) return -1;
  // R counts from 1, hence r - 1. Cylinder 39, head 1, R 9 gives ((40 + 39) * 9 + 8) * 512 =
  // 368,128, the last sector of the 368,640 bytes.
  return ((static_cast<long>(head) * kRawCylinders + cylinder) * kRawSectors + (r - 1)) * kRawSectorBytes;
}

std::size_t sectorSizeOf(u8 n) { return n <= 8 ? std::size_t{128} << n : 0; }

bool hasDSKMagic(std::span<const u8> data) {
  return startsWith(data, 0, kExtendedMagic) || startsWith(data, 0, kStandardMagic);
}

DiskTrack* Disk::trackAt(int cylinder, int head) {
  return const_cast<DiskTrack*>(std::as_const(*this).trackAt(cylinder, head));
}

const DiskTrack* Disk::trackAt(int cylinder, int head) const {
  if (cylinder < 0 || head < 0 || cylinder >= NumTracks || head >= NumSides) return nullptr;
  // Sides alternate within a cylinder: on a two-sided disk, cylinder 3, head 1 is entry 7. The
  // check that follows covers a Tracks vector shorter than the counts promise.
  const std::size_t i = static_cast<std::size_t>(cylinder) * NumSides + head;
  return i < Tracks.size() ? &Tracks[i] : nullptr;
}

Result<Disk> ParseDSK(std::span<const u8> data) {
  // With 256 bytes present, the header fields read below are in range, as are the table bytes up
  // to entry 203.
  if (data.size() < kInfoBlock) return Failf("DSK too small: {}", CountOf(data.size(), "byte"));
  Disk d;
  if (startsWith(data, 0, kExtendedMagic)) {
    d.Extended = true;
  } else if (!startsWith(data, 0, kStandardMagic)) {
    return Failf("not a DSK image (bad magic {})",
                 Quote(std::string_view(reinterpret_cast<const char*>(data.data()), 8)));
  }
  d.NumTracks = data[48];
  d.NumSides = data[49];
  const std::size_t n = std::size_t{d.NumTracks} * d.NumSides;
  if (n == 0) return Failf("DSK reports zero tracks");
  if (d.Extended && n > kMaxTableEntries) return Failf("extended DSK track table overflows info block");
  const std::size_t standardSize = le16(data, 50);
  d.Tracks.resize(n);
  std::size_t pos = kInfoBlock;
  for (std::size_t i = 0; i < n; i++) {
    const std::size_t size = d.Extended ? std::size_t{data[52 + i]} * 256 : standardSize;
    // An absent track keeps its default DiskTrack and takes no room in the file, so pos stays
    // where it is.
    if (size == 0) continue;
    auto t = parseTrack(data, pos);
    if (!t) return Fail(Wrap(fmt::format("track {}", i), t.error()));
    d.Tracks[i] = std::move(*t);
    // Steps by the declared block size, not by the sector bytes used, so padding at the end of a
    // block is passed over.
    pos += size;
  }
  return d;
}

Result<std::vector<u8>> Disk::Serialize() const {
  const std::size_t tracks = std::size_t{NumTracks} * NumSides;
  if (tracks > kMaxTableEntries)
    return Failf("the disk has {} tracks, more than the {} a DSK file can list", tracks, kMaxTableEntries);
  // Entries that Tracks lacks, like tracks without sectors, keep a zero in the table and get no
  // block.
  const std::size_t n = std::min(tracks, Tracks.size());
  std::vector<u8> out(kInfoBlock, 0);
  constexpr std::string_view head = "EXTENDED CPC DSK File\r\nDisk-Info\r\n";
  constexpr std::string_view creator = "Tarvo";
  std::memcpy(out.data(), head.data(), head.size());
  std::memcpy(out.data() + 34, creator.data(), creator.size());
  out[48] = NumTracks;
  out[49] = NumSides;
  for (std::size_t i = 0; i < n; i++) {
    if (Tracks[i].Sectors.empty()) continue;
    auto block = serializeTrack(Tracks[i]);
    if (!block) return Fail(block.error());
    out[52 + i] = static_cast<u8>(block->size() / 256);
    out.insert(out.end(), block->begin(), block->end());
  }
  return out;
}

Result<void> Disk::SaveDSK(const std::string& path, const WriteHook& write) const {
  // The image is built first, so a disk that cannot be serialized fails before the file at path is
  // touched.
  auto bytes = Serialize();
  if (!bytes) return Fail(bytes.error());
  return ReplaceFile(path, *bytes, write);
}

}  // namespace tarvo
