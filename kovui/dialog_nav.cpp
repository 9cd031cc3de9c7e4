/*
 * Moves the model between folders, containers and the Recent view, and keeps selection and name
 * field in step. setDir, setContainer and showRecent replace raw, drop selection and scroll, and
 * call rebuild to derive entries; goUp, openPlace and openSelection go through them. Those three
 * do not touch the name, so their callers clear it in open mode once the move has succeeded. The
 * name field works the other way: editedName and complete change the text and let typeAhead move
 * the selection.
 */
#include <algorithm>

#include <fmt/format.h>

#include "kovui/dialog_model.hpp"
#include "kovui/dialog_paths.hpp"
#include "kovui/dialog_text.hpp"

namespace kovui {

using detail::charCount;
using detail::trimSpace;

Result<std::vector<Entry>> DialogModel::readDir(std::string_view path) const {
  if (const auto* h = dynamic_cast<const HiddenAware*>(fs.get())) return h->ReadDirAll(path);
  return fs->ReadDir(path);
}

// Lists before changing anything but err, so a failed move leaves the old view intact. The path is
// copied only after the messages are cleared, so it must not be a view into err, hint or confirm.
bool DialogModel::setDir(std::string_view path) {
  auto list = readDir(path);
  if (!list) {
    err = list.error().Message();
    return false;
  }
  err.clear();
  hint.clear();
  confirm.clear();
  dir = std::string(path);
  container.clear();
  recent = false;
  raw = std::move(*list);
  sel = -1;
  scroll = 0;
  rebuild();
  return true;
}

bool DialogModel::setContainer(std::string_view path) {
  auto list = fs->ReadContainer(path);
  if (!list) {
    err = list.error().Message();
    return false;
  }
  err.clear();
  hint.clear();
  confirm.clear();
  // dir keeps its value, which is what lets goUp return to the folder by listing it again.
  container = std::string(path);
  recent = false;
  raw = std::move(*list);
  sel = -1;
  scroll = 0;
  rebuild();
  return true;
}

// Built from the configured paths alone, without asking whether the files still exist;
// acceptSelection finds that out.
std::vector<Entry> DialogModel::recentEntries() const {
  std::vector<Entry> out;
  const std::string home = fs->UserHome();
  for (const std::string& p : cfg.Recent) {
    if (p.empty()) continue;
    std::string folder = fs->Dir(p);
    // The character after the home prefix must be a separator: with home /home/me, /home/me/games
    // becomes ~/games but /home/mel stays as it is.
    if (!home.empty() && folder.starts_with(home) &&
        (folder.size() == home.size() || folder[home.size()] == '/' || folder[home.size()] == '\\')) {
      folder = "~" + folder.substr(home.size());
    }
    Entry e;
    e.Name = baseOf(p);
    e.Path = p;
    e.Detail = std::move(folder);
    out.push_back(std::move(e));
  }
  return out;
}

void DialogModel::showRecent() {
  err.clear();
  hint.clear();
  confirm.clear();
  container.clear();
  recent = true;
  raw = recentEntries();
  sel = -1;
  scroll = 0;
  rebuild();
  if (entries.empty()) hint = "Nothing here yet";
}

void DialogModel::goUp() {
  const bool ok = (!container.empty() || recent) ? setDir(std::string(dir)) : setDir(fs->Dir(dir));
  if (ok && cfg.Mode == ModeOpen) clearName();
}

void DialogModel::openPlace(const Place& place) {
  if (place.Path == recentPlace) {
    showRecent();
    return;
  }
  if (setDir(place.Path) && cfg.Mode == ModeOpen) clearName();
}

void DialogModel::openSelection() {
  if (sel < 0 || sel >= static_cast<int>(entries.size())) return;
  // A copy, because setContainer and setDir replace entries.
  const Entry e = entries[sel];
  bool ok = false;
  // Tested before IsDir, so an entry that is both opens as a container. Within a container this
  // branch is closed, and a nested container that is not a folder is treated as a file.
  if (e.IsContainer && container.empty()) {
    ok = setContainer(fs->Join({dir, e.Name}));
  } else if (!e.IsDir) {
    if (cfg.Mode == ModeSave) {
      setName(e.Name, true);
    } else {
      acceptSelection();
    }
    return;
  } else if (!container.empty()) {
    return;  // folder members of a container are not browsed
  } else {
    ok = setDir(fs->Join({dir, e.Name}));
  }
  if (ok && cfg.Mode == ModeOpen) clearName();
}

void DialogModel::selectIndex(int i) {
  if (i < 0 || i >= static_cast<int>(entries.size())) return;
  sel = i;
  scrollToSel();
  hint.clear();
  confirm.clear();
  const Entry& e = entries[i];
  if (cfg.Mode == ModeSave) {
    if (!e.IsDir) setName(e.Name, true);
  } else if (e.IsDir || e.IsContainer) {
    clearName();
  } else {
    // Marked as not typed, so commit accepts the selected entry itself. This matters in the Recent
    // view, where the file need not lie in dir.
    setName(e.Name, false);
  }
}

void DialogModel::moveSel(int delta) {
  const int n = static_cast<int>(entries.size());
  if (n == 0) return;
  if (sel < 0) {
    selectIndex(0);
    return;
  }
  // Widened before adding, so a very large delta clamps instead of overflowing: row 3 of 5 moved
  // by 10 gives row 4.
  const long long to = std::clamp<long long>(static_cast<long long>(sel) + delta, 0, n - 1);
  selectIndex(static_cast<int>(to));
}

double DialogModel::dblLimit() const { return cfg.DoubleClickSeconds == 0 ? 0.5 : cfg.DoubleClickSeconds; }

void DialogModel::pressRow(int i) {
  if (i < 0 || i >= static_cast<int>(entries.size())) return;
  const double limit = dblLimit();
  // With the default limit, presses at 10.0 and 10.4 seconds form a pair; at 10.0 and 10.6 they do
  // not.
  const bool twice = i == lastIdx && (limit < 0 || clock - lastClick <= limit);
  lastIdx = i;
  lastClick = clock;
  // The row must also still be selected: after a change of folder sel is -1, so a quick press on
  // the same row number only selects.
  if (twice && i == sel) {
    lastIdx = -1;  // a third press starts afresh
    openSelection();
    return;
  }
  selectIndex(i);
}

void DialogModel::scrollWheel(double wheel) {
  const auto rows = static_cast<long long>(wheel);  // whole rows, truncated toward zero
  if (rows == 0) return;
  // With 20 entries and 8 visible rows the last scroll position is 12.
  const long long most = std::max(0, static_cast<int>(entries.size()) - visibleRows);
  scroll = static_cast<int>(std::clamp<long long>(scroll - rows, 0, most));
}

void DialogModel::setName(std::string text, bool isTyped) {
  name = std::move(text);
  typed = isTyped;
  // Positions are counted in characters, not bytes; complete() converts the caret back with
  // byteOffset.
  const int n = static_cast<int>(charCount(name));
  ed.caret = ed.anchor = ed.last = n;
  ed.set = true;
}

void DialogModel::editedName(std::string newText) {
  name = std::move(newText);
  typed = true;
  err.clear();
  hint.clear();
  // An edit withdraws the replace question, which was asked about the earlier name.
  confirm.clear();
  typeAhead();
}

void DialogModel::typeAhead() {
  if (cfg.Mode != ModeOpen) return;
  const std::string_view t = trimSpace(name);
  if (t.empty() || detail::hasSep(t) || t.front() == '~' || t.find_first_of("*?") != std::string_view::npos) return;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (foldHasPrefix(entries[i].Name, t)) {
      // Set directly, since selectIndex would overwrite what the user is typing with the entry's
      // full name.
      sel = static_cast<int>(i);
      scrollToSel();
      return;
    }
  }
  sel = -1;
}

std::string DialogModel::sepStyle() const {
  return dir.find('\\') != std::string::npos && dir.find('/') == std::string::npos ? "\\" : "/";
}

namespace {

// The longest common start of the names, compared without regard to case and
// spelled as in the first.
std::string commonPrefix(const std::vector<const Entry*>& ms) {
  // The list must not be empty. Game1 and GAME2 give "Game".
  std::string_view first = ms.front()->Name;
  std::size_t len = first.size();
  for (const Entry* m : ms) {
    std::string_view a = first.substr(0, len);
    std::string_view b = m->Name;
    std::size_t off = 0;
    while (off < a.size() && !b.empty()) {
      const auto ra = detail::decodeRune(a.substr(off));
      const auto rb = detail::decodeRune(b);
      // U+FFFD is compared by its bytes, so different sequences that both decode to it do not
      // count as equal.
      const bool same = (ra.cp == U'\uFFFD' || rb.cp == U'\uFFFD') ? a.substr(off, ra.len) == b.substr(0, rb.len)
                                                                   : detail::foldEqualRune(ra.cp, rb.cp);
      if (!same) break;
      // The two sides advance separately because letters differing only in case can differ in
      // encoded length.
      off += ra.len;
      b.remove_prefix(rb.len);
    }
    len = off;
  }
  return std::string(first.substr(0, len));
}

}  // namespace

void DialogModel::complete() {
  const int total = static_cast<int>(charCount(name));
  const int caret = std::clamp(ed.caret, 0, total);
  const std::size_t cut = detail::byteOffset(name, static_cast<std::size_t>(caret));
  const std::string head = name.substr(0, cut);
  const std::string tail = name.substr(cut);
  const auto sep = head.find_last_of("/\\");
  const std::string prefix = sep == std::string::npos ? std::string() : head.substr(0, sep + 1);
  const std::string stem = head.substr(prefix.size());

  std::vector<Entry> listed;
  const std::vector<Entry>* cands = &entries;
  // The Recent view mixes files from several folders, so dir is listed instead. Within a container
  // the shown members are the candidates even when a prefix was typed.
  if (container.empty() && (!prefix.empty() || recent)) {
    std::string folder = dir;
    if (!prefix.empty()) {
      folder = expandHome(prefix);
      if (!isAbsPath(folder)) folder = fs->Join({dir, folder});
      if (auto abs = fs->Abs(folder)) folder = std::move(*abs);
    }
    auto list = readDir(folder);
    if (!list) {
      err = "No such folder: " + folder;
      return;
    }
    // A stem starting with a dot asks for hidden names, whatever the view's switch says.
    const bool showHidden = view.ShowHidden || stem.starts_with('.');
    for (Entry& e : *list) {
      if (e.Hidden && !showHidden) continue;
      if (!e.IsDir && !e.IsContainer && !matches(e.Name)) continue;
      listed.push_back(std::move(e));
    }
    // Order matters below: the first match gives the common start its spelling, and the hint names
    // the first five.
    sortView(listed, view.Sort, view.Descending);
    cands = &listed;
  }

  std::vector<const Entry*> ms;
  for (const Entry& e : *cands) {
    if (foldHasPrefix(e.Name, stem)) ms.push_back(&e);
  }
  err.clear();
  hint.clear();
  confirm.clear();
  if (ms.empty()) {
    hint = "No match";
    return;
  }

  std::string completion;
  if (ms.size() == 1) {
    completion = ms.front()->Name;
    // With the separator added, the next Tab completes inside that folder.
    if (ms.front()->IsDir && container.empty()) completion += sepStyle();
  } else {
    std::string common = commonPrefix(ms);
    // Only a gain in length counts: with Game1 and Game2, "ga" grows to "Game", and the next Tab
    // shows the matches as a hint.
    if (charCount(common) > charCount(stem)) {
      completion = std::move(common);
    } else {
      completion = stem;
      std::string names;
      for (std::size_t i = 0; i < ms.size() && i < 6; ++i) {
        if (i > 0) names += "  ";
        names += i < 5 ? ms[i]->Name : std::string("...");
      }
      hint = fmt::format("{} matches: {}", ms.size(), names);
    }
  }

  const std::string lead = prefix + completion;
  name = lead + tail;
  typed = true;
  ed.caret = ed.anchor = static_cast<int>(charCount(lead));
  ed.last = static_cast<int>(charCount(name));
  if (cfg.Mode == ModeOpen) typeAhead();
}

}  // namespace kovui
