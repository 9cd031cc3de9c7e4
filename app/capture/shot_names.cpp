// Screenshot file names: the machine field, the time, the extension, and the
// writer that takes the first free name.
#include <cerrno>
#include <ctime>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utf8proc.h>

#include "app/capture/capture.hpp"
#include "app/capture/capture_internal.hpp"
#include "base/file.hpp"
#include "base/path.hpp"
#include "base/text.hpp"

namespace tarvo {
namespace {

constexpr int kFieldMax = 32;
// Names are tried one second apart, so this covers ten minutes.
constexpr int kFreeNames = 600;

// Combining marks are not letters here: an e followed by a separate accent keeps the e and drops
// the accent.
bool isLetterOrDigit(utf8proc_int32_t rune) {
  switch (utf8proc_category(rune)) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_ND: return true;
    default: return false;
  }
}

// Exactly n decimal digits.
std::optional<int> digits(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    // parseStamp passes at most four digits, so v stays below 10000 and cannot overflow.
    v = v * 10 + (c - '0');
  }
  return v;
}

// YYYYMMDD_HHMMSS in local time; none for anything else, an impossible date
// or time included.
std::optional<ShotTime> parseStamp(std::string_view s) {
  if (s.size() != 15 || s[8] != '_') return std::nullopt;
  auto year = digits(s.substr(0, 4)), month = digits(s.substr(4, 2)), day = digits(s.substr(6, 2));
  auto hour = digits(s.substr(9, 2)), minute = digits(s.substr(11, 2)), second = digits(s.substr(13, 2));
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  // Only the lower end of the day is checked, as the upper one depends on the month; mktime
  // settles it below.
  if (*month < 1 || *month > 12 || *day < 1 || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
  std::tm tm{};
  tm.tm_year = *year - 1900;
  tm.tm_mon = *month - 1;
  tm.tm_mday = *day;
  tm.tm_hour = *hour;
  tm.tm_min = *minute;
  tm.tm_sec = *second;
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  // mktime carries an impossible day over instead of failing: 30 February 2024 comes back as 1
  // March, so the changed day and month give it away.
  if (t == static_cast<std::time_t>(-1) || tm.tm_mday != *day || tm.tm_mon != *month - 1) return std::nullopt;
  return std::chrono::system_clock::from_time_t(t);
}

}  // namespace

Result<void> makeFolders(const std::string& dir) {
  std::filesystem::path soFar;
  for (const auto& part : std::filesystem::path(dir)) {
    soFar /= part;
    if (::mkdir(soFar.c_str(), 0755) == 0) continue;
    // Kept at once, since stat may overwrite errno. An existing folder, or a link to one, is fine;
    // anything else of that name is reported as not a directory.
    const int err = errno;
    struct stat st {};
    if (err == EEXIST && ::stat(soFar.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    return Failf("mkdir {}: {}", soFar.string(), ErrnoText(err == EEXIST ? ENOTDIR : err));
  }
  return {};
}

std::string shotExtOf(std::string_view path) {
  const std::string lower = ToLower(path);
  // The two-part extensions come first, or a.hires.scr would yield only scr. The name must be
  // longer than the extension, which makes the index of the dot valid.
  for (std::string_view two : shotTwoPartExtensions) {
    if (lower.size() > two.size() && lower.ends_with(two) && lower[lower.size() - two.size() - 1] == '.') {
      return std::string(two);
    }
  }
  for (size_t i = lower.size(); i-- > 0;) {
    if (lower[i] == '/' || lower[i] == '\\') return {};
    if (lower[i] == '.') return lower.substr(i + 1);
  }
  return {};
}

std::string shotStem(std::string_view name) {
  const std::string ext = shotExtOf(name);
  if (ext.empty()) return std::string(name);
  return std::string(name.substr(0, name.size() - ext.size() - 1));
}

std::string shotMachineField(std::string_view text) {
  std::string out;
  int count = 0;
  bool dropped = false;
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(text.size());
  while (left > 0) {
    utf8proc_int32_t rune = -1;
    utf8proc_ssize_t n = utf8proc_iterate(p, left, &rune);
    if (n <= 0) n = 1;  // a byte that starts no character counts as a dropped one
    const std::string_view bytes(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
    p += n;
    left -= n;
    if (rune < 0 || !isLetterOrDigit(rune)) {
      dropped = true;
      continue;
    }
    // The dash for dropped characters waits until a kept one follows, so none leads and a run
    // gives one. After 31 characters it is the 32nd: the loop then stops before the next
    // character, and the dash left at the end is cut off.
    if (dropped && count > 0) {
      out += '-';
      count++;
    }
    dropped = false;
    if (count >= kFieldMax) break;
    out += bytes;
    count++;
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  return out;
}

std::string screenshotName(std::string_view machine, ShotTime time, std::string_view ext) {
  const std::time_t t = std::chrono::system_clock::to_time_t(time);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  // The fields are in local time, as parseStamp reads them back; fractions of a second are lost.
  return fmt::format("screenshot_{}_{:04}{:02}{:02}_{:02}{:02}{:02}.{}", shotMachineField(machine), tm.tm_year + 1900,
                     tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ext);
}

ParsedShotName parseScreenshotName(std::string_view name) {
  const std::string ext = shotExtOf(name);
  bool known = false;
  for (std::string_view e : shotExtensions) known = known || e == ext;
  if (!known) return {};
  const std::string stem = shotStem(name);
  std::vector<std::string_view> parts;
  std::string_view rest = stem;
  for (size_t at; (at = rest.find('_')) != std::string_view::npos; rest.remove_prefix(at + 1)) {
    parts.push_back(rest.substr(0, at));
  }
  parts.push_back(rest);
  // shotMachineField never writes an underscore, so a name made by screenshotName splits into four
  // parts: screenshot, machine, date and time.
  if (parts.size() != 4 || parts[0] != "screenshot" || parts[1].empty()) return {};
  auto time = parseStamp(std::string(parts[2]) + "_" + std::string(parts[3]));
  if (!time) return {};
  return {std::string(parts[1]), *time, ext, true};
}

Result<std::string> writeScreenshotFile(const std::string& dir, std::string_view machine, ShotTime time,
                                        std::string_view ext, std::span<const u8> bytes) {
  if (auto made = makeFolders(dir); !made) return Fail(made.error());
  for (int i = 0; i < kFreeNames; i++) {
    const std::string path = JoinPath({dir, screenshotName(machine, time + std::chrono::seconds(i), ext)});
    // O_EXCL makes looking for a free name and taking it one step, so an existing file, even one
    // made a moment ago by another process, is not overwritten.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return Failf("open {}: {}", path, ErrnoText(errno));
    size_t done = 0;
    int failed = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      // A write of 0 bytes could repeat for ever, so it counts as an I/O error.
      if (n <= 0) {
        failed = n < 0 ? errno : EIO;
        break;
      }
      done += static_cast<size_t>(n);
    }
    if (failed != 0) {
      ::close(fd);
      ::unlink(path.c_str());
      return Failf("write {}: {}", path, ErrnoText(failed));
    }
    // close can report a write error that came late; the file is removed then too, so a path is
    // returned only when every write and the close succeeded.
    if (::close(fd) != 0) {
      const int err = errno;
      ::unlink(path.c_str());
      return Failf("close {}: {}", path, ErrnoText(err));
    }
    return path;
  }
  return Failf("no free name in {}/ for a screenshot of {}", dir, machine);
}

}  // namespace tarvo
