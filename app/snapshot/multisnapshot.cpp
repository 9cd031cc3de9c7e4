/*
 * Packs a JSON manifest and one snapshot per machine into a zip, and reads them back. Writing
 * builds the whole archive in memory, puts it in a temporary file beside the target and renames
 * that into place. Reading goes through ZipArchive, a forward reader over libarchive: Find stops
 * at an entry, and its data must be read before the next Find. The manifest is read first, since
 * it names the entries that hold the snapshots. Both directions put the manifest through the same
 * check, so a file that breaks its rules is neither written nor read.
 */
#include "app/snapshot/multisnapshot.hpp"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <limits>
#include <variant>

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include "base/file.hpp"
#include "base/replace_file.hpp"
#include "base/text.hpp"

namespace tarvo {

namespace {

using Json = nlohmann::ordered_json;

// The handle is carried as a void pointer and gets its libarchive type back here.
archive* ar(void* h) { return static_cast<archive*>(h); }

Error archiveError(void* h, std::string_view what) {
  const char* text = archive_error_string(ar(h));
  // libarchive may have no text for a failure, or one that is blank after trimming; the caller's
  // words stand in for it in both cases.
  std::string s = text != nullptr ? std::string(text) : std::string(what);
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return Error(s.empty() ? std::string(what) : s);
}

// A base name of the archive's own: no folder part, no drive.
bool isOwnEntryName(const std::string& file) {
  // The manifest's own name is refused too, or a machine could claim the manifest as its snapshot.
  if (file.empty() || file == kManifestName) return false;
  if (file.find_first_of("/\\") != std::string::npos) return false;
  // Refuses names such as c:x, which have no separator and yet name a drive.
  const bool drive =
      file.size() >= 2 && file[1] == ':' && ((file[0] >= 'a' && file[0] <= 'z') || (file[0] >= 'A' && file[0] <= 'Z'));
  return !drive;
}

// Decoding: keys the manifest does not define are ignored; a key of the
// wrong type is an error.
Result<void> readString(const Json& j, const char* key, std::string& out) {
  auto it = j.find(key);
  // A missing or null key leaves out untouched, so the default of the struct's field stands. The
  // other two readers do the same.
  if (it == j.end() || it->is_null()) return {};
  if (!it->is_string()) return Fail(Errorf("{} is not a string", key));
  out = it->get<std::string>();
  return {};
}

Result<void> readInt(const Json& j, const char* key, int& out) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return {};
  if (!it->is_number_integer()) return Fail(Errorf("{} is not a whole number", key));
  // The range is checked in the type the number was parsed as, before any narrowing: 4294967296
  // would otherwise become 0 in an int. Numbers with a fraction or exponent have already failed
  // the whole number test.
  const bool fits = it->is_number_unsigned() ? it->get<u64>() <= u64(std::numeric_limits<int>::max())
                                             : it->get<i64>() >= std::numeric_limits<int>::min() &&
                                                   it->get<i64>() <= std::numeric_limits<int>::max();
  if (!fits) return Fail(Errorf("{} is out of range", key));
  out = int(it->get<i64>());
  return {};
}

Result<void> readBool(const Json& j, const char* key, bool& out) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return {};
  if (!it->is_boolean()) return Fail(Errorf("{} is not true or false", key));
  out = it->get<bool>();
  return {};
}

Result<multiManifest> decodeManifest(std::string_view text) {
  // With exceptions turned off, a syntax error comes back as a discarded value.
  const Json j = Json::parse(text, nullptr, false);
  if (j.is_discarded()) return Fail(Error("it is not JSON"));
  if (!j.is_object()) return Fail(Error("it is not a JSON object"));
  multiManifest m;
  // After the first failure the rest are skipped, so ok holds the error of the first bad key.
  Result<void> ok = readString(j, "format", m.format);
  if (ok) ok = readInt(j, "version", m.version);
  if (ok) ok = readString(j, "layout", m.layout);
  if (ok) ok = readInt(j, "front", m.front);
  if (ok) ok = readInt(j, "zoom", m.zoom);
  if (!ok) return Fail(ok.error());
  // A missing list is no error here; it leaves machines empty, which check() refuses.
  if (auto it = j.find("machines"); it != j.end() && !it->is_null()) {
    if (!it->is_array()) return Fail(Error("machines is not a list"));
    for (const Json& e : *it) {
      if (!e.is_object()) return Fail(Error("a machine is not a JSON object"));
      multiMachineEntry mm;
      ok = readString(e, "file", mm.file);
      if (ok) ok = readString(e, "model", mm.model);
      if (ok) ok = readString(e, "name", mm.name);
      if (ok) ok = readBool(e, "renamed", mm.renamed);
      if (!ok) return Fail(ok.error());
      m.machines.push_back(std::move(mm));
    }
  }
  return m;
}

// The archive's bytes: the manifest, then each snapshot, all deflated.
Result<std::vector<u8>> buildArchive(const std::string& manifest, const multiManifest& m,
                                     const std::vector<std::vector<u8>>& snapshots) {
  std::vector<u8> out;
  archive* a = archive_write_new();
  if (a == nullptr) return Fail(Error("cannot make a zip archive"));
  // The error text belongs to the archive, so it is copied before the archive is freed.
  auto fail = [&](std::string_view what) {
    Error e = archiveError(a, what);
    archive_write_free(a);
    return Fail(std::move(e));
  };
  // A last block size of 1 keeps libarchive from padding the end, so the output stops at the
  // archive's own last byte.
  if (archive_write_set_format_zip(a) != ARCHIVE_OK || archive_write_zip_set_compression_deflate(a) != ARCHIVE_OK ||
      archive_write_set_bytes_in_last_block(a, 1) != ARCHIVE_OK)
    return fail("cannot make a zip archive");
  // libarchive hands over finished bytes here and takes the returned count as the number consumed.
  auto write = [](archive*, void* data, const void* buf, size_t n) -> la_ssize_t {
    auto* v = static_cast<std::vector<u8>*>(data);
    v->insert(v->end(), static_cast<const u8*>(buf), static_cast<const u8*>(buf) + n);
    return la_ssize_t(n);
  };
  if (archive_write_open2(a, &out, nullptr, write, nullptr, nullptr) != ARCHIVE_OK)
    return fail("cannot make a zip archive");
  const std::time_t now = std::time(nullptr);
  auto add = [&](const std::string& name, std::span<const u8> bytes) -> bool {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, name.c_str());
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    // The size is declared before the header is written, and the data written afterwards has to
    // match it.
    archive_entry_set_size(e, la_int64_t(bytes.size()));
    archive_entry_set_mtime(e, now, 0);
    bool ok = archive_write_header(a, e) == ARCHIVE_OK;
    archive_entry_free(e);
    // An empty snapshot is an entry with a header and no data; a short write counts as a failure.
    if (ok && !bytes.empty()) ok = archive_write_data(a, bytes.data(), bytes.size()) == la_ssize_t(bytes.size());
    return ok && archive_write_finish_entry(a) == ARCHIVE_OK;
  };
  if (!add(std::string(kManifestName), std::span(reinterpret_cast<const u8*>(manifest.data()), manifest.size())))
    return fail("writing the manifest");
  for (size_t i = 0; i < snapshots.size(); i++)
    if (!add(m.machines[i].file, snapshots[i])) return fail("writing a snapshot");
  // Closing writes the zip's central directory, so out is not a complete archive until this has
  // succeeded.
  if (archive_write_close(a) != ARCHIVE_OK) return fail("closing the zip archive");
  archive_write_free(a);
  return out;
}

Result<void> writeAll(int fd, const std::string& path, std::span<const u8> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // A write that returns 0 sets no errno, so it is reported as an I/O error instead of repeating
    // without end.
    if (n <= 0) return Fail(Errorf("write {}: {}", path, ErrnoText(n < 0 ? errno : EIO)));
    // If 10 bytes were asked for and 4 were taken, the next turn writes the remaining 6.
    bytes = bytes.subspan(size_t(n));
  }
  return {};
}

}  // namespace

// Holds the rules the rest of the code builds on: at least one machine and not too many, a front
// within range, and a distinct plain file name for each machine. The count is checked before the
// names are compared in pairs, which bounds that work.
Result<void> multiManifest::check() const {
  if (format != kMultiSnapshotFormat) return Fail(Error("it is not a Tarvo multisnapshot"));
  if (version != kMultiSnapshotVersion)
    return Fail(Errorf("it is of version {}, which this Tarvo does not read", version));
  if (machines.empty()) return Fail(Error("it has no machines in it"));
  if (machines.size() > size_t(kMaxMultiMachines))
    return Fail(Errorf("it has {} machines, and the most is {}", machines.size(), kMaxMultiMachines));
  // The sign is tested first, as a negative front would turn into a huge number in the cast.
  if (front < 0 || size_t(front) >= machines.size()) return Fail(Error("its front machine is not one of its machines"));
  for (size_t i = 0; i < machines.size(); i++) {
    if (!isOwnEntryName(machines[i].file))
      return Fail(Errorf("machine {} names a file that is not one of the zip's", i + 1));
    for (size_t k = 0; k < i; k++)
      if (machines[k].file == machines[i].file) return Fail(Errorf("machines {} and another are of one file", i + 1));
  }
  return {};
}

bool isMultiSnapshotPath(std::string_view path) {
  // The folder part is cut off first, so the dot in a.tms/b does not count.
  const size_t sep = path.find_last_of("/\\");
  const std::string_view base = sep == std::string_view::npos ? path : path.substr(sep + 1);
  const size_t dot = base.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view ext = base.substr(dot);
  // Setting bit 0x20 turns an upper-case letter into lower case ('T' is 0x54 and becomes 0x74), so
  // pair.TMS matches as well as pair.tms.
  return ext.size() == 4 && (ext[1] | 0x20) == 't' && (ext[2] | 0x20) == 'm' && (ext[3] | 0x20) == 's';
}

std::string encodeManifest(const multiManifest& m) {
  // The ordered JSON type keeps keys in the order they are set, which fixes the layout of the
  // text.
  Json j;
  j["format"] = m.format;
  j["version"] = m.version;
  j["layout"] = m.layout;
  j["front"] = m.front;
  // Values equal to none are left out, here and for name and renamed below; the reader then leaves
  // its defaults.
  if (m.zoom != 0) j["zoom"] = m.zoom;
  Json list = Json::array();
  for (const multiMachineEntry& e : m.machines) {
    Json o;
    o["file"] = e.file;
    o["model"] = e.model;
    if (!e.name.empty()) o["name"] = e.name;
    if (e.renamed) o["renamed"] = true;
    list.push_back(std::move(o));
  }
  j["machines"] = std::move(list);
  return j.dump(2) + "\n";
}

Result<void> writeMultiSnapshot(const std::string& path, const std::vector<std::vector<u8>>& snapshots,
                                multiManifest manifest, const FileLayer& files) {
  // Format, version and file names are set here over whatever the caller gave, so callers fill in
  // just the other fields.
  manifest.format = kMultiSnapshotFormat;
  manifest.version = kMultiSnapshotVersion;
  // buildArchive looks up machines by snapshot index, so the two lists must be of one length.
  if (snapshots.size() != manifest.machines.size())
    return Fail(
        Errorf("{} for {}", CountOf(snapshots.size(), "snapshot"), CountOf(manifest.machines.size(), "machine")));
  for (size_t i = 0; i < manifest.machines.size(); i++)
    manifest.machines[i].file = fmt::format("machine{:02}.tvs", i + 1);
  if (auto ok = manifest.check(); !ok) return ok;
  auto bytes = buildArchive(encodeManifest(manifest), manifest, snapshots);
  if (!bytes) return Fail(bytes.error());

  // The temporary file goes into the target's own folder because a rename cannot cross file
  // systems. A bare name such as pair.tms has no parent, which stands for the current folder.
  std::string dir = std::filesystem::path(path).parent_path().string();
  if (dir.empty()) dir = ".";
  auto temp = files.createTemp(dir, ".tms-");
  if (!temp) return Fail(temp.error());
  // Like every other save, the file gets the user's usual mode (the
  // temporary file starts private).
  Result<void> written = ::fchmod(temp->fd, 0666 & ~CurrentUmask()) == 0
                             ? writeAll(temp->fd, temp->path, *bytes)
                             : Fail(Errorf("chmod {}: {}", temp->path, ErrnoText(errno)));
  Result<void> closed;
  // The descriptor is closed even after a failed write, and a failed close counts as a failed
  // save, as it may be the first sign of lost data.
  if (::close(temp->fd) != 0) closed = Fail(Errorf("close {}: {}", temp->path, ErrnoText(errno)));
  if (!written || !closed) {
    std::remove(temp->path.c_str());
    if (!written && !closed) return Fail(Errorf("{}\n{}", written.error(), closed.error()));
    return Fail(!written ? written.error() : closed.error());
  }
  // Until this rename a file already at path is untouched, so a failed save leaves the earlier one
  // whole.
  if (auto moved = files.rename(temp->path, path); !moved) {
    std::remove(temp->path.c_str());
    return moved;
  }
  return {};
}

// ---- reading ----

struct ZipArchive::Source {
  // A path is owned, but a span only points at the caller's bytes, which must stay alive as long
  // as the archive is used.
  std::variant<std::string, std::span<const u8>> from;
};

ZipArchive::ZipArchive(std::unique_ptr<Source> source) : source_(std::move(source)) {}

ZipArchive::~ZipArchive() {
  if (handle_ != nullptr) archive_read_free(ar(handle_));
}

// libarchive reads forward only, so going back to the start means a new handle. Source keeps what
// is needed to open it again.
Result<void> ZipArchive::reopen() {
  if (handle_ != nullptr) archive_read_free(ar(handle_));
  handle_ = archive_read_new();
  if (handle_ == nullptr) return Fail(Error("cannot open a zip archive"));
  archive_read_support_format_zip_seekable(ar(handle_));
  int r;
  if (const auto* path = std::get_if<std::string>(&source_->from))
    r = archive_read_open_filename(ar(handle_), path->c_str(), 64 * 1024);
  else {
    const auto bytes = std::get<std::span<const u8>>(source_->from);
    r = archive_read_open_memory(ar(handle_), bytes.data(), bytes.size());
  }
  if (r != ARCHIVE_OK) return Fail(archiveError(handle_, "cannot open the archive"));
  // Tells the next Find that nothing has been read yet and it can do without another reopen.
  fresh_ = true;
  return {};
}

Result<std::unique_ptr<ZipArchive>> ZipArchive::OpenFile(const std::string& path) {
  std::unique_ptr<ZipArchive> z(new ZipArchive(std::make_unique<Source>(Source{path})));
  // Opening at once makes a missing or unreadable file fail here and not at the first Find.
  if (auto ok = z->reopen(); !ok) return Fail(ok.error());
  return z;
}

Result<std::unique_ptr<ZipArchive>> ZipArchive::OpenMemory(std::span<const u8> bytes) {
  std::unique_ptr<ZipArchive> z(new ZipArchive(std::make_unique<Source>(Source{bytes})));
  if (auto ok = z->reopen(); !ok) return Fail(ok.error());
  return z;
}

// Searches from the first entry on every call, so names may be asked for in any order. On a hit
// the reader stands at that entry's data; of two entries with one name the first is found. No hit
// is an empty optional, not an error.
Result<std::optional<ZipEntry>> ZipArchive::Find(std::string_view name) {
  if (!fresh_)
    if (auto ok = reopen(); !ok) return Fail(ok.error());
  // Cleared before the walk begins, so the next Find starts over even if this one fails part way.
  fresh_ = false;
  for (;;) {
    archive_entry* e = nullptr;
    const int r = archive_read_next_header(ar(handle_), &e);
    if (r == ARCHIVE_EOF) return std::optional<ZipEntry>();
    // A warning still delivers a usable entry; codes below it are failures.
    if (r < ARCHIVE_WARN) return Fail(archiveError(handle_, "cannot read the archive"));
    const char* path = archive_entry_pathname(e);
    if (path != nullptr && name == path)
      return std::optional<ZipEntry>(
          ZipEntry{std::string(path), archive_entry_size_is_set(e) ? archive_entry_size(e) : 0});
  }
}

// Reads from the entry Find last stopped at, and gives 0 at its end.
Result<size_t> ZipArchive::ReadData(std::span<u8> into) {
  const la_ssize_t n = archive_read_data(ar(handle_), into.data(), into.size());
  if (n < 0) return Fail(archiveError(handle_, "cannot read the entry"));
  return size_t(n);
}

Result<std::vector<u8>> readZipEntry(ZipArchive& archive, const ZipEntry& entry, u64 limit) {
  // The declared size is tested before any room is made, but it may be absent or wrong, so the
  // loop below also counts what really arrives.
  if (entry.size < 0 || u64(entry.size) > limit) return Fail(Errorf("{} is too big", entry.name));
  // Room for the declared size and one byte more, so that the end is seen
  // without growing, but no more than 16 MiB before the data is there; it
  // grows up to limit + 1.
  constexpr u64 kFirstRoom = u64(16) << 20;
  // For a declared size of 100 the buffer is 101 bytes: the data fills 100, and the next read into
  // the spare byte gives 0 and ends the loop.
  std::vector<u8> out(size_t(std::min({u64(entry.size) + 1, limit + 1, kFirstRoom})));
  size_t have = 0;
  for (;;) {
    if (have == out.size()) {
      // The buffer never exceeds limit + 1 bytes, so filling it completely proves that the entry
      // is over the limit.
      if (have > limit) return Fail(Errorf("{} is too big", entry.name));
      // Room doubles, but to at least 4096 bytes: an entry with no declared size starts at 1 byte
      // and goes straight to 4096.
      out.resize(size_t(std::min<u64>(limit + 1, std::max<u64>(u64(have) * 2, 4096))));
    }
    auto n = archive.ReadData(std::span(out).subspan(have));
    if (!n) return Fail(n.error());
    if (*n == 0) break;
    have += *n;
  }
  // Cuts off the spare room, so the result has exactly the bytes read.
  out.resize(have);
  return out;
}

Result<multiManifest> readManifest(ZipArchive& archive) {
  auto found = archive.Find(kManifestName);
  if (!found) return Fail(Wrap("it is not a multisnapshot", found.error()));
  // A readable archive without the entry gets its own message, apart from a file that cannot be
  // read as an archive at all.
  if (!*found) return Fail(Error("it has no manifest"));
  auto bytes = readZipEntry(archive, **found, kManifestLimit);
  if (!bytes) return Fail(bytes.error());
  auto m = decodeManifest(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (!m) return Fail(Wrap("its manifest cannot be read", m.error()));
  // Checked before it is handed on, so callers can index by front and look up the file names
  // without testing them again.
  if (auto ok = m->check(); !ok) return Fail(ok.error());
  return m;
}

Result<OpenedMultiSnapshot> openMultiSnapshot(const std::string& path) {
  auto archive = ZipArchive::OpenFile(path);
  if (!archive) return Fail(Wrap("it is not a multisnapshot", archive.error()));
  auto m = readManifest(**archive);
  if (!m) return Fail(m.error());
  // The archive is handed over still open; the manifest has been read from it, so the next Find
  // starts again from the beginning.
  return OpenedMultiSnapshot{std::move(*archive), std::move(*m)};
}

// Gives the manifest without unpacking a snapshot; the archive is closed on return.
Result<multiManifest> peekMultiSnapshot(const std::string& path) {
  auto opened = openMultiSnapshot(path);
  if (!opened) return Fail(opened.error());
  return std::move(opened->manifest);
}

Result<MultiSnapshotContents> readMultiSnapshot(std::unique_ptr<ZipArchive> archive) {
  auto m = readManifest(*archive);
  if (!m) return Fail(m.error());
  // Snapshots are added in the manifest's order, so snapshots[i] belongs to machines[i] wherever
  // the entries lie in the zip.
  MultiSnapshotContents out{{}, std::move(*m)};
  u64 total = 0;
  for (size_t i = 0; i < out.manifest.machines.size(); i++) {
    auto found = archive->Find(out.manifest.machines[i].file);
    if (!found) return Fail(Wrap(fmt::format("machine {}", i + 1), found.error()));
    if (!*found) return Fail(Errorf("machine {} has no snapshot in it", i + 1));
    // The entry's declared size is added before its data is unpacked, so the entry that takes the
    // sum over the limit is refused unread. A negative size adds nothing here and is refused by
    // readZipEntry.
    total += u64(std::max<i64>(0, (*found)->size));
    if (total > kMultiTotalLimit) return Fail(Error("it is too big to be a multisnapshot"));
    auto bytes = readZipEntry(*archive, **found, kMultiEntryLimit);
    if (!bytes) return Fail(Wrap(fmt::format("machine {}", i + 1), bytes.error()));
    out.snapshots.push_back(std::move(*bytes));
  }
  return out;
}

Result<MultiSnapshotContents> readMultiSnapshot(const std::string& path) {
  auto archive = ZipArchive::OpenFile(path);
  if (!archive) return Fail(Wrap("it is not a multisnapshot", archive.error()));
  return readMultiSnapshot(std::move(*archive));
}

}  // namespace tarvo
