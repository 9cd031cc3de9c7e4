// Test helpers for card images: an image in memory that keeps only the pages
// written to it and counts the reads, and a small hand-made FAT32 volume whose
// entries a test sets byte by byte. Include only from tests.
#pragma once

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/shell_testing.hpp"
#include "pkg/nextcard/nextcard_internal.hpp"

namespace nextcard::test {

// An image of a fixed length held in 4 KiB pages; unwritten pages read as zero.
class MemImage final : public ReadWriterAt {
 public:
  explicit MemImage(u64 size) : size_(size) {}

  Result<size_t> ReadAt(std::span<u8> buf, u64 offset) override {
    reads.push_back({offset, buf.size()});
    if (offset >= size_) return size_t{0};
    const size_t n = static_cast<size_t>(std::min<u64>(buf.size(), size_ - offset));
    for (size_t i = 0; i < n;) {
      const u64 at = offset + i;
      const size_t in = static_cast<size_t>(at % kPage);
      const size_t take = std::min(n - i, kPage - in);
      auto p = pages_.find(at / kPage);
      if (p == pages_.end()) {
        std::memset(buf.data() + i, 0, take);
      } else {
        std::memcpy(buf.data() + i, p->second.data() + in, take);
      }
      i += take;
    }
    return n;
  }
  Result<void> WriteAt(std::span<const u8> buf, u64 offset) override {
    if (offset + buf.size() > size_) return tarvo::Failf("write past the end");
    for (size_t i = 0; i < buf.size();) {
      const u64 at = offset + i;
      const size_t in = static_cast<size_t>(at % kPage);
      const size_t take = std::min(buf.size() - i, kPage - in);
      auto& page = pages_[at / kPage];
      if (page.empty()) page.resize(kPage);
      std::memcpy(page.data() + in, buf.data() + i, take);
      i += take;
    }
    return {};
  }
  u64 Size() const override { return size_; }

  // Small-value access for tests.
  u8 Byte(u64 at) {
    u8 b = 0;
    (void)ReadAt(std::span<u8>(&b, 1), at);
    return b;
  }
  void SetByte(u64 at, u8 v) { (void)WriteAt(std::span<const u8>(&v, 1), at); }
  u32 U32(u64 at) {
    std::array<u8, 4> b{};
    (void)ReadAt(b, at);
    return u32{b[0]} | u32{b[1]} << 8 | u32{b[2]} << 16 | u32{b[3]} << 24;
  }
  void SetU32(u64 at, u32 v) {
    const std::array<u8, 4> b{static_cast<u8>(v), static_cast<u8>(v >> 8), static_cast<u8>(v >> 16),
                              static_cast<u8>(v >> 24)};
    (void)WriteAt(b, at);
  }

  struct Read {
    u64 offset;
    size_t length;
  };
  std::vector<Read> reads;

 private:
  static constexpr size_t kPage = 4096;
  u64 size_;
  std::map<u64, std::vector<u8>> pages_;
};

// A master boot record with one partition of the given type.
inline std::vector<u8> MBR(u8 type, u32 start, u32 sectors) {
  std::vector<u8> m(kSectorBytes);
  m[450] = type;
  for (int i = 0; i < 4; ++i) {
    m[454 + i] = static_cast<u8>(start >> (8 * i));
    m[458 + i] = static_cast<u8>(sectors >> (8 * i));
  }
  m[510] = 0x55;
  m[511] = 0xAA;
  return m;
}

// A small FAT32 volume laid out by hand: partition at sector 1, one reserved
// sector, one FAT copy, one sector a cluster, the root at cluster 2.
struct HandVolume {
  static constexpr u32 kStart = 1, kReserved = 1, kFatSectors = 2, kClusters = 200;
  static constexpr u32 kSectors = kReserved + kFatSectors + kClusters;
  MemImage img{(kStart + kSectors) * u64{kSectorBytes}};

  explicit HandVolume(u8 type = 0x0C) {
    (void)img.WriteAt(MBR(type, kStart, kSectors), 0);
    const u64 b = kStart * u64{kSectorBytes};
    img.SetByte(b + 12, 2);  // 512 bytes a sector
    img.SetByte(b + 13, 1);
    img.SetByte(b + 14, kReserved);
    img.SetByte(b + 16, 1);
    img.SetU32(b + 32, kSectors);
    img.SetU32(b + 36, kFatSectors);
    img.SetU32(b + 44, 2);
    img.SetByte(b + 510, 0x55);
    img.SetByte(b + 511, 0xAA);
    Fat(0, 0x0FFFFFF8);
    Fat(1, 0x0FFFFFFF);
    Fat(2, 0x0FFFFFFF);
  }
  u64 BootAt(u32 offset) const { return kStart * u64{kSectorBytes} + offset; }
  void Fat(u32 c, u32 v) { img.SetU32((kStart + kReserved) * u64{kSectorBytes} + c * 4, v); }
  static u64 ClusterAt(u32 c) { return (kStart + kReserved + kFatSectors + (c - 2)) * u64{kSectorBytes}; }

  // A short entry in slot of the folder at cluster dir.
  void Entry(u32 dir, u32 slot, std::string_view name11, u8 attr, u32 first, u32 size, u8 ntres = 0) {
    std::array<u8, 32> e{};
    std::memcpy(e.data(), name11.data(), 11);
    e[11] = attr;
    e[12] = ntres;
    e[20] = static_cast<u8>(first >> 16);
    e[21] = static_cast<u8>(first >> 24);
    e[26] = static_cast<u8>(first);
    e[27] = static_cast<u8>(first >> 8);
    for (int i = 0; i < 4; ++i) e[28 + i] = static_cast<u8>(size >> (8 * i));
    (void)img.WriteAt(e, ClusterAt(dir) + slot * 32);
  }
  // One long-name entry: sequence byte, checksum and its 13 code units taken
  // from name at (seq & 0x1F - 1) * 13, padded as the builder pads.
  void LongEntry(u32 dir, u32 slot, u8 seq, u8 sum, std::string_view name) {
    std::array<u8, 32> e{};
    e[0] = seq;
    e[11] = 0x0F;
    e[13] = sum;
    static constexpr int kAt[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    const size_t from = (size_t{seq & 0x1Fu} - 1) * 13;
    for (size_t i = 0; i < 13; ++i) {
      const size_t k = from + i;
      const u16 u = k < name.size() ? static_cast<u8>(name[k]) : (k == name.size() ? 0 : 0xFFFF);
      e[kAt[i]] = static_cast<u8>(u);
      e[kAt[i] + 1] = static_cast<u8>(u >> 8);
    }
    (void)img.WriteAt(e, ClusterAt(dir) + slot * 32);
  }
};

inline std::array<u8, 11> Short11(std::string_view s) {
  std::array<u8, 11> a{};
  std::memcpy(a.data(), s.data(), 11);
  return a;
}

// Shell commands for the outside FAT tools.
using tarvo::test::Ran;
using tarvo::test::Shell;

// A stand-in system card's tree: the eight system files as small dummies,
// machines/next/config.ini saying "timing=0".
inline Node SystemCardRoot() {
  Node root = NewDir("");
  for (std::string_view path : SystemFiles) {
    Node* at = &root;
    std::string_view rest = path;
    for (size_t slash; (slash = rest.find('/')) != std::string_view::npos; rest.remove_prefix(slash + 1)) {
      const std::string part(rest.substr(0, slash));
      Node* next = at->Find(part);
      at = next != nullptr ? next : &at->AddDir(part);
    }
    std::string text = rest == "config.ini" ? std::string("timing=0\n") : "dummy " + std::string(path) + "\n";
    at->Add(rest, std::span<const u8>(reinterpret_cast<const u8*>(text.data()), text.size()));
  }
  return root;
}

// What "fsck.fat -n" says of the card's partition at 1 MiB (copied out to
// work), without its banner, the file name lines and blank lines, and a last
// line with its exit status when that is not 0. A sound card gives nothing.
inline std::vector<std::string> FsckFindings(const std::string& card, const std::string& work) {
  std::vector<std::string> findings;
  if (Shell("dd if='" + card + "' of='" + work + "' bs=1M skip=1 conv=sparse status=none").status != 0)
    return {"the partition could not be copied out"};
  const Ran fsck = Shell("fsck.fat -n '" + work + "'");
  size_t from = 0;
  while (from < fsck.out.size()) {
    const size_t nl = fsck.out.find('\n', from);
    const std::string line = fsck.out.substr(from, nl - from);
    from = nl == std::string::npos ? fsck.out.size() : nl + 1;
    if (line.starts_with("fsck.fat ") || line.starts_with(work) || line == "Leaving filesystem unchanged." ||
        line.find_first_not_of(' ') == std::string::npos)
      continue;
    findings.push_back(line);
  }
  if (fsck.status != 0) findings.push_back("exit status " + std::to_string(fsck.status));
  return findings;
}

// The label in the boot sector of the card's partition at 1 MiB.
inline std::string BootLabel(const std::string& card) {
  const Ran r = Shell("dd if='" + card + "' bs=1 skip=$((1048576 + 71)) count=11 status=none");
  return r.out;
}

// The bytes of the file at path on the card image; empty when the card or
// the file cannot be read.
inline std::vector<u8> CardFile(const std::string& card, std::string_view path) {
  auto img = OpenImage(card);
  if (!img) return {};
  auto vol = Open(**img);
  if (!vol) return {};
  const Node* n = vol->Root.Find(path);
  if (!n) return {};
  auto b = vol->ReadFile(*n);
  return b ? *b : std::vector<u8>{};
}

}  // namespace nextcard::test
