// The file chooser's view: sort keys, filter sets, the view record, and the
// pure functions behind its list (natural name order, sorting, wildcard and
// extension filters, size text).
//
//   std::vector<kovui::Entry> list = ...;
//   kovui::sortView(list, kovui::SortName, false);   // folders first, file9 < file10
//   kovui::humanSize(1536);                           // "1.5 KB"
//   kovui::globMatch("*.tap", "GAME.TAP");            // true
//
// Lower-casing is Unicode's (utf8proc); names need not be valid UTF-8.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kovui/dialog_fs.hpp"

namespace kovui {

// How the list is ordered; any other value orders by name.
enum SortKey : int {
  SortName = 0,
  SortSize = 1,
  SortDate = 2,
  SortType = 3,
};

// A named set of file extensions. Extensions are written with or without a
// leading dot and compared without regard to case; no extensions accepts every file.
struct FilterSet {
  std::string Name;
  std::vector<std::string> Exts;
  std::string DefaultExt;  // added in save mode to a name without an extension
};

// What the list shows and how; the owner keeps it between dialogs.
struct View {
  bool ShowHidden = false;  // hidden entries are listed
  bool Details = false;     // column heads, Size, Modified and Info are shown
  SortKey Sort = SortName;
  bool Descending = false;
  int Filter = 0;  // index of the active filter set
};

// An entry's identity: its Path when set, else its Name.
[[nodiscard]] const std::string& entryKey(const Entry& e);

// Whether a comes before b in natural order: lower-cased, runs of digits
// compared by value (file9 < file10; a02 and a2 are equal), other characters
// by code point, a used-up text first.
[[nodiscard]] bool naturalLess(std::string_view a, std::string_view b);

// The sort extension of a name: the text after its last '.', lower-cased;
// empty when there is no dot or the only dot is the first character.
[[nodiscard]] std::string extOf(std::string_view name);

// Stable sort of a folder listing: folders first in both directions, then by
// the key (descending reverses it), ties by natural order, then listing order.
void sortView(std::vector<Entry>& entries, SortKey key, bool descending);

// Stable sort of a container's members: folders first, then the lower-cased
// names byte by byte.
void sortEntries(std::vector<Entry>& entries);

// Whether the whole name matches a shell wildcard pattern ('*', '?', classes
// such as [a-z] and [^0-9]) without regard to case. A malformed pattern
// (an unclosed or empty class, a range without an end) matches nothing.
[[nodiscard]] bool globMatch(std::string_view pattern, std::string_view name);

// Whether the name ends in a dot and one of the extensions (case-blind, one
// leading dot of each dropped); true when there are no extensions.
[[nodiscard]] bool matchFilter(std::string_view name, std::span<const std::string> exts);

// Whether the last element of path has an extension: the last '.' comes after
// the last '/' or '\' and is not the last character (".hidden" has one).
[[nodiscard]] bool hasExt(std::string_view path);

// The size as the Size column shows it: "1023 B", "1.0 KB", "1024.0 KB", "1.0 MB", "1.0 GB".
[[nodiscard]] std::string humanSize(i64 bytes);

// The Size cell of an entry: humanSize(Size) for a non-folder with a positive
// size or a modification time (so an empty file shows "0 B"); else empty.
[[nodiscard]] std::string sizeCell(const Entry& e);

// The Modified cell: the time in local time as "2024-03-09 17:05"; empty
// without a time or for a folder.
[[nodiscard]] std::string modifiedCell(const Entry& e);

// Whether the lower-cased text begins with the lower-cased prefix.
[[nodiscard]] bool foldHasPrefix(std::string_view text, std::string_view prefix);

}  // namespace kovui
