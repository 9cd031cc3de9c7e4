// Changes to existing cards: every change reads the card's tree, changes it in
// memory and writes a whole new image beside the card, renamed over it at the
// end; files put into folders, files put at their paths, the system files
// copied from the standard card, and what an unfinished setup leaves behind.
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>

#include "pkg/nextcard/nextcard_internal.hpp"

namespace nextcard {

using tarvo::Error;
using tarvo::Fail;
using tarvo::Failf;
using tarvo::Wrap;

using detail::causeOf;

namespace {

// Callers recognise a stop by tarvo::ErrCancelled, so both stop checks in rewriteCard return this
// same error.
Error cancelled() { return Error(tarvo::ErrCancelled); }

// Copies the sectors in [from, to) of the old image into the new one, leaving
// sectors of zeros unwritten so that the new image stays sparse.
Result<void> copyOutside(ImageReader& from, ImageWriter& to, u64 first, u64 end) {
  // 64 KiB at a time. The test for zeros still goes sector by sector, so one used sector does not
  // cause the whole chunk to be written.
  constexpr u64 kChunk = 128 * kSectorBytes;
  std::vector<u8> buf(kChunk);
  for (u64 at = first; at < end; at += kChunk) {
    const size_t want = static_cast<size_t>(std::min(kChunk, end - at));
    auto got = from.ReadAt(std::span<u8>(buf.data(), want), at);
    if (!got) return Fail(got.error());
    size_t i = 0;
    while (i < *got) {
      const size_t n = std::min<size_t>(kSectorBytes, *got - i);
      bool zero = true;
      for (size_t k = 0; k < n && zero; ++k) zero = buf[i + k] == 0;
      if (!zero) {
        if (auto w = to.WriteAt(std::span<const u8>(buf.data() + i, n), at + i); !w) return w;
      }
      i += n;
    }
    // A short read means the old image has ended, and there is nothing more to copy.
    if (*got < want) break;
  }
  return {};
}

// The slash is among the refused characters, so a path has to be split into folder and name before
// it gets here.
bool badName(std::string_view name) {
  return name.empty() || name.find_first_of("/\\:*?\"<>|") != std::string_view::npos;
}

// The result points into the caller's string, which must outlive it.
std::string_view trimSlashes(std::string_view s) {
  while (!s.empty() && s.front() == '/') s.remove_prefix(1);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

}  // namespace

// Walks down from root one part at a time and adds the folders that are missing. An empty path
// gives root itself, and doubled slashes are skipped: "/machines//next/" leads to machines, then
// next. When a file is in the way, folders added before it stay in the tree, so the caller has to
// drop the tree on an error, as rewriteCard does.
Result<Node*> detail::folderOf(Node& root, std::string_view path) {
  Node* at = &root;
  path = trimSlashes(path);
  while (!path.empty()) {
    const size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    if (part.empty()) continue;
    Node* found = at->Find(part);
    if (!found) {
      at = &at->AddDir(part);
    } else if (found->IsDir()) {
      at = found;
    } else {
      return Failf("the card has a file called {} where the folder would go", part);
    }
  }
  return at;
}

// A file already there keeps its node, and with it the spelling of its name on the card. Only its
// data is replaced.
Result<void> detail::putFile(Node& folder, std::string_view name, std::span<const u8> bytes) {
  if (badName(name)) return Failf("not a name a file on the card can have: {}", name);
  Node* found = folder.Find(name);
  if (found && found->IsDir()) return Failf("the card has a folder called {} where the file would go", name);
  if (found)
    found->SetData(bytes);
  else
    folder.Add(name, bytes);
  return {};
}

// Compares device and inode instead of paths, so a symbolic or hard link to the same image is
// recognised. Both files must exist.
Result<bool> detail::sameFile(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  if (::stat(a.c_str(), &sa) != 0) return Failf("stat {}: {}", a, causeOf(errno));
  if (::stat(b.c_str(), &sb) != 0) return Failf("stat {}: {}", b, causeOf(errno));
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

Result<void> rewriteCard(std::stop_token ctx, const std::string& card, const ProgressFunc& progress,
                         const std::function<Result<void>(Node& root)>& change) {
  auto img = OpenImage(card);
  if (!img) return Fail(img.error());
  auto part = detail::partition(**img);
  if (!part) return Fail(part.error());
  auto vol = Open(**img);
  if (!vol) return Fail(vol.error());
  // The change is made in memory before the new image is created, so a refused change leaves
  // neither a new file nor a touched card.
  if (auto r = change(vol->Root); !r) return r;
  // Build hands out short names where none is set. Clearing the old ones makes it number the tails
  // afresh in folder order.
  detail::clearShortNames(vol->Root);

  // The new image is in the card's own folder because rename cannot move a file from one file
  // system to another.
  const std::string partPath = card + ".part";
  const u64 size = (*img)->Size();
  auto out = CreateImage(partPath, size);
  Result<void> result;
  if (!out) {
    result = Fail(out.error());
  } else {
    // What lies outside the partition (gaps, other partitions) stays as it was.
    const u64 pStart = static_cast<u64>(part->start) * kSectorBytes;
    // The widening to u64 matters: from 8388608 sectors on, the byte count no longer fits in 32
    // bits.
    const u64 pEnd = pStart + u64{part->sectors} * kSectorBytes;
    // Copying starts at the second sector, since Build gets the partition table in part->mbr and
    // writes the first one. The end is held to the image size in case the partition claims to
    // start beyond it.
    result = copyOutside(**img, **out, kSectorBytes, std::min(pStart, size));
    if (result && pEnd < size) result = copyOutside(**img, **out, pEnd, size);
    const Volume& old = *vol;
    if (result) {
      // Files the change did not touch have no new data, so Build fetches them from the old image
      // through the callback. The old image must therefore stay open until Build returns. The
      // callback also lets a stop take effect between files.
      result = Build(
          **out, part->mbr, part->start, part->sectors, vol->Root,
          [&](const Node& n) -> Result<std::vector<u8>> {
            if (ctx.stop_requested()) return Fail(cancelled());
            return old.ReadFile(n);
          },
          progress, old.Label);  // the card keeps its own label, or none
    }
    // The image is closed after a failure too, but an error from closing counts only if nothing
    // failed earlier, so the first cause is the one reported.
    auto closed = (*out)->Close();
    if (result && !closed) result = closed;
    // This is the last chance to stop. A request that comes later no longer keeps the new image
    // from replacing the card.
    if (result && ctx.stop_requested()) result = Fail(cancelled());
  }
  std::error_code ec;
  if (!result) {
    // The file is removed only if it was created here.
    if (out) std::filesystem::remove(partPath, ec);
    return result;
  }
  img->reset();
  if (::rename(partPath.c_str(), card.c_str()) != 0) return Failf("rename {} {}: {}", partPath, card, causeOf(errno));
  return {};
}

// The files go in with a single rewrite, so if one is refused none is added. Of two files with the
// same name the later one wins. The folder is made even when the list is empty.
Result<void> AddFiles(std::stop_token ctx, const std::string& card, std::string_view folder,
                      std::span<const File> files) {
  return rewriteCard(ctx, card, nullptr, [&](Node& root) -> Result<void> {
    auto dir = detail::folderOf(root, folder);
    if (!dir) return Fail(dir.error());
    for (const File& f : files)
      if (auto r = detail::putFile(**dir, f.Name, f.Data); !r) return r;
    return {};
  });
}

// Each name is split at its last slash: "/machines/next/config.ini" goes to the folder
// machines/next as config.ini, and "top.txt" goes to the root. Later files find the folders that
// earlier ones added, because they share one tree.
Result<void> AddTree(std::stop_token ctx, const std::string& card, std::span<const File> files,
                     const ProgressFunc& progress) {
  return rewriteCard(ctx, card, progress, [&](Node& root) -> Result<void> {
    for (const File& f : files) {
      const std::string_view name = trimSlashes(f.Name);
      const size_t slash = name.rfind('/');
      const std::string_view dirPath = slash == std::string_view::npos ? std::string_view{} : name.substr(0, slash);
      const std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
      auto dir = detail::folderOf(root, dirPath);
      if (!dir) return Fail(dir.error());
      if (auto r = detail::putFile(**dir, base, f.Data); !r) return r;
    }
    return {};
  });
}

// Everything needed from the standard card is checked and read into memory before the target is
// opened, so a fault in the standard card leaves the target alone. Returns the number of bytes in
// the system files copied.
Result<i64> MakeBootable(std::stop_token ctx, const std::string& standard, const std::string& target,
                         const ProgressFunc& progress) {
  auto same = detail::sameFile(standard, target);
  if (!same) return Fail(same.error());
  if (*same) return Failf("that is the card the files would be copied from");
  auto img = OpenImage(standard);
  if (!img) return Fail(img.error());
  auto vol = Open(**img);
  if (!vol)
    return Fail(
        Wrap(fmt::format("the card to copy the system from, {}, is not usable: the card", standard), vol.error()));
  if (vol->ClusterCount() < kMinClusters)
    return Failf(
        "the card to copy the system from, {}, is not usable: the card has {} clusters; the firmware wants at "
        "least {}",
        standard, vol->ClusterCount(), kMinClusters);
  // The firmware is looked at separately because an empty one must be refused too. The loop below
  // only asks that each file exists.
  const Node* fw = vol->Root.Find("TBBLUE.FW");
  if (!fw || fw->IsDir() || fw->Size == 0)
    return Failf("the card to copy the system from, {}, is not usable: the card has no TBBLUE.FW, the firmware",
                 standard);
  std::vector<File> list;
  i64 bytes = 0;
  for (std::string_view path : SystemFiles) {
    const Node* n = vol->Root.Find(path);
    if (!n || n->IsDir()) return Failf("the card to copy the system from has no {}", path);
    auto data = vol->ReadFile(*n);
    if (!data) return Fail(Wrap(std::string(path), data.error()));
    bytes += static_cast<i64>(data->size());
    list.push_back(File{std::string(path), std::move(*data)});
  }
  if (auto r = AddTree(ctx, target, list, progress); !r) return Fail(r.error());
  // AddTree has put a new file in the target's place, so the check opens it again by name. From
  // here on an error no longer means an unchanged card, and the messages say so.
  auto t = OpenImage(target);
  if (!t) return Fail(Wrap("the files were copied, but the card is still not one a Next boots from", t.error()));
  if (auto ok = VerifyCard(**t); !ok)
    return Fail(Wrap("the files were copied, but the card is still not one a Next boots from", ok.error()));
  return bytes;
}

// Only the exact names in kLeftoverNames are looked for. A folder with such a name, or one that
// stat cannot read, is passed over without an error.
std::vector<Leftover> Leftovers(const std::string& folder) {
  std::vector<Leftover> out;
  for (std::string_view name : kLeftoverNames) {
    const std::string path = (std::filesystem::path(folder) / name).string();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    out.push_back({path, static_cast<i64>(st.st_size)});
  }
  return out;
}

Result<std::vector<Leftover>> Cleanup(const std::string& folder, std::vector<Leftover>* removed) {
  std::vector<Leftover> done;
  for (const Leftover& l : Leftovers(folder)) {
    if (::remove(l.Path.c_str()) != 0) {
      // errno is saved first, because copying the list may allocate and change it. On failure
      // removed receives the files already deleted, and the rest stay where they are.
      const int err = errno;
      if (removed) *removed = done;
      return Failf("remove {}: {}", l.Path, causeOf(err));
    }
    done.push_back(l);
  }
  if (removed) *removed = done;
  return done;
}

// Goes through the whole tree, with n itself included.
void detail::clearShortNames(Node& n) {
  n.Short.fill(0);
  n.NTRes = 0;
  for (auto& c : n.Children) clearShortNames(*c);
}

}  // namespace nextcard
