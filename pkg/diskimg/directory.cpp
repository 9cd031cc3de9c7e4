// Directory entries and the sector and block tables.
#include <algorithm>
#include <cctype>

#include "pkg/diskimg/diskimg.hpp"

namespace diskimg {

using tarvo::Fail;
using tarvo::Failf;

namespace {

// Converts directory entries to and from their 32-byte form, finds and adds them by slot, and
// keeps the tables of taken sectors and blocks. Names are compared as text built from the entry's
// padded bytes, both sides trimmed and upper-cased. The block table sits on top of the sector
// table: taking or freeing a block also marks its two sectors, through blockMap. All of this
// changes memory only; Directory::Save returns bytes and writes nothing to the image.
std::string upperTrimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  std::string out(s);
  // toupper is undefined for negative values, which a plain char above 0x7F can be, hence the
  // cast.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

template <std::size_t N>
std::string squeezed(const std::array<u8, N>& bytes) {
  std::string out;
  for (u8 b : bytes) {
    // Bit 7 is cleared before the test, so 0xA0 also counts as a blank.
    const u8 c = b & 0x7F;
    if (c != ' ' && c != 0) out += static_cast<char>(c);
  }
  return out;
}

}  // namespace

bool DirectoryEntry::isFree() const {
  if (Status == 0xE5) return true;
  // Status 0 is also user 0, the user of files in use, so the name has to decide.
  return Status == 0 && std::all_of(Name.begin(), Name.end(), [](u8 b) { return b == 0 || b == 0x20; });
}

// The offsets are the on-disk layout, 1 + 8 + 3 + 4 + 16 = 32 bytes, and must stay in step with
// FromBytes.
std::array<u8, 32> DirectoryEntry::Bytes() const {
  std::array<u8, 32> b{};
  b[0] = Status;
  std::copy(Name.begin(), Name.end(), b.begin() + 1);
  std::copy(Extension.begin(), Extension.end(), b.begin() + 9);
  b[12] = Extent, b[13] = Reserved1, b[14] = Reserved2, b[15] = RecordCount;
  std::copy(AllocationBlocks.begin(), AllocationBlocks.end(), b.begin() + 16);
  return b;
}

DirectoryEntry DirectoryEntry::FromBytes(std::span<const u8, 32> b) {
  DirectoryEntry e;
  e.Status = b[0];
  std::copy(b.begin() + 1, b.begin() + 9, e.Name.begin());
  std::copy(b.begin() + 9, b.begin() + 12, e.Extension.begin());
  e.Extent = b[12], e.Reserved1 = b[13], e.Reserved2 = b[14], e.RecordCount = b[15];
  std::copy(b.begin() + 16, b.end(), e.AllocationBlocks.begin());
  return e;
}

std::string DirectoryEntry::fileName() const {
  std::string name = squeezed(Name);
  if (std::string ext = squeezed(Extension); !ext.empty()) name += "." + ext;
  return name;
}

// A file with several extents has several entries, and this gives only the lowest slot among them.
Result<int> Directory::FindFile(std::string_view name) const {
  const std::string want = upperTrimmed(name);
  for (int i = 0; i < kDirEntries; i++) {
    const DirectoryEntry& e = Entries[static_cast<std::size_t>(i)];
    if (e.Status == 0xE5) continue;
    if (upperTrimmed(e.fileName()) == want) return i;
  }
  return Failf("file {} not found", name);
}

Result<int> Directory::AddFile(const DirectoryEntry& entry) {
  for (int i = 0; i < kDirEntries; i++) {
    DirectoryEntry& e = Entries[static_cast<std::size_t>(i)];
    if (!e.isFree()) continue;
    e = entry;
    // A default DirectoryEntry has Status 0xE5, which would leave the slot free. The name must not
    // be blank either, or the slot still counts as free and the next AddFile overwrites it.
    e.Status = 0;
    return i;
  }
  return Fail(Error("no free directory entry slots available"));
}

Result<std::vector<u8>> Directory::Save() const {
  std::vector<u8> out;
  out.reserve(kDirBytes);
  for (const DirectoryEntry& e : Entries) {
    if (e.Status == 0xE5) {
      // Nothing of an erased entry's old name or block list reaches the output.
      out.insert(out.end(), 32, 0xE5);
    } else {
      const auto b = e.Bytes();
      out.insert(out.end(), b.begin(), b.end());
    }
  }
  return out;
}

Result<void> SectorAllocation::AllocateSectors(int first, int count) {
  // Negatives are refused before the casts, which would turn them into huge values. Adding as
  // size_t keeps a large first plus count from overflowing int.
  if (first < 0 || count < 0 || static_cast<std::size_t>(first) + static_cast<std::size_t>(count) > allocated.size())
    return Fail(Error("sector range out of bounds"));
  // The whole range is checked before the first flag is set, so a refusal changes nothing.
  for (int s = first; s < first + count; s++)
    if (allocated[static_cast<std::size_t>(s)]) return Failf("sector {} already allocated", s);
  for (int s = first; s < first + count; s++) allocated[static_cast<std::size_t>(s)] = true;
  return {};
}

// Sectors that are already free are accepted and stay free.
Result<void> SectorAllocation::FreeSectors(int first, int count) {
  if (first < 0 || count < 0 || static_cast<std::size_t>(first) + static_cast<std::size_t>(count) > allocated.size())
    return Fail(Error("sector range out of bounds"));
  for (int s = first; s < first + count; s++) allocated[static_cast<std::size_t>(s)] = false;
  return {};
}

int FileAllocation::lowestFree() const {
  for (std::size_t b = 0; b < freeBlocks.size(); b++)
    if (freeBlocks[b]) return static_cast<int>(b);
  return -1;
}

Result<std::vector<int>> FileAllocation::AllocateFileSpace(i64 size, SectorAllocation& sectors) {
  if (size < 0) size = 0;
  // Rounds up to whole blocks: 1 and 1,024 bytes need one, 1,025 need two. A size of zero or less
  // needs none and succeeds with an empty list.
  const i64 needed = (size + kBlockBytes - 1) / kBlockBytes;
  // Tested in 64 bits, so the later narrowing of needed to int cannot lose anything.
  if (needed > kMaxFileBlocks)
    return Failf("file size exceeds maximum ({} blocks needed, max is {})", needed, kMaxFileBlocks);
  std::vector<int> taken;
  if (needed == 0) return taken;
  const int count = static_cast<int>(freeBlocks.size());
  auto take = [&](int b) -> Result<void> {
    freeBlocks[static_cast<std::size_t>(b)] = false;
    taken.push_back(b);
    return sectors.AllocateSectors(blockMap[static_cast<std::size_t>(b)], 2);
  };
  auto undo = [&](const Error& err) -> Result<std::vector<int>> {
    // The block whose sectors failed is still in taken; FreeBlocks frees it.
    (void)FreeBlocks(taken, sectors);
    return Fail(err);
  };
  const int n = static_cast<int>(needed);
  int runStart = -1;
  for (int b = 0, run = 0; b < count; b++) {
    // Counts the free blocks ending at b, and a taken one resets it. With 2 and 3 free, 4 taken
    // and 5 to 7 free, a request for three stops at b = 7 and starts at 7 - 3 + 1 = 5.
    run = freeBlocks[static_cast<std::size_t>(b)] ? run + 1 : 0;
    if (run == n) {
      runStart = b - n + 1;
      break;
    }
  }
  if (runStart >= 0) {
    for (int b = runStart; b < runStart + n; b++)
      if (auto ok = take(b); !ok) return undo(ok.error());
    return taken;
  }
  // No single run is long enough, so the file is scattered. take clears each block's flag, which
  // is what moves lowestFree on to the next one.
  for (int i = 0; i < n; i++) {
    const int b = lowestFree();
    if (b < 0) return undo(Error("no free blocks available"));
    if (auto ok = take(b); !ok) return undo(ok.error());
  }
  return taken;
}

Result<void> FileAllocation::FreeBlocks(std::span<const int> blocks, SectorAllocation& sectors) {
  for (int b : blocks) {
    // Blocks earlier in the list stay freed when a bad number stops the loop.
    if (b < 0 || static_cast<std::size_t>(b) >= freeBlocks.size()) return Failf("invalid block number: {}", b);
    freeBlocks[static_cast<std::size_t>(b)] = true;
    if (auto ok = sectors.FreeSectors(blockMap[static_cast<std::size_t>(b)], 2); !ok) return ok;
  }
  return {};
}

}  // namespace diskimg
