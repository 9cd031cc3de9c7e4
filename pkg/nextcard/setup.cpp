// Getting the Next's boot files: the download, the distribution taken apart
// and its card rebuilt so that the firmware skips its video-mode test.
#include "pkg/nextcard/setup.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <re2/re2.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/text.hpp"
#include "pkg/nextcard/nextcard_internal.hpp"

namespace nextcard {

namespace fs = std::filesystem;
using tarvo::Error;
using tarvo::Fail;
using tarvo::Failf;

// A compiler with switch warnings on can point out a stage added without a text here, since there
// is no default label. A number outside the enumerators, cast to Stage, gets the empty string. The
// views returned point to literals and stay valid for the whole run.
std::string_view String(Stage s) {
  switch (s) {
    case Stage::BootROM: return "Downloading the boot ROM";
    case Stage::Distribution: return "Downloading the distribution";
    case Stage::Unpacking: return "Unpacking the card image";
    case Stage::Building: return "Building the SD card";
    case Stage::Verifying: return "Verifying";
  }
  return "";
}

namespace {

// Also the unit in which unpack leaves holes: a piece of up to 1048576 bytes is skipped when every
// byte is zero and written whole when even one is not.
constexpr size_t kUnpackPiece = 1 << 20;
constexpr i64 kROMBytes = 8192;
constexpr i64 kZX81ROMBytes = 16384;

// Follows symbolic links. A folder at the path counts as missing, and so does a path whose status
// cannot be read.
bool fileExists(const std::string& path) {
  std::error_code ec;
  const auto st = fs::status(path, ec);
  return !ec && fs::exists(st) && !fs::is_directory(st);
}

std::string errnoText(int e) {
  std::string s = std::generic_category().message(e);
  // Only the first letter is lowered, since the text goes after a colon: "No such file or
  // directory" becomes "open x: no such file or directory".
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = static_cast<char>(s[0] - 'A' + 'a');
  return s;
}

// The outcome is dropped on purpose: callers use this to clean up, often after an error they still
// have to return, and a file that is already gone is fine.
void removeFile(const std::string& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

// A zip archive open for reading, freed when it goes.
class Zip {
 public:
  // Only the zip format is enabled, so another kind of archive is refused.
  Zip() : a_(archive_read_new()) { archive_read_support_format_zip(a_); }
  ~Zip() { archive_read_free(a_); }
  // The destructor frees a_, so a copy would free the same archive twice.
  Zip(const Zip&) = delete;
  Zip& operator=(const Zip&) = delete;
  [[nodiscard]] Result<void> Open(const std::string& path) {
    if (archive_read_open_filename(a_, path.c_str(), 1 << 16) != ARCHIVE_OK) return Fail(error());
    return {};
  }
  // The next entry; null at the end. A damaged archive gives an error.
  [[nodiscard]] Result<archive_entry*> Next() {
    archive_entry* e = nullptr;
    // The entry belongs to the archive, which reuses it at the next call; whatever is needed from
    // it, such as its name, has to be copied before moving on. Entries come in archive order and
    // there is no way back.
    const int r = archive_read_next_header(a_, &e);
    if (r == ARCHIVE_EOF) return nullptr;
    // A warning still leaves a usable entry, so only worse results end the walk.
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return Fail(error());
    return e;
  }
  // Reads up to buf.size() bytes of the current entry; 0 at its end.
  [[nodiscard]] Result<size_t> Read(std::span<u8> buf) {
    const la_ssize_t n = archive_read_data(a_, buf.data(), buf.size());
    if (n < 0) return Fail(error());
    return static_cast<size_t>(n);
  }
  [[nodiscard]] Error error() const {
    const char* s = archive_error_string(a_);
    return Error(s ? s : "the archive could not be read");
  }

 private:
  archive* a_;
};

// Cuts at either kind of slash, as zip files made on Windows may hold backslashes:
// "cspect/tbblue.IMG" gives "tbblue.IMG". A folder entry such as "cspect/" gives an empty name,
// which matches neither file that FromZip looks for.
std::string baseName(std::string_view name) {
  const size_t slash = name.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

// Writes bytes to a new file at path (mode 0644); a failure removes it.
Result<void> writeWhole(const std::string& path, std::span<const u8> bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return Failf("open {}: {}", path, errnoText(errno));
  size_t off = 0;
  // A write may take only part of the bytes, so off moves on by what was taken; a call interrupted
  // by a signal is made again.
  while (off < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The errno value is saved first, because close and the removal may overwrite it.
      const int e = errno;
      ::close(fd);
      removeFile(path);
      return Failf("write {}: {}", path, errnoText(e));
    }
    off += static_cast<size_t>(n);
  }
  // Some file systems report a failed write only at close, so the file counts as written only
  // after this succeeds.
  if (::close(fd) != 0) {
    const int e = errno;
    removeFile(path);
    return Failf("close {}: {}", path, errnoText(e));
  }
  return {};
}

// Downloads one boot file, proving it against the pinned digest when the
// address is the built-in one.
Result<void> download(const fetch::CancelToken& ctx, const std::string& url, std::string_view builtIn,
                      std::string_view pinned, const std::string& dest, const fetch::ClientPtr& client, Stage stage,
                      const Progress& progress) {
  fetch::Request req;
  req.URLs = {url};
  req.Dest = dest;
  if (url == builtIn) req.SHA256 = std::string(pinned);
  req.Client = client;
  // Adds the stage to the downloader's plain byte counts. Calling an empty std::function throws,
  // hence the test of progress here and before each other call.
  req.Progress = [&](i64 done, i64 total) {
    if (progress) progress(stage, done, total);
  };
  // The stage is reported before its first byte comes, so that what shows
  // it names the download waited on, not the one before.
  if (progress) progress(stage, 0, 0);
  auto got = fetch::File(ctx, req);
  if (!got) return Fail(got.error().AsError());
  return {};
}

// Copies the zip's current entry to output in 1 MiB pieces.
Result<void> unpack(const fetch::CancelToken& ctx, Zip& zip, i64 entrySize, const std::string& output,
                    const ProgressFunc& progress) {
  // The old content must be cut off: zeros are skipped and not written, so bytes left from an
  // earlier attempt would show through the holes. A failure leaves the partial file behind for the
  // caller to remove, as FromZip does.
  const int fd = ::open(output.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return Failf("open {}: {}", output, errnoText(errno));
  std::vector<u8> buf(kUnpackPiece);
  i64 count = 0;
  Result<void> result;
  for (;;) {
    // Looked at once per piece, so a cancel takes effect after at most 1 MiB more.
    if (ctx.Cancelled()) {
      result = Fail(fetch::Cancelled());
      break;
    }
    auto n = zip.Read(buf);
    if (!n) {
      result = Fail(n.error());
      break;
    }
    if (*n == 0) break;
    // Pieces of zeros are skipped over, so that the image stays sparse.
    if (std::all_of(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*n), [](u8 b) { return b == 0; })) {
      // Moves the offset without writing. After 1 MiB of zeros at the start, the next write lands
      // at 1048576 and the gap reads back as zeros.
      if (::lseek(fd, static_cast<off_t>(*n), SEEK_CUR) < 0) {
        result = Failf("seek {}: {}", output, errnoText(errno));
        break;
      }
      count += static_cast<i64>(*n);
      if (progress) progress(count, entrySize);
      continue;
    }
    size_t off = 0;
    while (off < *n) {
      const ssize_t w = ::write(fd, buf.data() + off, *n - off);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        result = Failf("write {}: {}", output, errnoText(errno));
        break;
      }
      off += static_cast<size_t>(w);
    }
    // The break in the write loop above leaves only that loop; this one ends the copy.
    if (!result) break;
    count += static_cast<i64>(*n);
    if (progress) progress(count, entrySize);
  }
  // Seeking alone does not lengthen a file. An image that ends in zeros would come out short, so
  // the length is set to all bytes counted, skipped ones included.
  if (result && ::ftruncate(fd, static_cast<off_t>(count)) != 0)
    result = Failf("truncate {}: {}", output, errnoText(errno));
  // The descriptor is closed on every path, but an earlier error is the one reported.
  if (::close(fd) != 0 && result) result = Failf("close {}: {}", output, errnoText(errno));
  return result;
}

}  // namespace

// Works on the card's file tree in memory, then writes the whole tree to a new image; the source
// is only read. On a failure output may be left half written, and removing it is up to the caller.
// A card already rebuilt passes through with the same two files: "timing=0" matches again, and a
// zx81.rom of 32768 bytes is not doubled.
Result<void> Rebuild(const fetch::CancelToken& ctx, ImageReader& image, i64 size, const std::string& output,
                     const ProgressFunc& progress) {
  // Ignores case, and ^ matches at the start of each line. "Timing=3 ; why" becomes "timing=0 ;
  // why", while "# timing=1" does not match because the word does not begin the line.
  static const RE2 kTiming(R"((?im)^timing=\d+)");
  auto part = detail::partition(image);
  if (!part) return Fail(part.error());
  auto vol = Open(image);
  if (!vol) return Fail(vol.error());

  Node* config = vol->Root.Find("machines/next/config.ini");
  if (!config || config->IsDir()) return Failf("the card has no /machines/next/config.ini");
  auto body = vol->ReadFile(*config);
  if (!body) return Fail(body.error());
  std::string text(body->begin(), body->end());
  // GlobalReplace edits its argument and returns the number of replacements, so it works on a
  // copy. With none or with two or more, the card is refused rather than guessed at.
  if (std::string changed = text; RE2::GlobalReplace(&changed, kTiming, "timing=0") == 1) {
    text = std::move(changed);
  } else {
    return Failf("config.ini on the card does not have exactly one timing line");
  }
  config->SetData(std::span<const u8>(reinterpret_cast<const u8*>(text.data()), text.size()));

  // Only a file of exactly 16384 bytes is doubled, to 32768. A card without the file, or with one
  // of another size, is no error.
  if (Node* zx81 = vol->Root.Find("machines/next/zx81.rom"); zx81 && !zx81->IsDir() && zx81->Size == kZX81ROMBytes) {
    auto rom = vol->ReadFile(*zx81);
    if (!rom) return Fail(rom.error());
    std::vector<u8> twice(*rom);
    twice.insert(twice.end(), rom->begin(), rom->end());
    zx81->SetData(twice);
  }
  detail::clearShortNames(vol->Root);

  auto out = CreateImage(output, static_cast<u64>(size), 0666);
  if (!out) return Fail(out.error());
  const Volume& old = *vol;
  // File contents are fetched from the old volume through the callback while the new card is being
  // written, so image and vol must outlive this call. A cancel is noticed each time a file is
  // asked for.
  Result<void> built = Build(
      **out, part->mbr, part->start, part->sectors, vol->Root,
      [&](const Node& n) -> Result<std::vector<u8>> {
        if (ctx.Cancelled()) return Fail(fetch::Cancelled());
        return old.ReadFile(n);
      },
      progress, old.Label == kNoLabel ? kNextLabel : old.Label);
  // Closed even after a failed build; the build's error then goes before that of the close.
  auto closed = (*out)->Close();
  if (!built) return built;
  return closed;
}

// Reads the archive twice: the first pass finds the last image and loads the ROM into memory, the
// second unpacks the image. Both must be in the archive even when the folder lacks only one of
// them.
Result<void> FromZip(const fetch::CancelToken& ctx, const std::string& zipPath, const std::string& folder,
                     const Progress& progress) {
  const Files f = In(folder);
  Zip zip;
  if (auto r = zip.Open(zipPath); !r) return Fail(tarvo::Wrap("the distribution is not a zip file", r.error()));

  // The last card image and the last ROM of the archive win.
  long imageIndex = -1;
  i64 imageSize = 0;
  bool romFound = false;
  std::optional<std::vector<u8>> rom;  // empty: unreadable or not 8K
  for (long i = 0;; i++) {
    auto e = zip.Next();
    if (!e) return Fail(tarvo::Wrap("the distribution is not a zip file", e.error()));
    if (!*e) break;
    const char* raw = archive_entry_pathname(*e);
    const std::string base = baseName(raw ? raw : "");
    if (tarvo::ToLower(base).ends_with(".img")) {
      imageIndex = i;
      // The size serves only as the total for progress, so an entry that does not state one is
      // still unpacked, with a total of 0.
      imageSize = archive_entry_size_is_set(*e) ? archive_entry_size(*e) : 0;
    } else if (detail::equalFold(base, "enNxtmmc.rom")) {
      romFound = true;
      // One byte more than a valid ROM, so that a longer file shows itself: 8193 bytes read means
      // too long, without reading the rest.
      std::vector<u8> bytes(kROMBytes + 1);
      size_t have = 0;
      bool ok = true;
      while (have < bytes.size()) {
        auto n = zip.Read(std::span<u8>(bytes).subspan(have));
        if (!n) {
          ok = false;
          break;
        }
        if (*n == 0) break;
        have += *n;
      }
      // A later ROM replaces an earlier one even when it is bad, so a good one seen before does
      // not hide it.
      rom.reset();
      if (ok && have == static_cast<size_t>(kROMBytes)) rom = std::vector<u8>(bytes.begin(), bytes.begin() + kROMBytes);
    }
  }
  if (imageIndex < 0 || !romFound) return Failf("the distribution holds no card image or no enNxtmmc.rom");
  if (!rom) return Failf("{} in the distribution is not an 8K ROM", "enNxtmmc.rom");

  // A card that is already there holds the user's files: it is kept.
  if (!fileExists(f.Card)) {
    // Both working files lie in the target folder under names of their own, so an unfinished card
    // never has the name that fileExists looks for.
    const std::string img = (fs::path(folder) / "distribution.img.part").string();
    const std::string cardPart = f.Card + ".part";
    Result<void> r = [&]() -> Result<void> {
      Zip again;
      if (auto o = again.Open(zipPath); !o) return Fail(tarvo::Wrap("the distribution is not a zip file", o.error()));
      // An archive reads forward only, so a fresh one is walked to the image. With imageIndex 2,
      // headers 0, 1 and 2 are read, and the data that follows is the image's.
      for (long i = 0; i <= imageIndex; i++) {
        auto e = again.Next();
        if (!e) return Fail(e.error());
        if (!*e) return Failf("the distribution changed while it was read");
      }
      if (progress) progress(Stage::Unpacking, 0, imageSize);
      if (auto u = unpack(ctx, again, imageSize, img,
                          [&](i64 d, i64 t) {
                            if (progress) progress(Stage::Unpacking, d, t);
                          });
          !u)
        return u;
      auto in = OpenImage(img);
      if (!in) return Fail(in.error());
      if (progress) progress(Stage::Building, 0, 0);
      if (auto b = Rebuild(ctx, **in, static_cast<i64>((*in)->Size()), cardPart,
                           [&](i64 d, i64 t) {
                             if (progress) progress(Stage::Building, d, t);
                           });
          !b)
        return b;
      // The card gets its real name in one step, and only once it is fully built and closed.
      if (::rename(cardPart.c_str(), f.Card.c_str()) != 0)
        return Failf("rename {} {}: {}", cardPart, f.Card, errnoText(errno));
      return {};
    }();
    // Runs after success and failure alike. The lambda has returned, so the image it opened is
    // already released; after a successful rename the second removal finds nothing.
    removeFile(img);
    removeFile(cardPart);
    if (!r) return r;
  }
  // The ROM last, so that a build that failed has changed nothing; one that
  // is already there is kept.
  if (!fileExists(f.DivMMCROM))
    if (auto w = writeWhole(f.DivMMCROM, *rom); !w) return w;
  return {};
}

namespace {

// What a setup of opts downloads, and from where.
struct needs {
  std::string bootURL, distURL;
  bool boot = false, dist = false;
};

// The one distribution download serves two files, so it is needed when either is missing. An
// address in opts goes before the built-in one.
needs needsOf(const Options& opts) {
  const Files f = In(opts.Dir);
  return {.bootURL = opts.BootROMURL.empty() ? std::string(kBootROMURL) : opts.BootROMURL,
          .distURL = opts.DistributionURL.empty() ? std::string(kDistributionURL) : opts.DistributionURL,
          .boot = !fileExists(f.BootROM),
          .dist = !fileExists(f.Card) || !fileExists(f.DivMMCROM)};
}

MissingAddresses missingOf(const needs& n) {
  return {.BootROM = n.boot && n.bootURL.empty(), .Distribution = n.dist && n.distURL.empty()};
}

}  // namespace

MissingAddresses Missing(const Options& opts) { return missingOf(needsOf(opts)); }

Result<void> Setup(const fetch::CancelToken& ctx, const Options& opts, const Progress& progress) {
  // Both calls below report through ec, so one check covers making the folder and setting its
  // mode.
  std::error_code ec;
  // A folder made here gets 0755; one that is already there keeps its own.
  if (fs::create_directories(opts.Dir, ec)) fs::permissions(opts.Dir, fs::perms(0755), fs::perm_options::replace, ec);
  if (ec) return Failf("mkdir {}: {}", opts.Dir, errnoText(ec.value()));
  const Files f = In(opts.Dir);
  // Taken once, before anything is downloaded; the steps below go by this state of the folder.
  const needs n = needsOf(opts);
  const std::string &bootURL = n.bootURL, &distURL = n.distURL;
  const bool needBoot = n.boot, needDist = n.dist;
  // Nothing is downloaded while an address is missing.
  const MissingAddresses missing = missingOf(n);
  if (missing.BootROM)
    return Fail(tarvo::Wrap("the boot ROM", Error("there is no address to download it from (-next-bootrom-url, or the "
                                                  "Boot ROM field of the first-start window, names one)")));
  if (missing.Distribution)
    return Fail(tarvo::Wrap("the distribution",
                            Error("there is no address to download it from (-next-distribution, or the Distribution "
                                  "field of the first-start window, names one)")));
  if (needBoot)
    if (auto r = download(ctx, bootURL, kBootROMURL, kBootROMSHA256, f.BootROM, opts.Client, Stage::BootROM, progress);
        !r)
      return Fail(tarvo::Wrap("the boot ROM", r.error()));
  if (needDist) {
    const std::string zip = (fs::path(opts.Dir) / "distribution.zip").string();
    if (auto r = download(ctx, distURL, kDistributionURL, kDistributionSHA256, zip, opts.Client, Stage::Distribution,
                          progress);
        !r)
      return Fail(tarvo::Wrap("the distribution", r.error()));
    if (auto r = FromZip(ctx, zip, opts.Dir, progress); !r) return r;
    // Reached only when both files were taken out; after a failed FromZip the zip stays in the
    // folder.
    removeFile(zip);
  }
  // Also reached when nothing had to be downloaded, so a folder that was already full is checked
  // too.
  if (progress) progress(Stage::Verifying, 0, 0);
  return Verify(opts.Dir);
}

}  // namespace nextcard
