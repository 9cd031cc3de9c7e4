/*
 * Unpack tells the format from an archive's first bytes, makes the target folder and starts a
 * tar.gz or a zip loop; both walk libarchive's headers and give entries to oneEntry. There
 * entryPath turns the archive's name into a place in the folder, and regular files and hard links
 * are written at once through writeFile. Symbolic links are queued in a linker, whose finish has
 * to run after the last entry, as a link may name a later file. entryPath looks at names alone, so
 * noLinksAbove checks the disk before each write. The first error ends the unpacking and leaves
 * what was already written.
 */
#include "pkg/fetch/unpack.hpp"

#include <array>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/file.hpp"
#include "base/path.hpp"
#include "base/quote.hpp"

namespace fetch {
namespace {

using tarvo::Fail;
using tarvo::Failf;

constexpr mode_t kFolderPerm = 0755;

// err is a parameter, not read from errno here, so a caller can save it before a call that may
// change errno, as copyInside does around close.
tarvo::Error sysError(const std::string& op, const std::string& path, int err) {
  return tarvo::Errorf("{} {}: {}", op, path, tarvo::ErrnoText(err));
}

// Drops setuid, setgid, sticky and the write bits of group and others, and makes sure the owner
// can read and write: 04777 becomes 0755, 0444 becomes 0644.
mode_t filePerm(mode_t m) { return (m & 0755) | 0600; }

std::string baseName(const std::string& p) { return std::filesystem::path(p).filename().string(); }
// A bare name such as "a" has an empty parent; "." in its place stays usable as a path and gives
// makeFolders a point to stop at.
std::string dirOf(const std::string& p) {
  const auto d = std::filesystem::path(p).parent_path().string();
  return d.empty() ? "." : d;
}

// Makes path and its missing parents with 0755, whatever the umask says.
tarvo::Result<void> makeFolders(const std::string& path) {
  struct stat st {};
  // stat follows links, so a link to a folder passes as a folder here; callers run noLinksAbove on
  // the parents first. A folder that exists keeps its mode.
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return Fail(sysError("mkdir", path, ENOTDIR));
  }
  const std::string parent = dirOf(path);
  // The root is its own parent and a relative path ends at ".", so the recursion ends at either.
  if (parent != path && parent != "." && parent != "/") {
    if (auto r = makeFolders(parent); !r) return r;
  }
  // EEXIST passes because the folder may have appeared since the stat. The umask cuts mkdir's
  // mode, hence the chmod: under umask 077 the folder would otherwise get 0700.
  if (::mkdir(path.c_str(), kFolderPerm) != 0 && errno != EEXIST) return Fail(sysError("mkdir", path, errno));
  (void)::chmod(path.c_str(), kFolderPerm);
  return {};
}

std::string slashes(std::string s) {
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

tarvo::Error damaged(archive* a) {
  // libarchive returns null when no message is set.
  const char* s = archive_error_string(a);
  return tarvo::Wrap("the archive is damaged", tarvo::Error(s ? s : "unknown error"));
}

struct ArchiveFree {
  void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveFree>;

ByteSource entrySource(archive* a) {
  // Reads from the entry whose header came last, so it is of use only until the next
  // archive_read_next_header. 0 marks the end of the entry; a negative count, even for a warning,
  // is an error.
  return [a](std::span<char> buf) -> tarvo::Result<size_t> {
    const la_ssize_t n = archive_read_data(a, buf.data(), buf.size());
    if (n < 0) return Fail(damaged(a));
    return static_cast<size_t>(n);
  };
}

tarvo::Error tooLarge() { return tarvo::Errorf("the archive holds more than {} bytes", kUnpackBudget); }

// The byte stream of a .tar.gz, counted for progress.
struct countingReader {
  // Borrowed: Unpack opens and closes it.
  int fd = -1;
  i64 n = 0;
  i64 total = 0;
  const ProgressFunc* tick = nullptr;
  std::array<char, 1 << 16> buf{};
};

// libarchive's read callback. The block stays in the reader's buffer and is valid until the next
// call; a return of 0 tells libarchive that the input is over. Progress counts compressed bytes,
// so it can reach the file size given as total.
la_ssize_t countingRead(archive* a, void* data, const void** out) {
  auto* r = static_cast<countingReader*>(data);
  for (;;) {
    const ssize_t n = ::read(r->fd, r->buf.data(), r->buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // The text is stored in the archive, where damaged finds it once the header or data call has
      // failed.
      archive_set_error(a, errno, "%s", tarvo::ErrnoText(errno).c_str());
      return -1;
    }
    r->n += n;
    if (*r->tick) (*r->tick)(r->n, r->total);
    *out = r->buf.data();
    return n;
  }
}

// What one entry of either format asks for.
tarvo::Result<void> oneEntry(archive* a, archive_entry* e, const std::string& folder, int strip, linker& links,
                             i64* budget) {
  const char* name = archive_entry_pathname(e);
  auto place = entryPath(folder, name ? name : "", strip);
  if (!place) return Fail(place.error());
  if (place->skip) return {};
  // Tested before the type, since a hard link's entry may carry a file type too. The target is an
  // archive name and is stripped like one: with strip 1, "top/a" is looked for as "a". The copy is
  // made now, so the target must already be on disk.
  if (const char* hard = archive_entry_hardlink(e)) {
    auto to = entryPath(folder, hard, strip);
    if (!to) return Fail(to.error());
    if (to->skip) return Failf("the archive holds a link to a file it does not hold: {}", hard);
    return copyInside(folder, to->full, place->full);
  }
  switch (archive_entry_filetype(e)) {
    case AE_IFLNK: {
      const char* target = archive_entry_symlink(e);
      return links.make(place->full, place->rel, target ? target : "");
    }
    case AE_IFDIR:
      if (auto r = noLinksAbove(folder, place->full); !r) return r;
      return makeFolders(place->full);
    case AE_IFREG: {
      // An entry without a size counts as 0 bytes, so writeFile refuses it at its first byte. The
      // size must fit what is left of the budget before writing; afterwards the bytes really
      // written are taken off.
      const i64 size = archive_entry_size_is_set(e) ? archive_entry_size(e) : 0;
      if (size > *budget || size < 0) return Fail(tooLarge());
      auto n = writeFile(folder, place->full, filePerm(archive_entry_perm(e)), entrySource(a), size);
      if (!n) return Fail(n.error());
      *budget -= *n;
      return {};
    }
    // Devices, pipes and sockets are passed over without an error.
    default: return {};
  }
}

tarvo::Result<void> unpackTarGz(const CancelToken& ctx, int fd, i64 size, const std::string& folder,
                                const UnpackOptions& opts) {
  ArchivePtr a(archive_read_new());
  // With only gzip and tar switched on, libarchive fails on any other format inside the stream.
  archive_read_support_filter_gzip(a.get());
  archive_read_support_format_tar(a.get());
  countingReader reader{.fd = fd, .total = size, .tick = &opts.Progress};
  if (archive_read_open(a.get(), &reader, nullptr, countingRead, nullptr) != ARCHIVE_OK) return Fail(damaged(a.get()));
  linker links(folder);
  i64 budget = kUnpackBudget;
  for (;;) {
    // Checked between entries, so a file already being written is finished first.
    if (ctx.Cancelled()) return Fail(Cancelled());
    archive_entry* e = nullptr;
    const int r = archive_read_next_header(a.get(), &e);
    if (r == ARCHIVE_EOF) return links.finish();
    // A warning still comes with a usable header; results below ARCHIVE_WARN do not.
    if (r < ARCHIVE_WARN) return Fail(damaged(a.get()));
    if (auto done = oneEntry(a.get(), e, folder, opts.Strip, links, &budget); !done) return done;
  }
}

// The seekable reader works from the directory at the end of the zip, so it needs a file it can
// seek in. Each call gives a new reader that starts at the first entry.
tarvo::Result<ArchivePtr> openZip(const std::string& path) {
  ArchivePtr a(archive_read_new());
  archive_read_support_format_zip_seekable(a.get());
  if (archive_read_open_filename(a.get(), path.c_str(), 1 << 16) != ARCHIVE_OK) return Fail(damaged(a.get()));
  return a;
}

tarvo::Result<void> unpackZip(const CancelToken& ctx, const std::string& path, const std::string& folder,
                              const UnpackOptions& opts) {
  // The directory first: the sizes are added up before anything is written.
  i64 total = 0;
  {
    auto a = openZip(path);
    if (!a) return Fail(a.error());
    for (;;) {
      archive_entry* e = nullptr;
      const int r = archive_read_next_header(a->get(), &e);
      if (r == ARCHIVE_EOF) break;
      if (r < ARCHIVE_WARN) return Fail(damaged(a->get()));
      if (archive_entry_filetype(e) == AE_IFREG && archive_entry_size_is_set(e)) {
        const i64 s = archive_entry_size(e);
        // Compared by subtraction, so the sum cannot overflow: total never passes kUnpackBudget,
        // and the right side never goes below 0.
        if (s < 0 || s > kUnpackBudget - total) return Fail(tooLarge());
        total += s;
      }
    }
  }
  // A reader only moves forward, so the second pass needs a new one.
  auto a = openZip(path);
  if (!a) return Fail(a.error());
  linker links(folder);
  i64 budget = kUnpackBudget;
  i64 done = 0;
  for (;;) {
    if (ctx.Cancelled()) return Fail(Cancelled());
    archive_entry* e = nullptr;
    const int r = archive_read_next_header(a->get(), &e);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) return Fail(damaged(a->get()));
    const char* name = archive_entry_pathname(e);
    // oneEntry works this out again; it is done here too so that a skipped entry causes no
    // progress call.
    auto place = entryPath(folder, name ? name : "", opts.Strip);
    if (!place) return Fail(place.error());
    if (place->skip) continue;
    if (auto ok = oneEntry(a->get(), e, folder, opts.Strip, links, &budget); !ok) return ok;
    if (archive_entry_filetype(e) == AE_IFREG && archive_entry_size_is_set(e)) done += archive_entry_size(e);
    if (opts.Progress) opts.Progress(done, total);
  }
  return links.finish();
}

}  // namespace

// Splits the name at slashes, dropping empty and "." parts, and joins what is left after strip:
// "./a//b" gives "a/b". It never touches the disk.
tarvo::Result<EntryPlace> entryPath(const std::string& folder, std::string_view name, int strip) {
  const std::string n = slashes(std::string(name));
  if ((!n.empty() && n[0] == '/') || (n.size() >= 2 && n[1] == ':'))
    return Failf("the archive holds a name that is not inside the folder: {}", tarvo::Quote(n));
  std::vector<std::string> parts;
  size_t at = 0;
  while (at <= n.size()) {
    const size_t end = std::min(n.find('/', at), n.size());
    std::string p = n.substr(at, end - at);
    // Refused even where the result would stay inside, as in "a/../b", and also within the parts
    // that strip would drop.
    if (p == "..") return Failf("the archive holds a name that climbs out of the folder: {}", tarvo::Quote(n));
    if (!p.empty() && p != ".") parts.push_back(std::move(p));
    at = end + 1;
  }
  EntryPlace out;
  // Must come before the cast below, which would turn a negative number into a huge one and skip
  // every entry.
  if (strip < 0) strip = 0;
  // With strip 1, "tool/bin/run" has three parts and gives "bin/run", while "README" has one and
  // is skipped. An empty name has none and is skipped even with strip 0.
  if (static_cast<size_t>(strip) >= parts.size()) {
    out.skip = true;
    return out;
  }
  for (size_t i = static_cast<size_t>(strip); i < parts.size(); i++) {
    if (!out.rel.empty()) out.rel += '/';
    out.rel += parts[i];
  }
  out.full = (std::filesystem::path(folder) / out.rel).string();
  return out;
}

// Checks each folder between folder and path, but neither folder itself nor the last part of path.
// Callers deal with the last part: they unlink it or open it with O_NOFOLLOW.
tarvo::Result<void> noLinksAbove(const std::string& folder, const std::string& path) {
  namespace fs = std::filesystem;
  const fs::path rel = fs::path(dirOf(path)).lexically_normal().lexically_relative(fs::path(folder).lexically_normal());
  const std::string r = rel.string();
  if (r.empty() || r == ".." || r.starts_with("../")) return Failf("{} is not inside {}", path, folder);
  if (r == ".") return {};
  fs::path cur = folder;
  for (const auto& part : rel) {
    cur /= part;
    struct stat st {};
    if (::lstat(cur.c_str(), &st) != 0) {
      // Below a missing folder there can be no link; makeFolders makes the rest as real folders.
      if (errno == ENOENT) return {};
      return Fail(sysError("lstat", cur.string(), errno));
    }
    if (S_ISLNK(st.st_mode)) return Failf("the archive would write through a link ({})", cur.string());
  }
  return {};
}

// Works on text alone, as the target may not exist yet. The target counts from the link's own
// folder: "../y" in "a/x" becomes "a/../y", then "y", and is fine; in "x" it stays "../y" and is
// refused.
tarvo::Result<void> linkStaysInside(const std::string& rel, const std::string& target) {
  const std::string t = slashes(target);
  auto outside = [&] {
    return Failf("the archive holds a link that points outside the folder: {} -> {}", rel, target);
  };
  if (t.empty() || t[0] == '/' || (t.size() >= 2 && t[1] == ':')) return outside();
  const std::string dir = std::filesystem::path(rel).parent_path().string();
  const std::string joined = tarvo::CleanPath(dir.empty() ? t : dir + "/" + t);
  if (joined == ".." || joined.starts_with("../")) return outside();
  return {};
}

tarvo::Result<i64> writeFile(const std::string& folder, const std::string& path, mode_t perm, const ByteSource& src,
                             i64 size) {
  if (auto r = noLinksAbove(folder, path); !r) return Fail(r.error());
  if (auto r = makeFolders(dirOf(path)); !r) return Fail(r.error());
  (void)::unlink(path.c_str());
  // The unlink removes an old file or link, not what a link points to. O_EXCL then makes the open
  // fail if something has taken the name again.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, perm);
  if (fd < 0) return Fail(sysError("open", path, errno));
  std::array<char, 1 << 16> buf{};
  i64 written = 0;
  std::optional<tarvo::Error> failed;
  // Asks for up to one byte more than size, to notice a source that holds too much. With size 10
  // the first request is for 11 bytes; getting 11 ends the loop with written > size.
  while (written <= size) {
    const i64 want = std::min<i64>(static_cast<i64>(buf.size()), size + 1 - written);
    auto n = src(std::span<char>(buf.data(), static_cast<size_t>(want)));
    if (!n) {
      failed = n.error();
      break;
    }
    if (*n == 0) break;
    size_t off = 0;
    while (off < *n) {
      const ssize_t w = ::write(fd, buf.data() + off, *n - off);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        failed = sysError("write", path, errno);
        break;
      }
      off += static_cast<size_t>(w);
    }
    if (failed) break;
    written += static_cast<i64>(*n);
  }
  // open's mode was cut by the umask; this sets perm in full.
  if (!failed) (void)::fchmod(fd, perm);
  // Some write errors only show at close, so its result counts, unless an earlier error is already
  // held.
  if (::close(fd) != 0 && !failed) failed = sysError("close", path, errno);
  if (failed) return Fail(*failed);
  if (written > size) return Failf("{} is larger than the archive says", baseName(path));
  return written;
}

// The source is opened before writeFile unlinks path, so its contents stay readable even if both
// are the same file. Mode and size come from the open file.
tarvo::Result<void> copyInside(const std::string& folder, const std::string& source, const std::string& path) {
  if (auto r = noLinksAbove(folder, source); !r) return r;
  const int fd = ::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Fail(sysError("open", source, errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // Saved first, because close may change errno.
    const int err = errno;
    ::close(fd);
    return Fail(sysError("stat", source, err));
  }
  ByteSource src = [fd, &source](std::span<char> buf) -> tarvo::Result<size_t> {
    for (;;) {
      const ssize_t n = ::read(fd, buf.data(), buf.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Fail(sysError("read", source, errno));
      return static_cast<size_t>(n);
    }
  };
  auto n = writeFile(folder, path, filePerm(st.st_mode), src, st.st_size);
  ::close(fd);
  if (!n) return Fail(n.error());
  return {};
}

// Removing what lies at path matters for finish: an old file left there would look like a finished
// target to another link.
tarvo::Result<void> linker::make(const std::string& path, const std::string& rel, const std::string& target) {
  if (auto r = linkStaysInside(rel, target); !r) return r;
  if (auto r = noLinksAbove(folder_, path); !r) return r;
  if (auto r = makeFolders(dirOf(path)); !r) return r;
  (void)::unlink(path.c_str());
  pending_.push_back({path, rel, target});
  return {};
}

// Goes over the queue until it is empty, since a link may point to another link. For a -> b and b
// -> c with a file c, the first pass makes b and keeps a; the second makes a.
tarvo::Result<void> linker::finish() {
  while (!pending_.empty()) {
    std::vector<pendingLink> left;
    for (const pendingLink& l : pending_) {
      const std::string dir = std::filesystem::path(l.rel).parent_path().string();
      const std::string t = slashes(l.target);
      const std::string rel = tarvo::CleanPath(dir.empty() ? t : dir + "/" + t);
      const std::string source = (std::filesystem::path(folder_) / rel).string();
      struct stat st {};
      if (::stat(source.c_str(), &st) != 0) {
        if (errno != ENOENT && errno != ENOTDIR) return Fail(sysError("stat", source, errno));
        left.push_back(l);
        continue;
      }
      if (S_ISDIR(st.st_mode))
        return Failf("the archive holds a link to a folder ({}), which this system cannot make", l.rel);
      if (auto r = copyInside(folder_, source, l.full); !r) return r;
    }
    // A pass that made nothing will make nothing next time either: the target is missing or the
    // links form a cycle. Without this test the loop would not end.
    if (left.size() == pending_.size())
      return Failf("the archive holds a link to a file it does not hold: {} -> {}", left[0].rel, left[0].target);
    pending_ = std::move(left);
  }
  return {};
}

tarvo::Result<void> Unpack(const CancelToken& ctx, const std::string& archivePath, const std::string& folder,
                           const UnpackOptions& opts) {
  const int fd = ::open(archivePath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(sysError("open", archivePath, errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  std::array<unsigned char, 4> magic{};
  size_t got = 0;
  // read may return fewer bytes than asked for; a file shorter than four bytes ends the loop with
  // a smaller got.
  while (got < magic.size()) {
    const ssize_t n = ::read(fd, magic.data() + got, magic.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(sysError("read", archivePath, errno));
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  // The tar.gz loop goes on with this descriptor and must see the first bytes again.
  if (::lseek(fd, 0, SEEK_SET) != 0) return Fail(sysError("seek", archivePath, errno));
  if (auto r = makeFolders(folder); !r) return r;
  // A zip begins with a local file header, or with the end record if it has no entries. Both need
  // all four bytes, gzip only two.
  const bool zip = got == 4 && magic[0] == 0x50 && magic[1] == 0x4B &&
                   ((magic[2] == 3 && magic[3] == 4) || (magic[2] == 5 && magic[3] == 6));
  const bool gz = !zip && got >= 2 && magic[0] == 0x1F && magic[1] == 0x8B;
  if (!zip && !gz) return Failf("{} is neither a zip nor a .tar.gz file", baseName(archivePath));
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Fail(sysError("stat", archivePath, errno));
  if (zip) return unpackZip(ctx, archivePath, folder, opts);
  return unpackTarGz(ctx, fd, st.st_size, folder, opts);
}

}  // namespace fetch
