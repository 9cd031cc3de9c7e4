// +3DOS files: the header, open files and the import of host files.
#include "base/file.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <tuple>

#include <sys/stat.h>

#include "base/quote.hpp"
#include "pkg/diskimg/diskimg.hpp"

namespace diskimg {

using tarvo::Fail;
using tarvo::Failf;
using tarvo::Wrap;

namespace {

constexpr i64 kMaxHostFile = 8388608;

u16 le16(const std::array<u8, 8>& d, int at) { return static_cast<u16>(d[at] | d[at + 1] << 8); }
void put16(std::array<u8, 8>& d, int at, u16 v) {
  d[at] = static_cast<u8>(v);
  d[at + 1] = static_cast<u8>(v >> 8);
}

}  // namespace

// Header. HeaderData holds bytes 15-22 of the header: type, length, two
// parameters and a zero.

std::array<u8, 128> Plus3DosHeader::Bytes() const {
  std::array<u8, 128> b{};
  std::copy(Signature.begin(), Signature.end(), b.begin());
  b[8] = SoftEOF, b[9] = Issue, b[10] = Version;
  for (int i = 0; i < 4; i++) b[11 + i] = static_cast<u8>(FileLength >> (8 * i));
  std::copy(HeaderData.begin(), HeaderData.end(), b.begin() + 15);
  std::copy(Reserved.begin(), Reserved.end(), b.begin() + 23);
  b[127] = Checksum;
  return b;
}

Result<void> Plus3DosHeader::FromBytes(std::span<const u8> data) {
  if (data.size() < 128) return Fail(Error("data too short for header"));
  std::copy(data.begin(), data.begin() + 8, Signature.begin());
  SoftEOF = data[8], Issue = data[9], Version = data[10];
  FileLength = 0;
  for (int i = 0; i < 4; i++) FileLength |= u32{data[11 + static_cast<std::size_t>(i)]} << (8 * i);
  std::copy(data.begin() + 15, data.begin() + 23, HeaderData.begin());
  std::copy(data.begin() + 23, data.begin() + 127, Reserved.begin());
  Checksum = data[127];
  return {};
}

void Plus3DosHeader::UpdateChecksum() {
  const auto b = Bytes();
  u8 sum = 0;
  for (int i = 0; i < 127; i++) sum = static_cast<u8>(sum + b[static_cast<std::size_t>(i)]);
  Checksum = sum;
}

bool Plus3DosHeader::verifyChecksum() const {
  Plus3DosHeader h = *this;
  h.UpdateChecksum();
  return h.Checksum == Checksum;
}

Result<void> Plus3DosHeader::Validate() const {
  if (std::string_view(reinterpret_cast<const char*>(Signature.data()), 8) != "PLUS3DOS")
    return Fail(Error("invalid PLUS3DOS header signature"));
  if (SoftEOF != 0x1A) return Fail(Error("invalid soft-EOF marker"));
  if (Issue != 1) return Failf("incompatible header issue number: {}", Issue);
  if (Version != 0) return Failf("incompatible header version: {}", Version);
  if (HeaderData[0] >= 4) return Failf("invalid file type: {}", HeaderData[0]);
  if (!verifyChecksum()) return Fail(Error("header checksum verification failed"));
  return {};
}

Result<void> Plus3DosHeader::SetBasicHeader(u8 type, u16 length, u16 param1, u16 param2) {
  if (type > 3) return Failf("invalid file type: {}", type);
  HeaderData[0] = type;
  put16(HeaderData, 1, length);
  switch (type) {
    case 0:
      put16(HeaderData, 3, param1);
      put16(HeaderData, 5, param2);
      break;
    case 1:
    case 2: HeaderData[3] = static_cast<u8>(param1); break;
    default:
      put16(HeaderData, 3, param1);
      put16(HeaderData, 5, 0x8000);
      break;
  }
  return {};
}

std::string Plus3DosHeader::String() const {
  static constexpr std::string_view kTypes[] = {"BASIC Program", "Numeric Array", "Character Array", "Code/Screen$"};
  const u8 type = HeaderData[0];
  std::string s = fmt::format("Type: {}, Length: {}", type < 4 ? kTypes[type] : "Unknown", le16(HeaderData, 1));
  if (type == 0) {
    if (le16(HeaderData, 3) != 0) s += fmt::format(", LINE {}", le16(HeaderData, 3));
    s += fmt::format(", Program length: {}", le16(HeaderData, 5));
  } else if (type == 1 || type == 2) {
    if (HeaderData[3] != 0) s += fmt::format(", Variable: {}", static_cast<char>(HeaderData[3]));
  } else if (type == 3) {
    s += fmt::format(", Load address: {}", le16(HeaderData, 3));
  }
  return s;
}

std::pair<std::array<u8, 8>, std::array<u8, 3>> splitFilename(std::string_view name) {
  std::string up(name);
  for (char& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const auto dot = up.rfind('.');
  const std::string stem = dot == std::string::npos ? up : up.substr(0, dot);
  const std::string ext = dot == std::string::npos ? "" : up.substr(dot + 1);
  std::pair<std::array<u8, 8>, std::array<u8, 3>> out;
  out.first.fill(' ');
  out.second.fill(' ');
  std::copy_n(stem.begin(), std::min<std::size_t>(stem.size(), 8), out.first.begin());
  std::copy_n(ext.begin(), std::min<std::size_t>(ext.size(), 3), out.second.begin());
  return out;
}

bool isNameChar(char c) {
  if (c <= ' ' || c >= 0x7F || (c >= 'a' && c <= 'z')) return false;
  return std::string_view("<>.,;:=?*[]").find(c) == std::string_view::npos;
}

// Open files.

Result<File> DiskImage::OpenFile(std::string_view name, bool create) {
  auto found = directory.FindFile(name);
  if (!found) {
    if (!create) return Fail(found.error());
    DirectoryEntry e;
    e.Status = 0;
    std::tie(e.Name, e.Extension) = splitFilename(name);
    if (auto added = directory.AddFile(e); !added) return Fail(added.error());
    found = directory.FindFile(name);
    if (!found) return Fail(found.error());
  }
  File f;
  f.disk = this;
  // Every entry of the file (same user, name and extension), in extent order.
  const DirectoryEntry& first = directory.Entries[static_cast<std::size_t>(*found)];
  for (int i = 0; i < kDirEntries; i++) {
    const DirectoryEntry& e = directory.Entries[static_cast<std::size_t>(i)];
    if (e.Status == first.Status && e.Name == first.Name && e.Extension == first.Extension) f.entries.push_back(i);
  }
  std::stable_sort(f.entries.begin(), f.entries.end(), [&](int a, int b) {
    return directory.Entries[static_cast<std::size_t>(a)].Extent <
           directory.Entries[static_cast<std::size_t>(b)].Extent;
  });
  for (int i : f.entries) {
    const DirectoryEntry& e = directory.Entries[static_cast<std::size_t>(i)];
    if (e.RecordCount == 0 && e.AllocationBlocks[0] == 0) continue;
    for (u8 b : e.AllocationBlocks)
      if (b != 0) f.blocks.push_back(b);
    f.size += i64{e.RecordCount} * 128;
  }
  std::array<u8, 128> head{};
  if (auto n = f.ReadAt(head, 0); n && *n == head.size()) {
    auto h = std::make_unique<Plus3DosHeader>();
    if (h->FromBytes(head) && h->Validate()) {
      f.isHeadered = true;
      f.position = 128;
      if (h->FileLength != 0) f.size = h->FileLength;
      f.header = std::move(h);
    }
  }
  f.eof = false;
  return f;
}

Result<std::size_t> File::Read(std::span<u8> buffer) {
  auto n = ReadAt(buffer, position);
  if (n) position += static_cast<i64>(*n);
  return n;
}

Result<std::size_t> File::ReadAt(std::span<u8> buffer, i64 offset) {
  eof = false;
  std::size_t done = 0;
  if (offset < 0) return Fail(Error("negative position"));
  if (offset >= size) {
    eof = !buffer.empty();
    return done;
  }
  const std::size_t want = static_cast<std::size_t>(std::min<i64>(static_cast<i64>(buffer.size()), size - offset));
  while (done < want) {
    const i64 p = offset + static_cast<i64>(done);
    const std::size_t bi = static_cast<std::size_t>(p / kBlockBytes);
    if (bi >= blocks.size()) break;
    const int s = 2 * blocks[bi] + static_cast<int>(p % kBlockBytes) / kSectorBytes;
    auto sec = disk->readLinear(s);
    if (!sec) return Fail(sec.error());
    const std::size_t in = static_cast<std::size_t>(p % kSectorBytes);
    const std::size_t n = std::min(want - done, kSectorBytes - in);
    std::copy_n(sec->begin() + static_cast<std::ptrdiff_t>(in), n, buffer.begin() + static_cast<std::ptrdiff_t>(done));
    done += n;
  }
  eof = done < buffer.size();
  return done;
}

Result<std::size_t> File::Write(std::span<const u8> data) {
  if (readOnly) return Fail(Error("file is read-only"));
  auto n = WriteAt(data, position);
  return n;
}

Result<std::size_t> File::WriteAt(std::span<const u8> data, i64 offset) {
  if (readOnly) return Fail(Error("file is read-only"));
  if (offset < 0) return Fail(Error("negative position"));
  const i64 end = offset + static_cast<i64>(data.size());
  if (end > size) {
    const i64 needBlocks = (end + kBlockBytes - 1) / kBlockBytes;
    if (static_cast<i64>(blocks.size()) < needBlocks) {
      auto more = disk->fileAlloc.AllocateFileSpace((needBlocks - static_cast<i64>(blocks.size())) * kBlockBytes,
                                                    disk->allocation);
      if (!more) return Fail(Wrap("failed to allocate space", more.error()));
      // A block new to the file starts as a formatted one, not as what a
      // file that had it before left there.
      const std::vector<u8> blank(kSectorBytes, 0xE5);
      for (int b : *more)
        for (int s = 2 * b; s < 2 * b + 2; s++)
          if (auto ok = disk->writeLinear(s, blank); !ok) return Fail(ok.error());
      blocks.insert(blocks.end(), more->begin(), more->end());
    }
    size = end;
  }
  std::size_t done = 0;
  while (done < data.size()) {
    const i64 p = offset + static_cast<i64>(done);
    const int s =
        2 * blocks[static_cast<std::size_t>(p / kBlockBytes)] + static_cast<int>(p % kBlockBytes) / kSectorBytes;
    auto sec = disk->readLinear(s);
    std::vector<u8> bytes = sec ? std::move(*sec) : std::vector<u8>(kSectorBytes, 0xE5);
    const std::size_t in = static_cast<std::size_t>(p % kSectorBytes);
    const std::size_t n = std::min(data.size() - done, kSectorBytes - in);
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(done), n, bytes.begin() + static_cast<std::ptrdiff_t>(in));
    if (auto ok = disk->writeLinear(s, bytes); !ok) {
      position = offset + static_cast<i64>(done);
      return Fail(ok.error());
    }
    done += n;
  }
  position = offset + static_cast<i64>(done);
  return done;
}

Result<i64> File::Seek(i64 offset, int whence) {
  i64 base = 0;
  switch (whence) {
    case 0: base = 0; break;
    case 1: base = position; break;
    case 2: base = size; break;
    default: return Fail(Error("invalid whence"));
  }
  const i64 to = base + offset;
  if (to < 0) return Fail(Error("negative position"));
  position = to;
  return to;
}

Result<void> File::Close() {
  if (readOnly) return {};
  if (isHeadered && header) {
    header->FileLength = static_cast<u32>(size);
    header->UpdateChecksum();
    const auto b = header->Bytes();
    const i64 keep = position;
    if (auto ok = WriteAt(b, 0); !ok) return Fail(Wrap("failed to write header", ok.error()));
    position = keep;
  }
  // One entry per 16 blocks and 128 records, extents 0, 1, 2, ...
  i64 records = (size + 127) / 128;
  const std::size_t needed = std::max<std::size_t>(1, (blocks.size() + kBlocksPerEntry - 1) / kBlocksPerEntry);
  Directory& dir = disk->directory;
  while (entries.size() < needed) {
    DirectoryEntry e = dir.Entries[static_cast<std::size_t>(entries.front())];
    e.Extent = static_cast<u8>(entries.size());
    e.RecordCount = 0;
    e.AllocationBlocks.fill(0);
    auto at = dir.AddFile(e);
    if (!at) return Fail(at.error());
    dir.Entries[static_cast<std::size_t>(*at)].Status = dir.Entries[static_cast<std::size_t>(entries.front())].Status;
    entries.push_back(*at);
  }
  for (std::size_t k = 0; k < entries.size(); k++) {
    DirectoryEntry& e = dir.Entries[static_cast<std::size_t>(entries[k])];
    if (k >= needed) {  // an extent the file no longer fills
      e = DirectoryEntry{};
      continue;
    }
    e.Extent = static_cast<u8>(k);
    const i64 here = k + 1 < needed ? kRecordsPerEntry : std::min<i64>(records, kRecordsPerEntry);
    e.RecordCount = static_cast<u8>(std::max<i64>(here, 0));
    records -= here;
    e.AllocationBlocks.fill(0);
    for (std::size_t j = 0; j < kBlocksPerEntry && k * kBlocksPerEntry + j < blocks.size(); j++)
      e.AllocationBlocks[j] = static_cast<u8>(blocks[k * kBlocksPerEntry + j]);
  }
  entries.resize(needed);
  return {};
}

Result<void> DiskImage::deleteFile(std::string_view name) {
  auto found = directory.FindFile(name);
  if (!found) return Fail(found.error());
  const DirectoryEntry first = directory.Entries[static_cast<std::size_t>(*found)];
  for (DirectoryEntry& e : directory.Entries) {
    if (e.Status != first.Status || e.Name != first.Name || e.Extension != first.Extension) continue;
    std::vector<int> blocks;
    for (u8 b : e.AllocationBlocks)
      if (b != 0 && b < blockCount()) blocks.push_back(b);
    (void)fileAlloc.FreeBlocks(blocks, allocation);
    e = DirectoryEntry{};
  }
  // Blocks 0-2 and those off the disk stay used whatever an entry said.
  for (int b = 0; b < blockCount(); b++)
    if (b <= 2 || 2 * b + 1 >= (Header.TracksNum - 1) * kSectorsPerTrack)
      fileAlloc.freeBlocks[static_cast<std::size_t>(b)] = false;
  return {};
}

Result<void> DiskImage::ImportFile(const std::string& hostPath, std::string_view name, const ImportOptions* options) {
  std::FILE* in = std::fopen(hostPath.c_str(), "rb");
  if (in == nullptr) return Failf("open {}: {}", hostPath, tarvo::ErrnoText(errno));
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(in, &std::fclose);
  struct stat st {};
  if (::fstat(::fileno(in), &st) != 0) return Failf("stat {}: {}", hostPath, tarvo::ErrnoText(errno));
  if (!S_ISREG(st.st_mode)) return Failf("read {}: not a regular file", hostPath);
  const i64 hostSize = st.st_size;
  if (hostSize > kMaxHostFile) return Fail(Error("file too large for +3DOS (max 8MB)"));
  const auto [stem, ext] = splitFilename(name);
  if (std::all_of(stem.begin(), stem.end(), [](u8 b) { return b == ' '; }))
    return Failf("{} has nothing before its dot", name);
  // An entry must hold a name CP/M and +3DOS can open: none of the
  // characters they refuse, before or after the dot.
  const std::size_t dot = name.rfind('.');
  for (std::size_t i = 0; i < name.size(); i++) {
    const char c = name[i];
    if (i == dot || isNameChar(c) || (c >= 'a' && c <= 'z')) continue;
    std::size_t n = 1;  // a UTF-8 character whole
    while ((c & 0xC0) == 0xC0 && i + n < name.size() && (name[i + n] & 0xC0) == 0x80) n++;
    return Failf("{} cannot be a +3DOS name: it holds {}", tarvo::Quote(name), tarvo::Quote(name.substr(i, n)));
  }
  // A file of that name is replaced whole: its entries and blocks go first.
  if (directory.FindFile(name)) {
    if (auto ok = deleteFile(name); !ok) return ok;
  }
  auto f = OpenFile(name, true);
  if (!f) return Fail(f.error());
  const i64 size = hostSize;
  if (options != nullptr && options->AddHeader) {
    Plus3DosHeader h;
    Result<void> set;
    if (options->FileType == 0)
      set = h.SetBasicHeader(0, static_cast<u16>(size), options->AutostartLine, static_cast<u16>(size));
    else if (options->FileType == 3)
      set = h.SetBasicHeader(3, static_cast<u16>(size), options->LoadAddress, 0);
    else
      return Fail(Error("unsupported file type for header"));
    if (!set) return set;
    h.FileLength = static_cast<u32>(size + 128);
    h.UpdateChecksum();
    const auto b = h.Bytes();
    if (auto ok = f->Write(b); !ok) return Fail(ok.error());
    f->header = std::make_unique<Plus3DosHeader>(h);
    f->isHeadered = true;
  }
  std::vector<u8> buf(16384);
  for (;;) {
    const std::size_t got = std::fread(buf.data(), 1, buf.size(), in);
    if (got > 0)
      if (auto ok = f->Write(std::span(buf).first(got)); !ok) return Fail(ok.error());
    if (got < buf.size()) break;
  }
  if (std::ferror(in)) return Failf("read {}: {}", hostPath, tarvo::ErrnoText(errno));
  return f->Close();
}

}  // namespace diskimg
