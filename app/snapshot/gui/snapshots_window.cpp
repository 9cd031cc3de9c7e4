#include "app/snapshot/gui/snapshots_window.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "app/ui/dialog_head.hpp"
#include "kovui/text_modal.hpp"

namespace tarvo {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kNameColumn = 30;

std::string baseName(const std::string& p) { return fs::path(p).filename().string(); }

std::string lower(std::string_view s) {
  std::string o(s);
  for (char& c : o) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return o;
}

// The extension with its dot, in the name's own case; empty without one.
std::string dottedExt(const std::string& path) { return fs::path(path).extension().string(); }

}  // namespace

std::string snapshotListRow(const snapshotFile& f) {
  std::string name = f.Name;
  if (name.size() > kNameColumn) name = name.substr(0, kNameColumn - 1) + "~";
  const snapshot::CivilTime c = snapshot::civil(f.When);
  const auto mins = std::chrono::duration_cast<std::chrono::minutes>(c.timeOfDay).count();
  const std::string when = fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", int(c.date.year()), unsigned(c.date.month()),
                                       unsigned(c.date.day()), mins / 60, mins % 60);
  return fmt::format("{:<30} {:>8}  {}", name, humanBytes(f.Size), when);
}

std::pair<std::string, std::string> snapshotRenameTarget(const std::string& path, std::string_view typed) {
  const std::string cur = dottedExt(path);
  std::string t(typed);
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.erase(t.begin());
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.pop_back();
  const std::string folded = lower(t);
  for (std::string_view ext : {".tvs", ".sna", ".z80", ".tms"})
    if (folded.ends_with(ext) && ext != lower(cur))
      return {"", "A snapshot stays " + cur + ": its format does not change with its name."};
  return renameTargetExt(path, t, cur);
}

std::string snapshotSentence(const snapshotFile& f) {
  if (f.Quick) return "It is the quick save: Quick Load loads it.";
  if (f.Timestamped) return "Save Timestamped made it: Snapshot > Load Timestamped lists it.";
  if (f.Format == "tms") return "A multisnapshot: Load closes the machines that are running and starts the ones in it.";
  return "Snapshot > Load Timestamped does not list it: its name is not one Save Timestamped gives.";
}

std::unique_ptr<snapshotsWindow> newSnapshotsWindow(std::string dir) {
  auto w = std::make_unique<snapshotsWindow>();
  w->dir = std::move(dir);
  w->refresh();
  return w;
}

// ---- the model ----

const snapshotFile* snapshotsWindow::selected() const {
  if (list.Selected < 0 || list.Selected >= static_cast<int>(all.size())) return nullptr;
  return &all[static_cast<std::size_t>(list.Selected)];
}

void snapshotsWindow::selectPath(const std::string& path) {
  for (std::size_t i = 0; i < all.size(); ++i)
    if (all[i].Path == path) list.Selected = static_cast<int>(i);
}

void snapshotsWindow::refresh() {
  const std::string was = selected() ? selected()->Path : "";
  all = listSnapshots(dir);
  list.Selected = all.empty() ? -1 : 0;
  if (!was.empty()) selectPath(was);
  fillItems();
}

void snapshotsWindow::fillItems() {
  list.Items.clear();
  for (const snapshotFile& f : all) list.Items.push_back({snapshotListRow(f), nullptr});
}

void snapshotsWindow::setButtons() {
  const bool none = selected() == nullptr;
  buttons.Buttons = {{.ID = "load", .Label = "Load", .Disabled = none},
                     {.ID = "duplicate", .Label = "Duplicate", .Disabled = none},
                     {.ID = "rename", .Label = "Rename", .Disabled = none},
                     {.ID = "delete", .Label = "Delete", .Disabled = none},
                     {.ID = "close", .Label = "Close"}};
}

std::vector<std::string> snapshotsWindow::headLines() const {
  return {"Folder: " + dir + "/", fmt::format("{} {}. Load puts the chosen one in the front machine.", all.size(),
                                              all.size() == 1 ? "snapshot" : "snapshots")};
}

// ---- layout ----

void snapshotsWindow::layout(kovui::Renderer& r, int w, int h) {
  setButtons();
  head = headLines();
  const int d = r.LineHeight(1), g = r.LineHeight(2);
  scale = kovui::TextBodyScale(r, w);
  lineH = std::max(1, r.LineHeight(scale));
  const int panelW = std::min(kovui::TextPanelWidth(r, scale), w - 2 * d);
  const int e = panelW - 2 * d;
  const auto textW = [&r, this](std::string_view s) { return r.TextWidth(s, scale); };
  const int f = buttons.Layout({0, 0, e, 0}, lineH, textW).height;
  const int rowH = list.Items.empty() ? lineH + 4 : list.ItemRect(0, {0, 0, e, 100000}, lineH).H;
  const int heads = static_cast<int>(head.size());
  const int m = g + heads * lineH + 3 * lineH + 5 * d + f;
  int listH = 10 * rowH + 2;
  if (m + listH + 8 + 2 * d > h) listH = std::max(h - m - 2 * d - 8, 2 * lineH + 8);
  panel = {(w - panelW) / 2, std::max(0, (h - m - listH - 8) / 2), panelW, m + listH + 8};
  listArea = {panel.X + d, panel.Y + 2 * d + g + heads * lineH + 8, e, listH};
  barArea = {listArea.X, listArea.Y + listH + 3 * lineH + 2 * d, e, f};
}

// ---- input ----

int snapshotsWindow::Update(kovui::Renderer& r, int w, int h, const kovui::Input& in) {
  if (ask) {
    updateAsk(in);
    return 0;
  }
  layout(r, w, h);
  fillItems();
  const int n = static_cast<int>(all.size());
  for (kovui::Key k : in.Keys) {
    switch (k) {
      case kovui::Key::Enter: return act("load");
      case kovui::Key::Escape: return 1;
      case kovui::Key::Up:
      case kovui::Key::Down:
        if (list.Step(k).ok) list.Reveal(listArea, lineH);
        break;
      // These move the selection as the screenshots window does: two rows, or to an end.
      case kovui::Key::PageUp:
      case kovui::Key::PageDown:
      case kovui::Key::Home:
      case kovui::Key::End: {
        if (n == 0) break;
        int at = std::max(0, list.Selected);
        if (k == kovui::Key::PageUp) at -= 2;
        if (k == kovui::Key::PageDown) at += 2;
        if (k == kovui::Key::Home) at = 0;
        if (k == kovui::Key::End) at = n - 1;
        list.Selected = std::clamp(at, 0, n - 1);
        list.Reveal(listArea, lineH);
        break;
      }
      default: break;
    }
  }
  (void)list.Update(listArea, lineH, in);
  setButtons();
  const auto textW = [&r, this](std::string_view s) { return r.TextWidth(s, scale); };
  if (const auto p = buttons.Update(barArea, lineH, textW, in); p.pressed) return act(p.id);
  return 0;
}

int snapshotsWindow::act(std::string_view id) {
  setButtons();
  for (const kovui::BarButton& b : buttons.Buttons)
    if (b.ID == id && b.Disabled) return 0;
  const snapshotFile* f = selected();
  if (id == "load" && f) {
    loadPath = f->Path;
    return 2;
  }
  if (id == "close") return 1;
  if (id == "delete" && f) {
    ask = cardQuestion{.kind = kAskDelete, .path = f->Path, .size = f->Size, .noun = "snapshot",
                       .sizeText = humanBytes(f->Size)};
    ask->build();
  } else if (id == "rename" && f) {
    ask = cardQuestion{.kind = kAskRename, .path = f->Path, .size = f->Size,
                       .text = fs::path(f->Name).stem().string(), .noun = "snapshot", .ext = dottedExt(f->Path)};
    ask->build();
  } else if (id == "duplicate" && f) {
    duplicate(*f);
  }
  return 0;
}

void snapshotsWindow::updateAsk(const kovui::Input& in) {
  const int res = ask->update(in);
  if (res == 2) {
    note = (ask->kind == kAskDelete ? "Not deleted: " : "Not renamed: ") + baseName(ask->path) + " is as it was.";
    ask.reset();
    return;
  }
  if (res == 1 || in.pressed(kovui::Key::Enter)) answer();
}

void snapshotsWindow::answer() {
  answerFileQuestion(
      ask, snapshotRenameTarget, [this](const std::string& from, const std::string& to) { rename(from, to); },
      [this](const std::string& path) { remove(path); });
}

void snapshotsWindow::rename(const std::string& from, const std::string& to) {
  if (auto ok = renameFile(from, to); !ok) {
    note = "Not renamed: " + plainError(ok.error());
    return;
  }
  refresh();
  selectPath(to);
  note = fmt::format("{} is now called {}.", baseName(from), baseName(to));
  fmt::print(out, "Snapshot renamed: {} to {}\n", from, to);
  std::fflush(out);
}

void snapshotsWindow::remove(const std::string& path) {
  const int was = list.Selected;
  std::error_code ec;
  if (!fs::remove(path, ec) || ec) {
    note = "Not deleted: " + (ec ? ec.message() : std::string("the file is not there"));
    return;
  }
  refresh();
  const int last = static_cast<int>(all.size()) - 1;
  list.Selected = last < 0 ? -1 : std::min(std::max(was, 0), last);
  note = fmt::format("{} is deleted.", baseName(path));
  fmt::print(out, "Snapshot deleted: {}\n", path);
  std::fflush(out);
}

void snapshotsWindow::duplicate(const snapshotFile& f) {
  const std::string from = f.Path, name = f.Name;
  const std::string to = freeImageName(dir, copyStem(from), dottedExt(from));
  if (auto ok = copyCard(from, to); !ok) {
    note = "The copy failed: " + plainError(ok.error());
    return;
  }
  refresh();
  selectPath(to);
  note = baseName(to) + " is a copy of " + name + ".";
}

// ---- drawing ----

void snapshotsWindow::Draw(kovui::Renderer& r, int w, int h, const kovui::Theme& th) {
  fillItems();
  layout(r, w, h);
  const int d = r.LineHeight(1), g = r.LineHeight(2);
  kovui::Colour back = th.Backdrop;
  back.A = static_cast<u8>(back.A * 0.8);
  r.FillRect({0, 0, w, h}, back);
  r.FillRect(panel, th.Panel);
  r.StrokeRect(panel, th.Border, th.BorderThickness);
  r.DrawText("SNAPSHOTS", panel.X + d, panel.Y + d, 2, th.Text);
  drawDialogHead(r, head, panel.X + d, panel.Y + d + g + 8, panel.W - 2 * d, scale, lineH, th);
  r.StrokeRect({listArea.X - 1, listArea.Y - 1, listArea.W + 2, listArea.H + 2}, th.Border, 1);
  if (all.empty())
    drawWrapped(r, "No snapshots yet: Snapshot > Save Timestamped makes one.", listArea.X + 4, listArea.Y + 4,
                listArea.W - 8, scale, lineH, 3, th.DimText);
  list.Draw(r, listArea, scale, th);
  std::string shown = note;
  if (shown.empty())
    if (const snapshotFile* f = selected()) shown = snapshotSentence(*f);
  if (!shown.empty())
    drawWrapped(r, shown, listArea.X, listArea.Y + listArea.H + d, listArea.W, scale, lineH, 3, th.DimText);
  buttons.Draw(r, barArea, scale, th);
  if (ask) ask->draw(r, w, h, th);
}

}  // namespace tarvo
