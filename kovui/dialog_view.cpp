/*
 * Orders, filters and formats the entries of the chooser's list, with no state kept between calls.
 * Names are lower-cased before they are compared, so sorting, wildcards and extension filters
 * agree on case. naturalCompare is the base of the view's order and breaks ties for the other sort
 * keys. Wildcards go through two stages: validGlob checks the whole pattern first, then globRun
 * matches it and relies on that check.
 */
#include "kovui/dialog_view.hpp"

#include <algorithm>
#include <ctime>
#include <optional>

#include <fmt/format.h>

#include "kovui/dialog_text.hpp"

namespace kovui {

using detail::decodeRune;
using detail::foldLower;

const std::string& entryKey(const Entry& e) { return e.Path.empty() ? e.Name : e.Path; }

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// -1, 0 or 1 as a is before, level with or after b in natural order.
int naturalCompare(std::string_view a, std::string_view b) {
  // x and y are views into these two strings, so both must live until the comparison ends.
  const std::string la = foldLower(a);
  const std::string lb = foldLower(b);
  std::string_view x = la;
  std::string_view y = lb;
  while (!x.empty() && !y.empty()) {
    if (isDigit(x.front()) && isDigit(y.front())) {
      // Cuts the leading digits off s and returns them without their zeros: "007b" yields "7" and
      // leaves "b". A run of zeros only yields an empty text, which sorts before any other number.
      auto run = [](std::string_view& s) {
        std::size_t n = 0;
        while (n < s.size() && isDigit(s[n])) ++n;
        std::string_view r = s.substr(0, n);
        s.remove_prefix(n);
        while (!r.empty() && r.front() == '0') r.remove_prefix(1);
        return r;
      };
      const std::string_view rx = run(x);
      const std::string_view ry = run(y);
      // Without leading zeros the longer run is the larger number, and runs of equal length
      // compare correctly as text. No integer is built, so digits of any length cannot overflow:
      // "9" against "10" is settled by 1 < 2.
      if (rx.size() != ry.size()) return rx.size() < ry.size() ? -1 : 1;
      if (const int c = rx.compare(ry); c != 0) return c < 0 ? -1 : 1;
      continue;
    }
    const auto rx = decodeRune(x);
    const auto ry = decodeRune(y);
    if (rx.cp != ry.cp) return rx.cp < ry.cp ? -1 : 1;
    x.remove_prefix(rx.len);
    y.remove_prefix(ry.len);
  }
  // At least one side is used up here, so the sizes only tell which one still has text left.
  if (x.size() == y.size()) return 0;
  return x.size() < y.size() ? -1 : 1;
}

template <class T>
int cmp3(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

int keyCompare(const Entry& a, const Entry& b, SortKey key) {
  int c = 0;
  switch (key) {
    case SortSize: c = cmp3(a.Size, b.Size); break;
    case SortDate:
      // An entry without a time counts as the earliest.
      if (a.ModTime.has_value() != b.ModTime.has_value()) {
        c = a.ModTime ? 1 : -1;
      } else if (a.ModTime) {
        c = cmp3(*a.ModTime, *b.ModTime);
      }
      break;
    case SortType: c = cmp3(extOf(a.Name), extOf(b.Name)); break;
    default: break;
  }
  // Equal keys, and sorting by name itself, fall through to the natural order of the names.
  return c != 0 ? c : naturalCompare(a.Name, b.Name);
}

}  // namespace

bool naturalLess(std::string_view a, std::string_view b) { return naturalCompare(a, b) < 0; }

std::string extOf(std::string_view name) {
  const auto dot = name.rfind('.');
  // A leading dot marks a name such as ".profile", not an extension.
  if (dot == std::string_view::npos || dot == 0) return {};
  return foldLower(name.substr(dot + 1));
}

void sortView(std::vector<Entry>& entries, SortKey key, bool descending) {
  std::stable_sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
    // Decided before the direction is looked at, which keeps folders on top when descending.
    if (a.IsDir != b.IsDir) return a.IsDir;
    const int c = keyCompare(a, b, key);
    // Turning the test round, instead of reversing a sorted list, leaves equal entries in listing
    // order. Both tests are strict, as std::stable_sort requires; c >= 0 would break that.
    return descending ? c > 0 : c < 0;
  });
}

void sortEntries(std::vector<Entry>& entries) {
  std::vector<std::pair<std::string, Entry>> keyed;
  keyed.reserve(entries.size());
  // std::move(e) is only a cast here; the entry is moved inside emplace_back, after foldLower has
  // already read its name.
  for (auto& e : entries) keyed.emplace_back(foldLower(e.Name), std::move(e));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    if (a.second.IsDir != b.second.IsDir) return a.second.IsDir;
    return a.first < b.first;
  });
  for (std::size_t i = 0; i < keyed.size(); ++i) entries[i] = std::move(keyed[i].second);
}

namespace {

// Reads one class character; none at the end of the pattern or on a '-' or
// ']' where a character must stand.
std::optional<char32_t> classChar(std::string_view& p) {
  if (p.empty() || p.front() == '-' || p.front() == ']') return std::nullopt;
  const auto r = decodeRune(p);
  p.remove_prefix(r.len);
  return r.cp;
}

// Parses a class after its '['; on success p is past the ']'. Sets *hit to
// whether c is a member (when c is given).
bool parseClass(std::string_view& p, std::optional<char32_t> c, bool* hit) {
  bool negate = false;
  if (!p.empty() && p.front() == '^') {
    negate = true;
    p.remove_prefix(1);
  }
  bool in = false;
  int ranges = 0;
  for (;;) {
    // A ']' closes the class only after at least one member. In "[]a]" the first ']' therefore
    // goes to classChar, which refuses it, and the pattern is malformed.
    if (!p.empty() && p.front() == ']' && ranges > 0) {
      p.remove_prefix(1);
      break;
    }
    const auto lo = classChar(p);
    if (!lo) return false;
    char32_t hi = *lo;
    if (!p.empty() && p.front() == '-') {
      p.remove_prefix(1);
      const auto h = classChar(p);
      if (!h) return false;
      hi = *h;
    }
    // A single character is a range with hi equal to lo. A reversed range such as [z-a] parses but
    // holds nothing.
    if (c && *lo <= *c && *c <= hi) in = true;
    ++ranges;
  }
  if (hit) *hit = in != negate;
  return true;
}

// Checking the whole pattern up front makes "x[" fail for every name, even one that would already
// differ at "x".
bool validGlob(std::string_view p) {
  while (!p.empty()) {
    if (p.front() == '[') {
      p.remove_prefix(1);
      if (!parseClass(p, std::nullopt, nullptr)) return false;
    } else {
      p.remove_prefix(decodeRune(p).len);
    }
  }
  return true;
}

// Matches a valid pattern against the whole name, backtracking to the last
// '*' on a mismatch (linear in practice, never exponential).
bool globRun(std::string_view p, std::string_view s) {
  // Holds the pattern after the last '*' and the place in the name where that rest was last tried.
  // Earlier stars need no record, since the latest one can take up whatever they left.
  std::optional<std::pair<std::string_view, std::string_view>> star;
  for (;;) {
    if (!p.empty() && p.front() == '*') {
      while (!p.empty() && p.front() == '*') p.remove_prefix(1);
      star = {{p, s}};
      continue;
    }
    if (p.empty() && s.empty()) return true;
    if (!p.empty() && !s.empty()) {
      const auto rs = decodeRune(s);
      bool ok = false;
      std::string_view np = p;
      if (np.front() == '?') {
        np.remove_prefix(1);
        ok = true;
      } else if (np.front() == '[') {
        np.remove_prefix(1);
        (void)parseClass(np, rs.cp, &ok);
      } else {
        const auto rp = decodeRune(np);
        // Literals compare as bytes, so an invalid byte matches only itself; a class sees it as
        // U+FFFD.
        ok = np.substr(0, rp.len) == s.substr(0, rs.len);
        np.remove_prefix(rp.len);
      }
      if (ok) {
        p = np;
        s.remove_prefix(rs.len);
        continue;
      }
    }
    // Mismatch: let the last '*' take one more character.
    if (!star || star->second.empty()) return false;
    // For "*b" on "ab", "b" fails against "a", the star takes the "a", and the retry at "b"
    // succeeds.
    star->second.remove_prefix(decodeRune(star->second).len);
    p = star->first;
    s = star->second;
  }
}

}  // namespace

bool globMatch(std::string_view pattern, std::string_view name) {
  const std::string p = foldLower(pattern);
  if (!validGlob(p)) return false;
  // The folded name is a temporary that lives until globRun returns, so the view into it stays
  // valid.
  return globRun(p, foldLower(name));
}

bool matchFilter(std::string_view name, std::span<const std::string> exts) {
  if (exts.empty()) return true;
  const std::string n = foldLower(name);
  for (const auto& ext : exts) {
    std::string_view x = ext;
    if (!x.empty() && x.front() == '.') x.remove_prefix(1);
    // The dot is part of the wanted ending, so a file called just "tap" does not pass the filter
    // "tap".
    const std::string want = "." + foldLower(x);
    if (n.ends_with(want)) return true;
  }
  return false;
}

bool hasExt(std::string_view path) {
  const auto dot = path.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == path.size()) return false;
  const auto sep = path.find_last_of("/\\");
  return sep == std::string_view::npos || dot > sep;
}

std::string humanSize(i64 bytes) {
  constexpr i64 KB = 1024, MB = KB * 1024, GB = MB * 1024;
  // The unit is chosen from the exact byte count before rounding, which is why 1048575 shows as
  // "1024.0 KB" and not as "1.0 MB".
  if (bytes < KB) return fmt::format("{} B", bytes);
  if (bytes < MB) return fmt::format("{:.1f} KB", static_cast<double>(bytes) / KB);
  if (bytes >= GB) return fmt::format("{:.1f} GB", static_cast<double>(bytes) / GB);
  return fmt::format("{:.1f} MB", static_cast<double>(bytes) / MB);
}

std::string sizeCell(const Entry& e) {
  // A size of 0 without a time is taken as unknown and left blank.
  if (e.IsDir || (e.Size <= 0 && !e.ModTime)) return {};
  return humanSize(e.Size);
}

std::string modifiedCell(const Entry& e) {
  if (e.IsDir || !e.ModTime) return {};
  const std::time_t t = std::chrono::system_clock::to_time_t(*e.ModTime);
  std::tm tm{};
  // localtime_r fills the caller's tm, not a shared one, and returns null when the year cannot be
  // represented.
  if (::localtime_r(&t, &tm) == nullptr) return {};
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                     tm.tm_min);
}

bool foldHasPrefix(std::string_view text, std::string_view prefix) {
  return foldLower(text).starts_with(foldLower(prefix));
}

}  // namespace kovui
