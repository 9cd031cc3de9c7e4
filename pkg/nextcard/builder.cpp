// Building a card: a fresh FAT32 volume written whole from a tree of nodes.
//
// The layout is fixed (4 KiB clusters, 32 reserved sectors, two FATs, the root
// at cluster 2) with the smallest FAT that holds every cluster. Every object
// gets consecutive clusters, depth first: a folder's own clusters, then its
// files, then its folders. Only the boot groups, the FATs, the folders and the
// file contents are written, so an image whose length was set without writing
// stays sparse.
#include <algorithm>
#include <atomic>
#include <set>

#include <utf8proc.h>

#include "base/text.hpp"
#include "pkg/nextcard/nextcard_internal.hpp"

namespace nextcard {

using tarvo::Error;
using tarvo::Fail;
using tarvo::Failf;
using tarvo::Wrap;

namespace {

// Has to agree with the 8 sectors per cluster set in buildGeometry: allocate counts clusters with
// this value, while the volume's offsets come from the geometry.
constexpr u32 kClusterBytes = 4096;
// Long-name entries are meant to hold at most this many UTF-16 code units;
// more than 403 would overflow the five bits of the sequence number.
constexpr size_t kMaxNameUnits = 255;
// Byte offsets of the 13 UTF-16 units in a long-name entry. The gaps hold the attribute, type and
// checksum at 11 to 13 and the cluster field at 26, which must stay zero.
constexpr std::array<int, 13> kLongOffsets = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

// The package's clock; null is the system clock.
std::atomic<Clock> gClock{nullptr};

std::chrono::system_clock::time_point now() {
  // Loaded once, so the pointer tested is the pointer called even if SetClock runs in between.
  const Clock c = gClock.load();
  return c != nullptr ? c() : std::chrono::system_clock::now();
}

// Little endian, as FAT stores numbers. Higher bits are dropped, which put32 relies on: 0x12345678
// becomes 78 56 34 12.
void put16(u8* p, u32 v) {
  p[0] = static_cast<u8>(v);
  p[1] = static_cast<u8>(v >> 8);
}
void put32(u8* p, u32 v) {
  put16(p, v);
  put16(p + 2, v >> 16);
}

// All zero stands for "not set", for short names and for times alike.
bool allZero(const std::array<u8, 11>& a) {
  return std::all_of(a.begin(), a.end(), [](u8 b) { return b == 0; });
}

// Rounds up: 4096 bytes need one cluster, 4097 need two, and 0 needs none. b must not be zero.
u64 ceilDiv(u64 a, u64 b) { return (a + b - 1) / b; }

// Filters one part of a name for its short form; false when anything was
// dropped or replaced.
bool shortPart(std::string_view part, std::string& out) {
  static constexpr std::string_view kKeep = "_-~!#$%&'()@^`{}";
  bool exact = true;
  while (!part.empty()) {
    utf8proc_int32_t cp = 0;
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(part.data()),
                              static_cast<utf8proc_ssize_t>(part.size()), &cp);
    // Invalid UTF-8 gives no length to advance by. Taking one byte as U+FFFD, which ends up as an
    // underscore, keeps the loop moving.
    if (n <= 0) {
      n = 1;
      cp = 0xFFFD;
    }
    part.remove_prefix(static_cast<size_t>(n));
    // Upper-casing alone does not make the result inexact; assignShortNames notices lost case when
    // it compares the displayed name.
    cp = utf8proc_toupper(cp);
    // The test against 0x80 has to come before the cast: U+0124 cut to a char would be 0x24 and
    // pass for a dollar sign.
    if ((cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9') ||
        (cp < 0x80 && kKeep.find(static_cast<char>(cp)) != std::string_view::npos)) {
      out.push_back(static_cast<char>(cp));
    } else if (cp == ' ' || cp == '.') {
      exact = false;
    } else {
      out.push_back('_');
      exact = false;
    }
  }
  return exact;
}

// Hands out clusters from next, which is shared by the whole recursion. The folder's size depends
// on hasLong of its children, so assignShortNames has to run first.
void allocate(Node& folder, bool isRoot, bool labelled, u64& next) {
  const u32 entries = detail::dirEntryCount(folder, isRoot, labelled);
  folder.first = static_cast<u32>(next);
  // A folder takes at least one cluster even with no entries, as an empty unlabelled root has. 128
  // entries of 32 bytes fill one cluster; 129 take two.
  folder.count = static_cast<u32>(std::max<u64>(1, ceilDiv(u64{entries} * 32, kClusterBytes)));
  next += folder.count;
  for (auto& c : folder.Children) {
    if (c->IsDir()) continue;
    c->count = static_cast<u32>(ceilDiv(c->Size, kClusterBytes));
    // An empty file owns no cluster and records 0 as its first, as FAT expects.
    c->first = c->count > 0 ? static_cast<u32>(next) : 0;
    next += c->count;
  }
  for (auto& c : folder.Children) {
    if (c->IsDir()) allocate(*c, false, false, next);
  }
}

// Links each object's run: first 5 and count 3 gives 5 to 6, 6 to 7, and an end mark at 7. An
// empty file writes nothing. The clusters must already be known to fit the table.
void chainFAT(const Node& node, std::vector<u8>& fat) {
  for (u32 i = 0; i < node.count; ++i) {
    const u32 c = node.first + i;
    put32(&fat[size_t{c} * 4], i + 1 < node.count ? c + 1 : 0x0FFFFFFF);
  }
  for (const auto& c : node.Children) chainFAT(*c, fat);
}

// Sums file sizes only, matching what Writer adds to done, so progress ends exactly at the total.
u64 totalSize(const Node& node) {
  u64 sum = node.IsDir() ? 0 : node.Size;
  for (const auto& c : node.Children) sum += totalSize(*c);
  return sum;
}

// Holds references to Build's arguments and locals, so it must not outlive that call.
struct Writer {
  ImageWriter& img;
  const geometry& geo;
  const ContentFunc& content;
  const ProgressFunc& progress;
  const VolumeLabel* label;  // the root's label entry, or null
  i64 done = 0;
  i64 total = 0;

  Result<void> folder(const Node& dir, const Node* parent, bool isRoot) {
    // The buffer starts zeroed, and the zeros after the last entry mark the end of the folder for
    // a reader.
    std::vector<u8> buf(size_t{dir.count} * kClusterBytes);
    detail::encodeDir(buf, dir, parent, isRoot, isRoot ? label : nullptr);
    if (auto r = img.WriteAt(buf, geo.clusterOffset(dir.first)); !r) return r;
    for (const auto& c : dir.Children) {
      if (c->IsDir()) {
        if (auto r = folder(*c, &dir, false); !r) return r;
        continue;
      }
      // With no cluster there is no place to write, and the content function is not asked either.
      if (c->Size == 0) continue;
      std::vector<u8> fetched;
      const std::vector<u8>* bytes = nullptr;
      // Bytes held by the node win; the content function is asked only for files without them.
      if (c->data) {
        bytes = &*c->data;
      } else if (content) {
        auto got = content(*c);
        if (!got) return Fail(Wrap(c->Name, got.error()));
        fetched = std::move(*got);
        bytes = &fetched;
      } else {
        return Failf("{}: no content for the file", c->Name);
      }
      // Clusters and the folder entry were already fixed from Size, so longer content could run
      // into the next object's clusters.
      if (bytes->size() != c->Size) {
        return Failf("{}: {} of content for a file of {}", c->Name, tarvo::CountOf(bytes->size(), "byte"), c->Size);
      }
      if (auto r = img.WriteAt(*bytes, geo.clusterOffset(c->first)); !r) return r;
      done += static_cast<i64>(bytes->size());
      if (progress) progress(done, total);
    }
    return {};
  }
};

// The 11 time bytes are split: creation and access go to offset 13, the last write to 22. The
// cluster number is split too, high half at 20 and low half at 26.
void encodeEntry(u8* e, const Node& n) {
  std::copy(n.Short.begin(), n.Short.end(), e);
  e[11] = n.Attr;
  e[12] = n.NTRes;
  std::copy_n(n.Times.begin(), 7, e + 13);
  put16(e + 20, n.first >> 16);
  std::copy_n(n.Times.begin() + 7, 4, e + 22);
  put16(e + 26, n.first & 0xFFFF);
  // A folder's size field is left as the zero already in the buffer.
  if (!n.IsDir()) put32(e + 28, n.Size);
}

}  // namespace

namespace detail {

Result<geometry> buildGeometry(i64 start, u32 sectors) {
  geometry g;
  g.start = start;
  g.sectors = sectors;
  g.perCluster = 8;
  g.reserved = 32;
  g.fats = 2;
  g.rootCluster = 2;
  g.fsInfo = 1;
  g.backupBoot = 6;
  if (sectors <= 32) return Failf("the partition is too small");
  i64 clusters = 0;
  // Tries growing FAT sizes until one covers the clusters left over. Each step takes two sectors
  // from the data area, so the loop ends either with a fit or with no room.
  for (u32 fs = 1;; ++fs) {
    const i64 rest = i64{sectors} - 32 - 2 * i64{fs};
    if (rest <= 0) return Failf("the partition is too small");
    clusters = rest / 8;
    // Two entries more than there are clusters, because cluster numbers start at 2. At four bytes
    // each, 65525 clusters need 262108 bytes, which 512 sectors hold and 511 do not.
    if ((clusters + 2) * 4 > i64{fs} * kSectorBytes) continue;
    g.fatSectors = fs;
    break;
  }
  if (clusters < kMinClusters) return Failf("the partition gives {} clusters; FAT32 needs {}", clusters, kMinClusters);
  g.clusterCount = static_cast<u32>(clusters);
  return g;
}

// Fields not set here stay zero. For the 16-bit sector count and FAT size this matters: zero sends
// a reader to the 32-bit fields at 32 and 36.
std::array<u8, kSectorBytes> bootSector(const geometry& g, const VolumeLabel& label) {
  std::array<u8, kSectorBytes> b{};
  b[0] = 0xEB;
  b[1] = 0x58;
  b[2] = 0x90;
  std::string_view("TARVO   ").copy(reinterpret_cast<char*>(&b[3]), 8);
  put16(&b[11], kSectorBytes);
  b[13] = static_cast<u8>(g.perCluster);
  put16(&b[14], g.reserved);
  b[16] = static_cast<u8>(g.fats);
  b[21] = 0xF8;
  put16(&b[24], 63);
  put16(&b[26], 255);
  // The sectors before the partition, so it has to match the start given in the partition table.
  put32(&b[28], static_cast<u32>(g.start));
  put32(&b[32], g.sectors);
  put32(&b[36], g.fatSectors);
  put32(&b[44], g.rootCluster);
  put16(&b[48], g.fsInfo);
  put16(&b[50], g.backupBoot);
  b[64] = 0x80;
  b[66] = 0x29;
  std::string_view("XVOK").copy(reinterpret_cast<char*>(&b[67]), 4);
  std::copy(label.begin(), label.end(), &b[71]);
  std::string_view("FAT32   ").copy(reinterpret_cast<char*>(&b[82]), 8);
  b[510] = 0x55;
  b[511] = 0xAA;
  return b;
}

std::array<u8, kSectorBytes> fsInfoSector(u32 freeClusters, u32 nextFree) {
  std::array<u8, kSectorBytes> b{};
  put32(&b[0], 0x41615252);
  put32(&b[484], 0x61417272);
  put32(&b[488], freeClusters);
  put32(&b[492], nextFree);
  b[510] = 0x55;
  b[511] = 0xAA;
  return b;
}

// Makes the space-padded 8.3 candidate. "archive.tar.gz" splits at the last dot, loses the other
// one and is cut to ARCHIVET with GZ, so it is not exact.
ShortName makeShort(std::string_view name) {
  const size_t dot = name.rfind('.');
  std::string_view base = name, ext;
  // A dot in front does not begin an extension: ".profile" is all base and becomes PROFILE,
  // inexact because the dot was dropped.
  if (dot != std::string_view::npos && dot != 0) {
    base = name.substr(0, dot);
    ext = name.substr(dot + 1);
  }
  std::string b, e;
  const bool exactBase = shortPart(base, b);
  const bool exactExt = shortPart(ext, e);
  ShortName s;
  // Judged before the cut to 8 and 3 below, since afterwards an overlong name would look like a
  // fitting one.
  s.exact = exactBase && exactExt && !b.empty() && b.size() <= 8 && e.size() <= 3;
  // A base of only dots or spaces filters down to nothing, and a short name must not begin with
  // padding.
  if (b.empty()) b = "_";
  b.resize(std::min<size_t>(b.size(), 8));
  e.resize(std::min<size_t>(e.size(), 3));
  s.name.fill(' ');
  std::copy(b.begin(), b.end(), s.name.begin());
  std::copy(e.begin(), e.end(), s.name.begin() + 8);
  return s;
}

// Fills in the missing short names of the whole tree, unique within each folder. Names that are
// already set stay, together with their hasLong.
Result<void> assignShortNames(Node& folder) {
  std::set<std::array<u8, 11>> taken;
  // Existing names are collected before any is made, so a new one cannot take the name of a child
  // further down the list.
  for (const auto& c : folder.Children) {
    if (!allZero(c->Short)) taken.insert(c->Short);
  }
  for (auto& c : folder.Children) {
    if (toUTF16(c->Name).size() > kMaxNameUnits)
      return Failf("{}: a name on a card is at most 255 characters", c->Name);
    if (allZero(c->Short)) {
      const ShortName cand = makeShort(c->Name);
      std::array<u8, 11> chosen = cand.name;
      bool tailed = false;
      if (!cand.exact || taken.contains(cand.name)) {
        std::string base(cand.name.begin(), cand.name.begin() + 8);
        while (!base.empty() && base.back() == ' ') base.pop_back();
        bool found = false;
        // Tries ~1, ~2 and so on, shortening the base to keep within 8: LONGFILE becomes LONGFI~1
        // and, at ten, LONGF~10. Only the first 8 bytes change, so the extension stays.
        for (int n = 1; n <= 999999 && !found; ++n) {
          const std::string tail = "~" + std::to_string(n);
          std::string s = base.substr(0, std::min(base.size(), 8 - tail.size())) + tail;
          s.resize(8, ' ');
          std::copy(s.begin(), s.end(), chosen.begin());
          found = !taken.contains(chosen);
        }
        if (!found) return Failf("no short name left for {}", c->Name);
        tailed = true;
      }
      // A long name is left out only if the short one, displayed with no case flags, equals the
      // name exactly. Any difference, even in case, needs the long entries.
      c->hasLong = !(cand.exact && !tailed && shortDisplay(0, chosen) == c->Name);
      c->Short = chosen;
      taken.insert(chosen);
    }
    if (c->IsDir()) {
      if (auto r = assignShortNames(*c); !r) return r;
    }
  }
  return {};
}

u32 longSlots(const Node& node) {
  if (!node.hasLong) return 0;
  // 13 units fit one entry without a terminator; 14 need two.
  return static_cast<u32>(ceilDiv(toUTF16(node.Name).size(), 13));
}

// Must count exactly what encodeDir writes, because the folder's buffer is sized from it: the
// label in a labelled root, or the two dot entries elsewhere, then each child with its long
// entries.
u32 dirEntryCount(const Node& folder, bool isRoot, bool labelled) {
  u32 n = isRoot ? (labelled ? 1 : 0) : 2;
  for (const auto& c : folder.Children) n += longSlots(*c) + 1;
  return n;
}

void encodeDir(std::span<u8> buf, const Node& folder, const Node* parent, bool isRoot, const VolumeLabel* label) {
  u8* e = buf.data();
  if (isRoot && label != nullptr) {
    // The label entry: the label as its name, attribute 0x08, no cluster.
    Node l;
    l.Short = *label;
    l.Attr = 0x08;
    l.Times = folder.Times;
    encodeEntry(e, l);
    e += 32;
  }
  if (!isRoot) {
    for (int dots = 1; dots <= 2; ++dots) {
      Node d;
      d.Short.fill(' ');
      std::fill_n(d.Short.begin(), dots, '.');
      d.Attr = 0x10;
      d.Times = folder.Times;
      // A parent that is the root is written as 0, not as its real cluster 2, which is the FAT
      // convention for the ".." entry.
      const u32 up = parent != nullptr && parent->first != 2 ? parent->first : 0;
      d.first = dots == 1 ? folder.first : up;
      encodeEntry(e, d);
      e += 32;
    }
  }
  for (const auto& c : folder.Children) {
    const u32 slots = longSlots(*c);
    if (slots > 0) {
      std::vector<u16> units = toUTF16(c->Name);
      // The terminator goes in only when there is room. A 5-unit name gets one zero and seven
      // 0xFFFF; one of exactly 13 gets neither.
      if (units.size() < size_t{slots} * 13) units.push_back(0);
      units.resize(size_t{slots} * 13, 0xFFFF);
      const u8 sum = shortChecksum(c->Short);
      // The last piece is stored first and flagged with 0x40. A 20-unit name writes 0x42 with
      // units 13 to 25, then 0x01 with units 0 to 12, directly before the short entry.
      for (u32 k = slots; k >= 1; --k) {
        e[0] = static_cast<u8>(k | (k == slots ? 0x40 : 0));
        e[11] = 0x0F;
        // Ties the long entries to their short name, so the short name must be final by now.
        e[13] = sum;
        for (size_t i = 0; i < kLongOffsets.size(); ++i) put16(e + kLongOffsets[i], units[(k - 1) * 13 + i]);
        e += 32;
      }
    }
    encodeEntry(e, *c);
    e += 32;
  }
}

std::array<u8, 11> fatTimes(const std::tm& local, long nanos) {
  std::array<u8, 11> t{};
  const int year = local.tm_year + 1900;
  // FAT dates start at 1980; anything earlier stays all zero, the mark for no time.
  if (year < 1980) return t;
  // Seconds are kept in steps of two. 22:00:05 on 14 December 2026 gives time 45058 and date
  // 23950, and the odd second becomes 100 hundredths in the first byte.
  const u32 time = static_cast<u32>(local.tm_hour * 2048 + local.tm_min * 32 + local.tm_sec / 2);
  const u32 date = static_cast<u32>((year - 1980) * 512 + (local.tm_mon + 1) * 32 + local.tm_mday);
  t[0] = static_cast<u8>(nanos / 10000000 + (local.tm_sec % 2 == 1 ? 100 : 0));
  put16(&t[1], time);
  put16(&t[3], date);
  put16(&t[5], date);
  put16(&t[7], time);
  put16(&t[9], date);
  return t;
}

std::array<u8, 11> fatTimes(std::chrono::system_clock::time_point tp) {
  using namespace std::chrono;
  // Rounding down, not toward zero, keeps the remaining nanoseconds from going negative for times
  // before 1970.
  const auto secs = floor<seconds>(tp);
  const std::time_t tt = system_clock::to_time_t(secs);
  std::tm local{};
  localtime_r(&tt, &local);
  return fatTimes(local, static_cast<long>(duration_cast<nanoseconds>(tp - secs).count()));
}

std::array<u8, 11> touchWrite(std::chrono::system_clock::time_point tp, std::array<u8, 11> times) {
  const auto t = fatTimes(tp);
  // A clock set before 1980 must not wipe a write time that is already there.
  if (allZero(t)) return times;
  // The last four bytes are the write time and date; creation and access stay as they were.
  std::copy(t.begin() + 7, t.end(), times.begin() + 7);
  return times;
}

}  // namespace detail

// Checks the sizes, names and space before the first write, so those refusals leave the image
// untouched. A failure later, such as missing content, leaves it partly written. The tree is
// changed as well: short names, clusters and perhaps the root's times.
Result<void> Build(ImageWriter& img, std::span<const u8> mbr, i64 start, u32 sectors, Node& root,
                   const ContentFunc& content, const ProgressFunc& progress, const VolumeLabel& givenLabel) {
  auto geo = detail::buildGeometry(start, sectors);
  if (!geo) return Fail(geo.error());
  if (mbr.size() != kSectorBytes) return Failf("the partition table must be one sector");
  if (auto r = detail::assignShortNames(root); !r) return r;
  const VolumeLabel label = detail::labelOrNone(givenLabel);
  const bool labelled = label != kNoLabel;
  // The root has no entry of its own; its times are the label entry's, and a
  // root read from a card has none.
  if (labelled && allZero(root.Times)) root.Times = detail::fatTimes(now());

  u64 next = 2;
  allocate(root, true, labelled, next);
  const u64 used = next - 2;
  // Also guards chainFAT, which indexes the table by cluster number without a check of its own.
  if (geo->clusterCount < used) return Failf("the files need {} clusters and the card has {}", used, geo->clusterCount);
  const u32 freeClusters = static_cast<u32>(geo->clusterCount - used);
  // On a full card there is no next free cluster to suggest, and 0xFFFFFFFF says so.
  const u32 nextFree = freeClusters == 0 ? 0xFFFFFFFF : static_cast<u32>(next);

  if (auto r = img.WriteAt(mbr, 0); !r) return r;
  const auto boot = detail::bootSector(*geo, label);
  const auto info = detail::fsInfoSector(freeClusters, nextFree);
  const std::array<u8, kSectorBytes> third = [] {
    std::array<u8, kSectorBytes> b{};
    b[510] = 0x55;
    b[511] = 0xAA;
    return b;
  }();
  // The three boot sectors go to sectors 0 to 2 of the partition and again to 6 to 8, where the
  // boot sector says its backup is.
  for (u32 at : {0u, geo->backupBoot}) {
    u64 off = (static_cast<u64>(start) + at) * kSectorBytes;
    for (const std::array<u8, kSectorBytes>* s : std::array{&boot, &info, &third}) {
      if (auto r = img.WriteAt(*s, off); !r) return r;
      off += kSectorBytes;
    }
  }

  std::vector<u8> fat(size_t{geo->fatSectors} * kSectorBytes);
  // Entries 0 and 1 belong to no cluster. The low byte of the first repeats the media byte 0xF8 of
  // the boot sector.
  put32(&fat[0], 0x0FFFFFF8);
  put32(&fat[4], 0x0FFFFFFF);
  chainFAT(root, fat);
  for (u32 copy = 0; copy < geo->fats; ++copy) {
    if (auto r = img.WriteAt(fat, geo->fatOffset(copy)); !r) return r;
  }

  Writer w{img, *geo, content, progress, labelled ? &label : nullptr};
  w.total = static_cast<i64>(totalSize(root));
  return w.folder(root, nullptr, true);
}

Node NewDir(std::string_view name) {
  Node n;
  n.Name = std::string(name);
  n.Attr = 0x10;
  n.Times = detail::fatTimes(now());
  return n;
}

// Returns the clock that was set before, so a caller can put it back; null brings back the system
// clock.
Clock SetClock(Clock clock) { return gClock.exchange(clock); }

// Copies the bytes into a new file and moves this folder's write time. The reference stays valid
// while more children are added, as each node is allocated on its own. A repeated name is not
// refused here.
Node& Node::Add(std::string_view name, std::span<const u8> bytes) {
  auto n = std::make_unique<Node>();
  n->Name = std::string(name);
  n->Attr = 0x20;
  n->data.emplace(bytes.begin(), bytes.end());
  n->Size = static_cast<u32>(bytes.size());
  const auto t = now();
  n->Times = detail::fatTimes(t);
  Times = detail::touchWrite(t, Times);
  return *Children.emplace_back(std::move(n));
}

Node& Node::AddDir(std::string_view name) {
  const auto t = now();
  Times = detail::touchWrite(t, Times);
  return *Children.emplace_back(std::make_unique<Node>(NewDir(name)));
}

// Replaces content and size together, as writing needs them to agree. Creation and access times
// stay, and the folder above is not touched.
void Node::SetData(std::span<const u8> bytes) {
  data.emplace(bytes.begin(), bytes.end());
  Size = static_cast<u32>(bytes.size());
  Times = detail::touchWrite(now(), Times);
}

}  // namespace nextcard
