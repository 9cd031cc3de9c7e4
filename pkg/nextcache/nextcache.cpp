/*
 * Keeps saved machine states on disk, each under a key that tells what it was made from, and hands
 * one back only while that key still matches. Write lays out a magic text, a four-byte length, a
 * JSON header and the raw state, then moves the finished file into place. Decode checks the same
 * parts in that order, and both Read and List reach it through load. ReadFiles and Combine reduce
 * the firmware files to one digest, which names the cache file through Path and is compared again
 * by Key::Diff. Prune deletes entries that are unreadable or no longer wanted, along with leftover
 * temporary files.
 */
#include "pkg/nextcache/nextcache.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <map>

#include <fcntl.h>
#include <fmt/format.h>
#include <openssl/evp.h>
#include <stdlib.h>
#include <unistd.h>

#include "base/file.hpp"

namespace nextcache {

namespace fs = std::filesystem;
using tarvo::ErrnoText;
using tarvo::Errorf;
using tarvo::Fail;
using tarvo::Failf;

namespace {

constexpr std::string_view kMagic = "ZXNEXTCACHE1\n";
// Hashed ahead of the file list in Combine, so changing it changes every firmware digest and with
// it the names of the cache files.
constexpr std::string_view kTag = "tarvo-next-firmware-v1";
// 256 << 20 is 268435456 bytes, the limit load passes when reading a cache file.
constexpr std::size_t kMaxCacheBytes = 256u << 20;
// Write names its temporary files with this and isTemp recognizes them by it, so the two must
// agree.
constexpr std::string_view kTempPrefix = ".nextcache-";

// The header as written, in its field order.
struct header {
  nextcache::Key key;
  std::string stage;
  i64 frames = 0;
  std::string created;
  // The exact number of bytes after the header; Decode refuses the file if more or fewer follow.
  i64 state_len = 0;
  std::string state_sha256;
};
constexpr auto Fields(const header*) {
  using jsonrecord::Field, jsonrecord::Write;
  return std::make_tuple(Field("key", &header::key, Write::Always), Field("stage", &header::stage, Write::Always),
                         Field("frames", &header::frames, Write::Always),
                         Field("created", &header::created, Write::Always),
                         Field("state_len", &header::state_len, Write::Always),
                         Field("state_sha256", &header::state_sha256, Write::Always));
}

std::array<u8, 32> sha256(std::span<const u8> bytes) {
  // SHA-256 gives exactly 32 bytes, so the array fits and the returned length is not needed.
  std::array<u8, 32> d{};
  unsigned len = 0;
  EVP_Digest(bytes.data(), bytes.size(), d.data(), &len, EVP_sha256(), nullptr);
  return d;
}

std::string hex(std::span<const u8> bytes) {
  std::string s;
  s.reserve(bytes.size() * 2);
  // Lower case matters: digests are compared as text in Decode and in the key comparison.
  for (u8 b : bytes) s += fmt::format("{:02x}", b);
  return s;
}

// Takes exactly 64 digits in either case. out may be partly written when it returns false.
bool parseHex(std::string_view s, std::array<u8, 32>& out) {
  if (s.size() != 64) return false;
  const auto nib = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < 32; i++) {
    const int hi = nib(s[2 * i]), lo = nib(s[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    // For "a5" the halves are 10 and 5, and 10 << 4 | 5 is 165.
    out[i] = static_cast<u8>(hi << 4 | lo);
  }
  return true;
}

void putBE(std::vector<u8>& out, u64 v, int bytes) {
  // Most significant byte first: 300 in four bytes is appended as 00 00 01 2C.
  for (int i = bytes - 1; i >= 0; i--) out.push_back(static_cast<u8>(v >> (8 * i)));
}

// RFC 3339 with the local zone's offset, to the whole second.
std::string rfc3339(Time t) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&secs, &tm);
  const long off = tm.tm_gmtoff;
  std::string zone = "Z";
  if (off != 0) {
    const long a = off < 0 ? -off : off;
    // The offset is in seconds east of UTC: 19800 gives 19800 / 3600 = 5 and 330 % 60 = 30, so
    // +05:30. The sign is split off first so that both divisions work on a positive number.
    zone = fmt::format("{}{:02}:{:02}", off < 0 ? '-' : '+', a / 3600, a / 60 % 60);
  }
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                     tm.tm_min, tm.tm_sec, zone);
}

// The time of an RFC 3339 text; nullopt when it is not one.
std::optional<Time> parseRFC3339(std::string_view s) {
  // Reads exactly n digits at a position, or gives -1 when the text is too short or holds anything
  // else. The range checks below reject that -1.
  const auto num = [&](std::size_t at, std::size_t n) -> int {
    if (at + n > s.size()) return -1;
    int v = 0;
    for (std::size_t i = at; i < at + n; i++) {
      if (s[i] < '0' || s[i] > '9') return -1;
      v = v * 10 + (s[i] - '0');
    }
    return v;
  };
  // 20 characters is the shortest full form, with a one-letter zone. The length is tested first,
  // so the fixed positions after it are in range.
  if (s.size() < 20 || s[4] != '-' || s[7] != '-' || (s[10] != 'T' && s[10] != 't') || s[13] != ':' || s[16] != ':')
    return std::nullopt;
  const int y = num(0, 4), mo = num(5, 2), d = num(8, 2), h = num(11, 2), mi = num(14, 2), se = num(17, 2);
  // Second 60 is let through for leap seconds; the sum below carries it into the next minute.
  if (y < 0 || mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59 || se < 0 || se > 60)
    return std::nullopt;
  std::size_t at = 19;
  if (at < s.size() && s[at] == '.') {
    // A fraction of a second is passed over and does not count towards the result.
    at++;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') at++;
  }
  long offset = 0;
  if (at < s.size() && (s[at] == 'Z' || s[at] == 'z')) {
    at++;
  } else if (at < s.size() && (s[at] == '+' || s[at] == '-')) {
    const int oh = num(at + 1, 2), om = num(at + 4, 2);
    if (oh < 0 || om < 0 || at + 3 >= s.size() || s[at + 3] != ':') return std::nullopt;
    // The offset is later subtracted to reach UTC: 12:00:00+05:30 has an offset of 19800 and
    // becomes 06:30:00.
    offset = (s[at] == '-' ? -1 : 1) * (oh * 3600L + om * 60L);
    at += 6;
  } else {
    return std::nullopt;
  }
  // Nothing may follow the zone.
  if (at != s.size()) return std::nullopt;
  const std::chrono::year_month_day ymd{std::chrono::year(y), std::chrono::month(static_cast<unsigned>(mo)),
                                        std::chrono::day(static_cast<unsigned>(d))};
  // Catches days the simple range test lets by, such as 30 February.
  if (!ymd.ok()) return std::nullopt;
  const auto t = std::chrono::sys_days(ymd) + std::chrono::hours(h) + std::chrono::minutes(mi) +
                 std::chrono::seconds(se) - std::chrono::seconds(offset);
  // The clock counts in nanoseconds: only some 292 years either side of 1970 fit.
  constexpr auto kReach =
      std::chrono::duration_cast<std::chrono::seconds>(Time::duration::max()) - std::chrono::days(1);
  // Checked while t still counts whole seconds; converting to the clock's finer unit first could
  // overflow before the test.
  if (std::chrono::abs(t.time_since_epoch()) > kReach) return std::nullopt;
  return std::chrono::time_point_cast<Time::duration>(t);
}

// The firmware words of cached against current, naming files with noun.
std::vector<std::string> firmwareWords(const Firmware& cached, const Firmware& current, std::string_view noun) {
  std::vector<std::string> words;
  if (cached.Digest == current.Digest) return words;
  // Holds pointers into cached.Files, which outlives the map.
  std::map<std::string, const FileDigest*> had;
  for (const FileDigest& f : cached.Files) had[f.Path] = &f;
  std::map<std::string, bool> now;
  for (const FileDigest& f : current.Files) {
    now[f.Path] = true;
    const auto it = had.find(f.Path);
    if (it == had.end())
      words.push_back(fmt::format("{} {} (not in the cache)", noun, f.Path));
    else if (it->second->SHA256 != f.SHA256 || it->second->Size != f.Size)
      words.push_back(fmt::format("{} {}", noun, f.Path));
  }
  for (const FileDigest& f : cached.Files)
    if (!now.contains(f.Path)) words.push_back(fmt::format("{} {} (no longer used)", noun, f.Path));
  // The digests differ although the lists show nothing, so something must still be said: Read
  // takes an empty list of words as a match.
  if (words.empty()) words.emplace_back("the firmware digest");
  return words;
}

std::string joinPatches(const std::optional<std::vector<std::string>>& p) {
  std::string s;
  if (!p) return s;
  for (std::size_t i = 0; i < p->size(); i++) {
    // The NUL between entries keeps {"ab"} and {"a", "b"} apart. An absent list and an empty one
    // both give an empty text and so compare equal.
    if (i > 0) s.push_back('\0');
    s += (*p)[i];
  }
  return s;
}

Result<Entry> load(const std::string& path) {
  auto bytes = tarvo::ReadFile(path, kMaxCacheBytes);
  if (!bytes) {
    // A missing file gets its own error so that callers can tell it from one that could not be
    // read.
    if (tarvo::Is(bytes.error(), tarvo::ErrNotExist)) return Fail(Error(ErrNoCache));
    return Fail(bytes.error());
  }
  return Decode(*bytes);
}

bool isTemp(const std::string& name) {
  // The length test demands at least one character between the prefix and ".tmp", so the two alone
  // do not match.
  return name.starts_with(kTempPrefix) && name.ends_with(".tmp") && name.size() > kTempPrefix.size() + 4;
}

}  // namespace

Error StaleError(const std::vector<std::string>& differs) {
  std::string words;
  for (std::size_t i = 0; i < differs.size(); i++) words += (i > 0 ? ", " : "") + differs[i];
  return Error(ErrStale, "nextcache: the cache is stale: " + words);
}

// Brings spellings of one path together: "/machines\next/" becomes "MACHINES/NEXT". Only slashes
// at the ends are trimmed; repeated ones inside stay.
std::string canonicalPath(std::string_view path) {
  std::string s(path);
  std::ranges::replace(s, '\\', '/');
  const auto first = s.find_first_not_of('/');
  if (first == std::string::npos) return "";
  s = s.substr(first, s.find_last_not_of('/') - first + 1);
  // The character is taken as unsigned because toupper is undefined for negative values.
  std::ranges::transform(s, s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

std::string SHA256Hex(std::span<const u8> bytes) { return hex(sha256(bytes)); }

Result<Firmware> Combine(std::vector<FileDigest> files) {
  for (FileDigest& f : files) f.Path = canonicalPath(f.Path);
  // Sorting after the paths are made uniform makes the digest independent of the order and
  // spelling the caller used. It also puts duplicates side by side, where the loop finds them.
  std::ranges::sort(files, {}, &FileDigest::Path);
  std::vector<u8> data(kTag.begin(), kTag.end());
  for (std::size_t i = 0; i < files.size(); i++) {
    const FileDigest& f = files[i];
    if (i > 0 && files[i - 1].Path == f.Path) return Failf("nextcache: {} is listed twice", f.Path);
    std::array<u8, 32> d{};
    if (!parseHex(f.SHA256, d)) return Failf("nextcache: {} has no SHA-256", f.Path);
    // The length in front marks where the path ends, so different lists cannot run together into
    // the same bytes. The size and digest that follow have fixed widths.
    putBE(data, f.Path.size(), 4);
    data.insert(data.end(), f.Path.begin(), f.Path.end());
    putBE(data, static_cast<u64>(f.Size), 8);
    data.insert(data.end(), d.begin(), d.end());
  }
  return Firmware{.Digest = SHA256Hex(data), .Files = std::move(files)};
}

Result<Firmware> ReadFiles(nextcard::ImageReader& card, std::span<const std::string> required,
                           std::span<const std::string> optional) {
  auto vol = nextcard::Open(card);
  if (!vol) return Fail(tarvo::Wrap("nextcache: the card cannot be read", vol.error()));
  std::vector<FileDigest> files;
  const auto one = [&](const std::string& path, bool needed) -> Result<void> {
    const nextcard::Node* n = vol->Root.Find(path);
    // A directory counts as missing. An optional file that is missing is left out of the list, so
    // its later appearance changes the digest.
    if (n == nullptr || n->IsDir()) {
      if (needed) return Failf("nextcache: the card has no {}", path);
      return {};
    }
    auto bytes = vol->ReadFile(*n);
    if (!bytes) return Fail(tarvo::Wrap(fmt::format("nextcache: {} cannot be read", path), bytes.error()));
    files.push_back({.Path = path, .Size = static_cast<i64>(bytes->size()), .SHA256 = SHA256Hex(*bytes)});
    return {};
  };
  for (const std::string& p : required)
    if (auto ok = one(p, true); !ok) return Fail(ok.error());
  for (const std::string& p : optional)
    if (auto ok = one(p, false); !ok) return Fail(ok.error());
  return Combine(std::move(files));
}

// An empty result means the keys match. Startup is not compared here; DiffFor adds it for the one
// stage that depends on it.
std::vector<std::string> Key::Diff(const Key& cached, const Key& current) {
  std::vector<std::string> words;
  if (cached.BootROM != current.BootROM) words.emplace_back("the boot ROM");
  if (cached.DivMMCROM != current.DivMMCROM) words.emplace_back("the DivMMC ROM");
  for (std::string& w : firmwareWords(cached.Firmware, current.Firmware, "firmware file"))
    words.push_back(std::move(w));
  if (cached.Issue != current.Issue) words.emplace_back("the board issue");
  // The patches are compared in order, so the same patches listed in another order count as a
  // difference.
  if (joinPatches(cached.Patches) != joinPatches(current.Patches)) words.emplace_back("the ROM patches");
  if (cached.Version != current.Version) words.emplace_back("the Tarvo version");
  if (cached.Layout != current.Layout) words.emplace_back("the layout of the machine's state");
  return words;
}

std::vector<std::string> Key::DiffFor(std::string_view stage, const Key& cached, const Key& current) {
  std::vector<std::string> words = Diff(cached, current);
  if (stage == kSettled)
    for (std::string& w : firmwareWords(cached.Startup, current.Startup, "start-up file"))
      words.push_back(std::move(w));
  return words;
}

std::string Path(const std::string& folder, std::string_view firmware, std::string_view stage) {
  // Only the first 24 characters of the digest go into the name, so Read compares the whole digest
  // once the file is loaded.
  return (fs::path(folder) / fmt::format("{}.{}.zxnc", firmware.substr(0, 24), stage)).string();
}

Result<void> Write(const std::string& folder, const Entry& entry) {
  if (entry.Key.Firmware.Digest.empty()) return Fail(Error("nextcache: no firmware digest in the key"));
  Time created = entry.Created;
  // A default Time counts as not set. The present time is cut to whole seconds because the header
  // keeps no finer part.
  if (created == Time{}) created = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  const header h{.key = entry.Key,
                 .stage = entry.Stage,
                 .frames = entry.Frames,
                 .created = rfc3339(created),
                 .state_len = static_cast<i64>(entry.State.size()),
                 .state_sha256 = SHA256Hex(entry.State)};
  const std::string json = jsonrecord::Encode(h).dump();
  std::vector<u8> out(kMagic.begin(), kMagic.end());
  putBE(out, json.size(), 4);
  out.insert(out.end(), json.begin(), json.end());
  out.insert(out.end(), entry.State.begin(), entry.State.end());

  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return Failf("nextcache: cannot make {}: {}", folder, ec.message());
  // The temporary file sits in the target folder so that the rename stays on one file system and
  // replaces an older entry in a single step.
  std::string tmp = (fs::path(folder) / (std::string(kTempPrefix) + "XXXXXX.tmp")).string();
  // The 4 is the length of ".tmp", which mkstemps must leave alone; it writes the chosen name back
  // into tmp.
  const int fd = ::mkstemps(tmp.data(), 4);
  if (fd < 0) return Failf("nextcache: cannot write in {}: {}", folder, ErrnoText(errno));
  std::string failures;
  // write may take only part of the data, so the loop goes on from done, and a call interrupted by
  // a signal is repeated.
  for (std::size_t done = 0; done < out.size();) {
    const ssize_t n = ::write(fd, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A return of 0 sets no errno, so EIO is reported in its place.
      failures = fmt::format("write {}: {}", tmp, ErrnoText(n < 0 ? errno : EIO));
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close, so its result counts as well.
  if (::close(fd) != 0) failures += fmt::format("{}close {}: {}", failures.empty() ? "" : "; ", tmp, ErrnoText(errno));
  if (!failures.empty()) {
    ::unlink(tmp.c_str());
    return Fail(Error(failures));
  }
  const std::string path = Path(folder, entry.Key.Firmware.Digest, entry.Stage);
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    // Saved first, since unlink may overwrite errno.
    const int err = errno;
    ::unlink(tmp.c_str());
    return Failf("rename {}: {}", path, ErrnoText(err));
  }
  return {};
}

Result<Entry> Decode(std::span<const u8> file) {
  const auto damaged = [] { return Fail(Error(ErrDamaged)); };
  // The size test runs first and keeps both the comparison and the four length bytes below inside
  // the file.
  if (file.size() < kMagic.size() + 4 || !std::equal(kMagic.begin(), kMagic.end(), file.begin())) return damaged();
  const std::size_t at = kMagic.size();
  const u32 len = static_cast<u32>(file[at]) << 24 | static_cast<u32>(file[at + 1]) << 16 |
                  static_cast<u32>(file[at + 2]) << 8 | file[at + 3];
  const std::size_t body = at + 4;
  // Compared with what remains instead of adding len to body; the subtraction cannot wrap after
  // the size test above.
  if (len == 0 || len > file.size() - body) return damaged();
  const auto text = file.subspan(body, len);
  // With exceptions turned off, bad JSON comes back as a discarded value.
  const auto json = nlohmann::ordered_json::parse(text.begin(), text.end(), nullptr, false);
  if (json.is_discarded()) return damaged();
  auto h = jsonrecord::Decode<header>(json);
  if (!h) return damaged();
  const auto state = file.subspan(body + len);
  // The sign is tested before the cast, as -1 would otherwise turn into a huge length. The cheap
  // length test also spares hashing a state that was cut short.
  if (h->state_len < 0 || static_cast<u64>(h->state_len) != state.size() || SHA256Hex(state) != h->state_sha256)
    return damaged();
  const auto created = parseRFC3339(h->created);
  if (!created) return damaged();
  return Entry{.Key = std::move(h->key),
               .Stage = std::move(h->stage),
               .Frames = h->frames,
               .Created = *created,
               .State = std::vector<u8>(state.begin(), state.end())};
}

Result<Entry> Read(const std::string& folder, std::string_view stage, const Key& key) {
  auto e = load(Path(folder, key.Firmware.Digest, stage));
  if (!e) return e;
  // The file name holds only part of the digest, so a file whose header disagrees with its name is
  // reported as damaged, not as stale.
  if (e->Stage != stage || e->Key.Firmware.Digest != key.Firmware.Digest) return Fail(Error(ErrDamaged));
  if (auto words = Key::DiffFor(stage, e->Key, key); !words.empty()) return Fail(StaleError(words));
  return e;
}

std::vector<Info> List(const std::string& folder) {
  std::vector<std::string> paths;
  std::error_code ec;
  // Errors go into ec and end the loop, so a folder that does not exist gives an empty list.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.ends_with(".zxnc")) paths.push_back(it->path().string());
  }
  // Directory order is unspecified; sorting makes the result repeatable.
  std::ranges::sort(paths);
  std::vector<Info> out;
  for (const std::string& p : paths) {
    Info info;
    info.Path = p;
    std::error_code sizeErr;
    const auto size = fs::file_size(p, sizeErr);
    if (!sizeErr) info.Size = static_cast<i64>(size);
    // Each file is read and checked in full. One that fails stays in the list with its error,
    // which Prune uses to remove it.
    if (auto e = load(p); e) {
      info.Stage = std::move(e->Stage);
      info.Key = std::move(e->Key);
      info.Frames = e->Frames;
      info.Created = e->Created;
    } else {
      info.Err = e.error();
    }
    out.push_back(std::move(info));
  }
  return out;
}

Pruned Prune(const std::string& folder, const std::function<bool(const Info&)>& keep) {
  Pruned r;
  const auto remove = [&](const std::string& path) -> bool {
    // A file that is already gone counts as removed.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      r.Err = Errorf("remove {}: {}", path, ErrnoText(errno));
      return false;
    }
    r.Count++;
    return true;
  };
  // keep is asked only about entries that could be read; the others go without asking. The first
  // removal that fails ends the work, with Count holding what was done so far.
  for (const Info& info : List(folder))
    if ((info.Err || !keep(info)) && !remove(info.Path)) return r;
  std::error_code ec;
  // The names are collected before anything is deleted, so the folder does not change under the
  // iterator.
  std::vector<std::string> temps;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (isTemp(it->path().filename().string())) temps.push_back(it->path().string());
  for (const std::string& t : temps)
    if (!remove(t)) return r;
  return r;
}

}  // namespace nextcache
