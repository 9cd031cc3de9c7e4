// Reading a card: the partition table, the boot sector, the FAT and the whole
// folder tree at Open; file contents on demand.
//
// Every number the image gives is checked before it sizes a buffer: the FAT's
// used part must fit its copy and the image, a chain never holds more clusters
// than the image can, and a folder is read at most once, so a hostile card ends
// in an error instead of a huge allocation or an endless walk.
#include <algorithm>
#include <unordered_set>

#include <utf8proc.h>

#include "pkg/nextcard/nextcard_internal.hpp"

namespace nextcard {

using tarvo::Error;
using tarvo::Fail;
using tarvo::Failf;
using tarvo::Wrap;

namespace {

constexpr int kMaxDepth = 64;
constexpr u32 kEndMark = 0x0FFFFFF8;
constexpr std::string_view kLoop = "a cluster chain leaves the volume or loops";

u16 le16(const u8* p) { return static_cast<u16>(p[0] | p[1] << 8); }
u32 le32(const u8* p) { return u32{p[0]} | u32{p[1]} << 8 | u32{p[2]} << 16 | u32{p[3]} << 24; }

// Where a long-name entry keeps its 13 code units.
constexpr std::array<int, 13> kLongCharOffsets = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

// A long name being gathered from its entries, last part first.
struct LongRun {
  bool active = false;
  std::vector<u16> units;
  u32 expect = 0;
  u8 sum = 0;
};

Result<void> readDir(const Volume& v, Node& folder, int depth, std::unordered_set<u32>& seen,
                     VolumeLabel* label = nullptr);

Node entryNode(const u8* e) {
  Node n;
  std::copy_n(e, 11, n.Short.begin());
  n.Attr = e[11];
  n.NTRes = e[12];
  std::copy_n(e + 13, 7, n.Times.begin());
  std::copy_n(e + 22, 4, n.Times.begin() + 7);
  n.src = u32{le16(e + 20)} << 16 | le16(e + 26);
  n.Size = le32(e + 28);
  return n;
}

// With label (the root), the first label entry's name is stored there.
Result<void> readDir(const Volume& v, Node& folder, int depth, std::unordered_set<u32>& seen, VolumeLabel* label) {
  if (depth > kMaxDepth) return Failf("the folders are nested too deeply");
  // Entries of many folders may name one cluster; reading it again would
  // multiply the walk at every level.
  if (folder.src >= 2 && !seen.insert(folder.src).second) return Fail(Error(std::string(kLoop)));
  auto buf = detail::readChain(v, folder.src);
  if (!buf) return Fail(buf.error());

  LongRun run;
  for (size_t off = 0; off + 32 <= buf->size(); off += 32) {
    const u8* e = buf->data() + off;
    if (e[0] == 0x00) break;
    if (e[0] == 0xE5) {
      run.active = false;
      continue;
    }
    const u8 attr = e[11];
    if ((attr & 0x3F) == 0x0F) {
      const u32 n = e[0] & 0x1F;
      if (e[0] & 0x40) {
        run.active = true;
        run.units.assign(n * 13, 0);
        run.expect = n;
        run.sum = e[13];
      }
      if (run.active && n == run.expect && n != 0 && e[13] == run.sum) {
        for (size_t i = 0; i < kLongCharOffsets.size(); ++i)
          run.units[(n - 1) * 13 + i] = le16(e + kLongCharOffsets[i]);
        --run.expect;
      } else {
        run.active = false;
      }
      continue;
    }
    if (attr & 0x08) {  // the volume label
      run.active = false;
      if (label != nullptr) {
        *label = detail::labelOrNone(std::span<const u8, 11>(e, 11));
        label = nullptr;
      }
      continue;
    }
    auto node = std::make_unique<Node>(entryNode(e));
    if (run.active && run.expect == 0 && run.sum == detail::shortChecksum(node->Short)) {
      auto end = std::find(run.units.begin(), run.units.end(), u16{0});
      node->Name = detail::fromUTF16(std::span<const u16>(run.units.begin(), end));
      node->hasLong = true;
    } else {
      node->Name = detail::shortDisplay(node->NTRes, node->Short);
    }
    run.active = false;
    if (node->Name == "." || node->Name == "..") continue;
    Node& child = *folder.Children.emplace_back(std::move(node));
    if (child.IsDir()) {
      if (auto r = readDir(v, child, depth + 1, seen); !r) return r;
    }
  }
  return {};
}

void walk(const std::string& path, const Node& node, const std::function<void(const std::string&, const Node&)>& fn) {
  fn(path, node);
  for (const auto& c : node.Children) walk(path + "/" + c->Name, *c, fn);
}

const Node* findIn(const Node& node, std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  const Node* at = &node;
  while (!path.empty()) {
    const size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    if (part.empty()) continue;
    const Node* next = nullptr;
    for (const auto& c : at->Children) {
      if (detail::equalFold(c->Name, part) || detail::equalFold(detail::shortDisplay(0, c->Short), part)) {
        next = c.get();
        break;
      }
    }
    if (next == nullptr) return nullptr;
    at = next;
  }
  return at;
}

bool fileAt(const geometry& g, const std::string& path, const Node& node, u64 offset, std::string& out) {
  if (!node.IsDir() && node.src >= 2 && node.Size != 0 && g.clusterOffset(node.src) == offset) {
    out = path;
    return true;
  }
  for (const auto& c : node.Children) {
    if (fileAt(g, path + "/" + c->Name, *c, offset, out)) return true;
  }
  return false;
}

// The next code point of UTF-8 text; an invalid byte gives -1 and length 1.
std::pair<i32, size_t> nextRune(std::string_view s) {
  utf8proc_int32_t cp = 0;
  const auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data()),
                                  static_cast<utf8proc_ssize_t>(s.size()), &cp);
  if (n <= 0) return {-1, 1};
  return {cp, static_cast<size_t>(n)};
}

void appendUTF8(std::string& out, i32 cp) {
  utf8proc_uint8_t b[4];
  const auto n = utf8proc_encode_char(cp, b);
  out.append(reinterpret_cast<const char*>(b), static_cast<size_t>(n));
}

}  // namespace

namespace detail {

Result<PartitionInfo> partition(ImageReader& img) {
  PartitionInfo p;
  if (auto r = img.ReadAt(p.mbr, 0); !r) return Fail(Wrap("reading the partition table", r.error()));
  if (p.mbr[510] != 0x55 || p.mbr[511] != 0xAA) return Failf("the image has no partition table");
  const u8 type = p.mbr[450];
  if (type != 0x0B && type != 0x0C) return Failf("the first partition has type 0x{:02X}, not FAT32", type);
  p.start = le32(&p.mbr[454]);
  p.sectors = le32(&p.mbr[458]);
  if (p.start == 0 || p.sectors == 0) return Failf("the first partition is empty");
  return p;
}

VolumeLabel labelOrNone(std::span<const u8, 11> bytes) {
  if (std::all_of(bytes.begin(), bytes.end(), [](u8 b) { return b == ' ' || b == 0; })) return kNoLabel;
  VolumeLabel l;
  std::copy(bytes.begin(), bytes.end(), l.begin());
  return l;
}

Result<geometry> readGeometry(ImageReader& img, i64 start, VolumeLabel* label) {
  std::array<u8, kSectorBytes> b{};
  if (auto r = img.ReadAt(b, static_cast<u64>(start) * kSectorBytes); !r) {
    return Fail(Wrap("reading the boot sector", r.error()));
  }
  if (b[510] != 0x55 || b[511] != 0xAA) return Failf("the partition has no boot sector");
  if (le16(&b[11]) != kSectorBytes) return Failf("the volume does not have 512-byte sectors");
  geometry g;
  g.start = start;
  g.perCluster = b[13];
  g.reserved = le16(&b[14]);
  g.fats = b[16];
  // A volume of fewer than 65,536 sectors may keep its size in the 16-bit
  // field at 19, with 0 in the 32-bit one (mkfs.fat does so under 32 MB).
  const u16 smallSectors = le16(&b[19]);
  g.sectors = smallSectors != 0 ? smallSectors : le32(&b[32]);
  g.fatSectors = le32(&b[36]);
  g.rootCluster = le32(&b[44]);
  g.fsInfo = le16(&b[48]);
  g.backupBoot = le16(&b[50]);
  if (g.perCluster == 0 || g.fats == 0 || g.fatSectors == 0 || g.reserved == 0) {
    return Failf("the boot sector does not describe a FAT32 volume");
  }
  if (le16(&b[17]) != 0 || le16(&b[22]) != 0) return Failf("the volume is FAT12 or FAT16, not FAT32");
  const i64 data = i64{g.sectors} - g.reserved - i64{g.fatSectors} * g.fats;
  if (data <= 0) return Failf("the boot sector leaves no room for data");
  g.clusterCount = static_cast<u32>(data / g.perCluster);
  // By the FAT layout's rule the cluster count decides the type, and a volume
  // that small never has enough clusters to be FAT32.
  if (smallSectors != 0 && g.clusterCount < kMinClusters)
    return Failf("the volume has {} clusters, too few for FAT32 (it needs at least {})", g.clusterCount, kMinClusters);
  // Only an extended boot signature says bytes 71-81 hold a label.
  if (label != nullptr) *label = b[66] == 0x29 ? labelOrNone(std::span<const u8, 11>(&b[71], 11)) : kNoLabel;
  return g;
}

Result<std::vector<u32>> chain(const Volume& v, u32 first) {
  // A sound chain holds no cluster twice and lies inside the image, so it
  // never has more clusters than the FAT has entries or the image can hold.
  const u64 fitting = v.img->Size() / v.geo.clusterBytes();
  const u64 limit = std::min<u64>(v.fat.size(), fitting);
  std::vector<u32> list;
  u32 c = first;
  while (c >= 2 && c < kEndMark) {
    if (c >= v.fat.size() || list.size() >= limit) return Fail(Error(std::string(kLoop)));
    list.push_back(c);
    c = v.fat[c];
  }
  return list;
}

Result<std::vector<u8>> readChain(const Volume& v, u32 first) {
  auto clusters = chain(v, first);
  if (!clusters) return Fail(clusters.error());
  const u64 cb = v.geo.clusterBytes();
  std::vector<u8> buf(clusters->size() * cb);
  for (size_t i = 0; i < clusters->size(); ++i) {
    const u32 c = (*clusters)[i];
    auto r = v.img->ReadAt(std::span<u8>(buf.data() + i * cb, cb), v.geo.clusterOffset(c));
    if (!r) return Fail(Wrap(fmt::format("reading cluster {}", c), r.error()));
  }
  return buf;
}

std::string shortDisplay(u8 ntres, std::span<const u8, 11> name) {
  auto trimmed = [](std::span<const u8> part, bool lower) {
    std::string s(part.begin(), part.end());
    while (!s.empty() && s.back() == ' ') s.pop_back();
    if (lower) {
      for (char& ch : s) {
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
      }
    }
    return s;
  };
  std::string base = trimmed(name.first(8), (ntres & 0x08) != 0);
  if (!base.empty() && static_cast<u8>(base[0]) == 0x05) base[0] = static_cast<char>(0xE5);
  const std::string ext = trimmed(name.last(3), (ntres & 0x10) != 0);
  return ext.empty() ? base : base + "." + ext;
}

u8 shortChecksum(std::span<const u8, 11> name) {
  u8 sum = 0;
  for (u8 b : name) sum = static_cast<u8>(((sum & 1) << 7 | sum >> 1) + b);
  return sum;
}

std::string fromUTF16(std::span<const u16> units) {
  std::string out;
  for (size_t i = 0; i < units.size(); ++i) {
    const u16 u = units[i];
    i32 cp = u;
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
      cp = 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (u >= 0xD800 && u < 0xE000) {
      cp = 0xFFFD;
    }
    appendUTF8(out, cp);
  }
  return out;
}

std::vector<u16> toUTF16(std::string_view text) {
  std::vector<u16> out;
  while (!text.empty()) {
    auto [cp, n] = nextRune(text);
    text.remove_prefix(n);
    if (cp < 0) cp = 0xFFFD;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<u16>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<u16>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<u16>(cp));
    }
  }
  return out;
}

bool equalFold(std::string_view a, std::string_view b) {
  while (!a.empty() && !b.empty()) {
    auto [ra, na] = nextRune(a);
    auto [rb, nb] = nextRune(b);
    if (ra < 0 || rb < 0) {  // bytes that are no UTF-8 must match exactly
      if (ra != rb || a[0] != b[0]) return false;
    } else if (ra != rb && utf8proc_tolower(ra) != utf8proc_tolower(rb) &&
               utf8proc_toupper(ra) != utf8proc_toupper(rb)) {
      return false;
    }
    a.remove_prefix(na);
    b.remove_prefix(nb);
  }
  return a.empty() && b.empty();
}

}  // namespace detail

Result<Volume> Open(ImageReader& img) {
  auto part = detail::partition(img);
  if (!part) return Fail(part.error());
  VolumeLabel bootLabel = kNoLabel;
  auto geo = detail::readGeometry(img, part->start, &bootLabel);
  if (!geo) return Fail(geo.error());

  Volume v;
  v.img = &img;
  v.geo = *geo;
  // The FAT's used part must fit one copy and the image before it sizes a buffer.
  const u64 fatBytes = (u64{v.geo.clusterCount} + 2) * 4;
  if (fatBytes > u64{v.geo.fatSectors} * kSectorBytes || v.geo.fatOffset(0) + fatBytes > img.Size()) {
    return Failf("the boot sector does not describe a FAT32 volume");
  }
  std::vector<u8> raw(fatBytes);
  if (auto r = img.ReadAt(raw, v.geo.fatOffset(0)); !r) return Fail(Wrap("reading the FAT", r.error()));
  v.fat.resize(v.geo.clusterCount + size_t{2});
  for (size_t i = 0; i < v.fat.size(); ++i) v.fat[i] = le32(&raw[i * 4]) & 0x0FFFFFFF;

  v.Root.Attr = 0x10;
  v.Root.src = v.geo.rootCluster;
  std::unordered_set<u32> seen;
  // Where the root's label entry and the boot sector disagree, the entry is
  // the label systems show.
  v.Label = kNoLabel;
  if (auto r = readDir(v, v.Root, 0, seen, &v.Label); !r) return Fail(r.error());
  if (v.Label == kNoLabel) v.Label = bootLabel;
  return v;
}

Result<std::vector<u8>> Volume::ReadFile(const Node& node) const {
  if (node.data) return *node.data;
  if (node.Size == 0) return std::vector<u8>{};
  auto buf = detail::readChain(*this, node.src);
  if (!buf) return Fail(buf.error());
  if (buf->size() < node.Size) return Failf("{}: the chain is shorter than the file's length", node.Name);
  buf->resize(node.Size);
  return buf;
}

std::optional<std::string> Volume::FileAt(u64 offset) const {
  std::string path;
  if (fileAt(geo, "", Root, offset, path)) return path;
  return std::nullopt;
}

Node* Node::Find(std::string_view path) { return const_cast<Node*>(findIn(*this, path)); }
const Node* Node::Find(std::string_view path) const { return findIn(*this, path); }

void Node::Walk(const std::function<void(const std::string&, const Node&)>& fn) const { walk("", *this, fn); }

}  // namespace nextcard
