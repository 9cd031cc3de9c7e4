// The cards dialog's states, texts, rows, choices and plan.
#include "app/card/gui/cards_ask.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include <fmt/format.h>

#include "app/card/gui/cards_window.hpp"
#include "kovui/text.hpp"

namespace fs = std::filesystem;

namespace tarvo {
namespace {

constexpr int kWrapColumns = 66;
constexpr size_t kRowName = 22;

std::string baseName(const std::string& path) { return fs::path(path).filename().string(); }

std::string folderOf(const std::string& path) {
  const fs::path p(path);
  // A bare file name has no parent path, and "." stands for its folder.
  return p.has_parent_path() ? p.parent_path().string() : std::string(".");
}

bool isRegular(const std::string& path) {
  // With an error code, a file that cannot be examined counts as not regular instead of throwing.
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool isFolder(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_directory(path, ec);
}

void appendWrapped(std::vector<std::string>& to, std::string_view text) {
  for (std::string& l : kovui::WrapText(text, kWrapColumns, "")) to.push_back(std::move(l));
}

// The name cut to at most max bytes, ending on a whole UTF-8 character.
std::string cutWhole(std::string_view name, size_t max) {
  // The byte at n is the first one left out. While it is a UTF-8 continuation byte the cut would
  // split a character, so n moves back: a two-byte character at bytes 20 and 21 with max 21 gives
  // 20 bytes.
  size_t n = std::min(max, name.size());
  while (n > 0 && n < name.size() && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
  return std::string(name.substr(0, n));
}

// The order of the list: the same card, then the same layout, then other usable cards, and last
// the files that cannot be chosen.
int rankOf(const cardRow& r) { return r.same ? 0 : r.layout ? 1 : r.usable ? 2 : 3; }

}  // namespace

std::string_view cardsAskHeading(bool multi) {
  return multi ? "THE CARDS OF THE MULTISNAPSHOT" : "THE CARDS OF THE SNAPSHOT";
}

// The needs are shown with the found lists they arrive with, as no search is run here.
std::unique_ptr<cardsAsk> newCardsAsk(std::string title, bool multi, std::vector<cardNeed> needs,
                                      std::shared_ptr<cardSearch> search, std::function<void(const cardPlan&)> done,
                                      std::function<void()> cancel) {
  auto a = std::make_unique<cardsAsk>();
  a->title = std::move(title);
  a->multi = multi;
  a->needs = std::move(needs);
  // An empty search stands in for a null one, because the other methods use the pointer unchecked.
  a->search = search ? std::move(search) : std::make_shared<cardSearch>();
  a->done = std::move(done);
  a->cancel = std::move(cancel);
  a->list = kovui::NewList();
  a->list.NoToolbar = true;
  // Comes last, since the texts, rows and buttons are worked out from the fields set above.
  a->build();
  return a;
}

// One missing card decides for asking at once, even when others are inexact; a warning needs all
// cards present and at least one inexact.
cardsAskState cardsAsk::state() const {
  bool inexact = false;
  for (const cardNeed& n : needs)
    for (const cardFound& f : n.found) {
      if (f.missing()) return cardsAskState::asking;
      inexact = inexact || f.inexact();
    }
  return inexact ? cardsAskState::warning : cardsAskState::ready;
}

// Two passes, so that a missing card of a later machine comes before an inexact one of an earlier
// machine. The pointers lead into needs and must not be used after refind, which replaces the
// found lists.
std::optional<cardsAsk::Target> cardsAsk::targetCard() {
  for (cardNeed& n : needs)
    for (cardFound& f : n.found)
      if (f.missing()) return Target{&n, &f};
  for (cardNeed& n : needs)
    for (cardFound& f : n.found)
      if (f.inexact()) return Target{&n, &f};
  return std::nullopt;
}

void cardsAsk::refind() {
  search->used.emplace();
  for (cardNeed& n : needs) n.found = search->find(n.machine, n.recs);
}

cardsAsk::Head cardsAsk::head() {
  Head h;
  const std::string prefix = (multi ? "The multisnapshot " : "The snapshot ") + title;
  switch (state()) {
    case cardsAskState::asking: {
      // Not checked for emptiness: the asking state means there is a missing card, and targetCard
      // returns the first of these.
      const auto t = targetCard();
      h.lines.push_back(prefix + " needs " + t->need->needText(*t->found) + t->found->reason());
      size_t all = 0;
      for (const cardNeed& n : needs) all += n.found.size();
      // With a single card the first line has said it all; otherwise the remaining cards follow,
      // told apart from the target by address.
      if (all > 1)
        for (const cardNeed& n : needs)
          for (const cardFound& f : n.found)
            if (&f != t->found) h.lines.push_back(n.cardLine(f));
      break;
    }
    case cardsAskState::warning:
      for (const cardNeed& n : needs)
        for (const cardFound& f : n.found)
          if (f.inexact())
            h.lines.push_back(
                fmt::format("{}You chose {} for {}, but {}.", n.prefix(), baseName(f.Path), n.needText(f), f.Said));
      h.closing = "Load goes on with the file you chose. Choose another lets you pick a different card.";
      break;
    case cardsAskState::ready:
      h.lines.push_back(prefix + " will be loaded with these cards:");
      for (const cardNeed& n : needs)
        for (const cardFound& f : n.found) h.lines.push_back(n.cardLine(f));
      h.closing = "Press Load.";
      break;
  }
  return h;
}

std::string cardsAsk::missingText() const {
  std::vector<std::string> names;
  for (const cardNeed& n : needs)
    for (const cardFound& f : n.found)
      if (!f.settled()) names.push_back(n.prefix() + f.Rec.describe());
  // Reached when each card is settled, so that a caller still gets a full sentence.
  if (names.empty()) return "the cards were not found";
  if (names.size() == 1) return names[0] + " was not found";
  return joinNames(names) + " were not found";
}

std::string cardsAsk::warning() const {
  int inexact = 0;
  std::vector<std::string> noSystem;
  for (const cardNeed& n : needs)
    for (const cardFound& f : n.found) {
      if (!f.inexact()) continue;
      ++inexact;
      // Only inexact cards are examined for system files; an exact one is not mentioned in this
      // text.
      if (!describeCard(f.Path).system) noSystem.push_back(baseName(f.Path));
    }
  std::string out = inexact == 1 ? "This is not the card the snapshot was made with."
                                 : "These are not the cards the snapshot was made with.";
  out +=
      " If nothing of yours was on that card, this one should do. If the Next was working with files on it, they "
      "may not be where the snapshot expects them, and saving could change what is on this card.";
  if (!noSystem.empty()) {
    out += " ";
    for (size_t i = 0; i < noSystem.size(); i++) out += (i ? " and " : "") + noSystem[i];
    out += " has no NextZXOS files, so the Next may not start from it.";
  }
  return out;
}

void cardsAsk::build() {
  said.clear();
  whyAt.clear();
  const Head h = head();
  for (const std::string& l : h.lines) appendWrapped(said, l);
  if (!why.empty()) {
    // whyAt keeps the indices of the lines that why was wrapped into: two lines added after three
    // others are recorded as 3 and 4.
    const size_t from = said.size();
    appendWrapped(said, why);
    for (size_t i = from; i < said.size(); i++) whyAt.push_back(i);
  }
  if (!h.closing.empty()) appendWrapped(said, h.closing);
  // The rows come before the buttons, because Choose is enabled by the row that buildRows selects.
  buildRows();
  setButtons();
}

std::map<std::string, std::string> cardsAsk::takenBy() const {
  std::map<std::string, std::string> out;
  for (const cardNeed& n : needs)
    for (const cardFound& f : n.found) {
      if (f.Path.empty()) continue;
      std::string tag = "TAKEN BY ";
      if (!n.label.empty()) {
        // Without " (" in the label, find returns npos and the whole label is kept. A label "A
        // (B)" with slot 1 gives "TAKEN BY A CARD 1".
        std::string head = n.label.substr(0, n.label.find(" ("));
        // The unsigned char parameter matters: toupper is undefined for the negative values that
        // bytes above 0x7F can have as char.
        std::ranges::transform(head, head.begin(), [](unsigned char c) { return char(std::toupper(c)); });
        tag += head + " ";
      }
      // emplace keeps the first entry, so a file found for two cards carries the tag of the
      // earlier one.
      out.emplace(canonical(f.Path), tag + fmt::format("CARD {}", f.Rec.Slot));
    }
  return out;
}

void cardsAsk::buildRows() {
  std::string kept;
  // The selection is remembered by path, since the rebuilt and sorted rows may have it at another
  // index.
  if (list.Selected >= 0 && size_t(list.Selected) < rows.size()) kept = canonical(rows[size_t(list.Selected)].path);
  rows.clear();
  list.Items.clear();
  list.Selected = -1;
  // Outside the asking state the list stays empty with nothing selected.
  if (state() != cardsAskState::asking) return;
  const auto target = targetCard();
  const cardRecord& rec = target->found->Rec;
  const nextcard::Identity want = rec.identity();
  const auto taken = takenBy();

  std::vector<std::string> files = search->candidates();
  std::vector<std::string> seen;
  for (const std::string& f : files) seen.push_back(canonical(f));
  // Files the user picked earlier are added after the candidates, unless they are listed already
  // under their canonical path or are no longer regular files.
  for (const std::string& f : extra) {
    const std::string c = canonical(f);
    if (std::find(seen.begin(), seen.end(), c) != seen.end() || !isRegular(f)) continue;
    seen.push_back(c);
    files.push_back(f);
  }

  for (const std::string& path : files) {
    cardRow row;
    row.path = path;
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    row.size = ec ? 0 : i64(size);
    const std::string c = canonical(path);
    // The first test that fits decides the tag: in use by a machine, taken by another card here,
    // then unreadable as a card. Only a file that passes all three becomes usable.
    if (const i64 h = search->held ? search->held(path) : 0) {
      row.tag = fmt::format("IN USE, machine {}", h);
    } else if (auto t = taken.find(c); t != taken.end()) {
      row.tag = t->second;
    } else if (auto id = search->identityOf(path); !id) {
      row.tag = "NOT A CARD IMAGE";
    } else {
      const nextcard::Match grade = want.Compare(*id);
      row.usable = true;
      // Grade 1 counts as the same card only when the record has no Sig; with one, the file drops
      // to the layout comparison.
      if (grade == 2 || (grade == 1 && rec.Sig == 0)) {
        row.tag = "the same card";
        row.same = true;
      } else if (want.Size == id->Size && want.Table == id->Table) {
        row.tag = "same layout";
        row.layout = true;
      } else {
        row.tag = "very different";
      }
    }
    rows.push_back(std::move(row));
  }
  // A stable sort keeps the search order, with the added files last, among rows of equal rank.
  std::stable_sort(rows.begin(), rows.end(), [](const cardRow& a, const cardRow& b) { return rankOf(a) < rankOf(b); });

  // The picture function copies the usable flag and does not refer to the row, which is destroyed
  // at the next rebuild.
  for (const cardRow& row : rows)
    list.Items.push_back({rowText(row), [this, usable = row.usable](kovui::Renderer& r, kovui::Rect at) {
                            cardPicture(r, at, usable);
                          }});
  int first = -1;
  for (size_t i = 0; i < rows.size(); i++) {
    if (!rows[i].usable) continue;
    // The first usable row is the fallback when the earlier selection is gone or can no longer be
    // chosen. It stays -1 when no row is usable.
    if (first < 0) first = int(i);
    if (!kept.empty() && canonical(rows[i].path) == kept) {
      list.Selected = int(i);
      return;
    }
  }
  list.Selected = first;
}

std::string cardsAsk::rowText(const cardRow& row) {
  std::string name = baseName(row.path);
  // A name over 22 bytes is cut to at most 21 and given "~", so it still fits its column.
  if (name.size() > kRowName) name = cutWhole(name, kRowName - 1) + "~";
  // The shift rounds down to whole units of 1,048,576 bytes, so a smaller file shows as 0 MB.
  return fmt::format("{:<22} {:5} MB  {}", name, row.size >> 20, row.tag);
}

// Moves the selection to usable rows only. With nothing selected (-1), Down starts at row 0 and Up
// finds nothing. The page keys act as Home and End.
void cardsAsk::step(kovui::Key k) {
  const int n = int(rows.size()), at = list.Selected;
  int to = -1;
  switch (k) {
    case kovui::Key::Up:
      for (int i = std::min(at, n) - 1; i >= 0 && to < 0; --i)
        if (rowUsable(i)) to = i;
      break;
    case kovui::Key::Down:
      for (int i = std::max(at, -1) + 1; i < n && to < 0; ++i)
        if (rowUsable(i)) to = i;
      break;
    case kovui::Key::PageUp:
    case kovui::Key::Home:
      for (int i = 0; i < n && to < 0; ++i)
        if (rowUsable(i)) to = i;
      break;
    case kovui::Key::PageDown:
    case kovui::Key::End:
      for (int i = n - 1; i >= 0 && to < 0; --i)
        if (rowUsable(i)) to = i;
      break;
    default: break;
  }
  // With no usable row in that direction, the selection stays where it is.
  if (to >= 0) list.Selected = to;
}

// Makes the same slotsOf test as load, so that the button's state and the plan agree.
bool cardsAsk::canLoad() const {
  for (const cardNeed& n : needs)
    if (!slotsOf(n.found, true).ok) return false;
  return true;
}

void cardsAsk::setButtons() {
  const auto button = [](std::string id, bool disabled = false) {
    // The ID doubles as the label, so changing the wording of a button changes its ID too.
    return kovui::BarButton{.ID = id, .Label = id, .Disabled = disabled};
  };
  bar.Buttons.clear();
  switch (state()) {
    case cardsAskState::asking:
      bar.Buttons = {button("Cancel"), button("Browse..."), button("Choose", !rowUsable(list.Selected)),
                     button("Load", !canLoad())};
      break;
    case cardsAskState::warning: bar.Buttons = {button("Cancel"), button("Choose another"), button("Load")}; break;
    case cardsAskState::ready: bar.Buttons = {button("Cancel"), button("Load")}; break;
  }
  buttons.clear();
  for (const kovui::BarButton& b : bar.Buttons) buttons.push_back(b.ID);
}

void cardsAsk::choose(const std::string& path) {
  const auto t = targetCard();
  if (!t) return;
  // The choice is stored by machine and slot, and the file is not judged here: refind searches
  // again and fills the found lists anew.
  search->chosen[cardSearch::key(t->need->machine, t->found->Rec.Slot)] = path;
  lastDir = folderOf(path);
  if (isRegular(path)) {
    // Remembering the file keeps it in the list for the other cards, even when it is not among the
    // search's candidates.
    const std::string c = canonical(path);
    if (std::none_of(extra.begin(), extra.end(), [&](const std::string& e) { return canonical(e) == c; }))
      extra.push_back(path);
  }
  // A changed choice takes back an earlier confirmation, so the warning is shown again before an
  // inexact card is loaded.
  confirm = false;
  why.clear();
  // Replaces the found lists that t points into, so t must not be used from here on.
  refind();
  build();
}

// Drops the choice for the first inexact card only and searches again. With several inexact cards,
// each call takes back one more, as long as refind no longer reports the earlier ones as inexact.
void cardsAsk::chooseAnother() {
  const auto firstInexact = [this]() -> std::optional<std::string> {
    for (const cardNeed& n : needs)
      for (const cardFound& f : n.found)
        if (f.inexact()) return cardSearch::key(n.machine, f.Rec.Slot);
    return std::nullopt;
  };
  if (const auto key = firstInexact()) search->chosen.erase(*key);
  confirm = false;
  why.clear();
  refind();
  build();
}

std::optional<cardPlan> cardsAsk::load() {
  cardPlan plan;
  bool inexact = false;
  for (const cardNeed& n : needs) {
    // One machine without a complete set of slots stops the whole load, and the part of the plan
    // already made is thrown away.
    const SlotsOf s = slotsOf(n.found, true);
    if (!s.ok) {
      why = n.prefix() + "A card is needed to go on: choose its file.";
      confirm = false;
      build();
      return std::nullopt;
    }
    plan[n.machine] = s.slots;
    for (const cardFound& f : n.found) inexact = inexact || f.inexact();
  }
  // Inexact cards take two calls: the first shows the warning and returns nothing, the second
  // finds confirm set and returns the plan. Exact cards pass at the first call.
  if (!inexact || confirm) return plan;
  confirm = true;
  why = warning();
  build();
  return std::nullopt;
}

// Tries the folder of the last choice, then the recorded folder of the card asked about, then that
// of another card, then the search folders. Each must still exist, and "." is left when none does.
std::string cardsAsk::browseDir(int machine, i64 slot) const {
  if (isFolder(lastDir)) return lastDir;
  for (const cardNeed& n : needs)
    if (n.machine == machine)
      for (const cardFound& f : n.found)
        if (f.Rec.Slot == slot && !f.HeldPath.empty() && isFolder(folderOf(f.HeldPath))) return folderOf(f.HeldPath);
  for (const cardNeed& n : needs)
    for (const cardFound& f : n.found)
      if (!f.HeldPath.empty() && isFolder(folderOf(f.HeldPath))) return folderOf(f.HeldPath);
  for (const std::string& d : search->dirs)
    if (isFolder(d)) return d;
  return ".";
}

}  // namespace tarvo
