// File > "Export..." and its EXPORT dialog.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "app/bar/export_ask.hpp"
#include "app/bar/menu_bar.hpp"
#include "app/ui/text_fit.hpp"
#include "kovui/text.hpp"

namespace tarvo {

namespace fs = std::filesystem;

namespace {

std::string lower(std::string_view s) {
  std::string o(s);
  for (char& c : o) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return o;
}

std::string trimmed(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

bool exportableModel(std::string_view model) { return !model.empty() && model != "next" && model != "ts2068"; }

// Applying it twice changes nothing, which matters because exportTarget and finishExport both call
// it: "game" becomes "game.exe" and stays so, and "Game.EXE" keeps its spelling.
std::string ProgramFileName(std::string_view name) {
  if (lower(name).ends_with(".exe")) return std::string(name);
  return std::string(name) + ".exe";
}

// The checks run in order and the first that fails fills why, leaving path empty and exists false;
// an empty why means path can be used. The name is trimmed first, so " game " is judged as "game".
exportTargetResult exportTarget(const std::string& folder, std::string_view typed) {
  const std::string name = trimmed(typed);
  if (name.empty()) return {.why = "Type a name for the program."};
  if (name.find_first_of("/\\") != std::string::npos || name.find('\0') != std::string::npos)
    return {.why = "A name has no slashes in it: Browse... chooses the folder."};
  if (name.find_first_of("<>:\"|?*") != std::string::npos) return {.why = "A name has none of < > : \" | ? *"};
  if (name.front() == '.') return {.why = "A name does not begin with a dot."};
  // The limit counts bytes of the trimmed name before ".exe" is added: 100 letters pass and give a
  // file name of 104.
  if (name.size() > 100) return {.why = "That name is too long."};
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return {.why = "The folder is not there: Browse... chooses another."};
  const std::string path = (fs::path(folder) / ProgramFileName(name)).string();
  // symlink_status looks at a link itself, so a link whose target is gone still counts as existing
  // and brings the replace warning.
  const fs::file_status st = fs::symlink_status(path, ec);
  if (fs::is_directory(st)) return {.why = "A folder is called that already."};
  return {.path = path, .exists = fs::exists(st)};
}

// ---- the dialog ----

namespace {

// path when it is at most room characters, else "..." and as much of its end
// as makes room characters (a character split by the cut is left out).
std::string folderTail(std::string_view path, std::size_t room) {
  if (kovui::RuneCount(path) <= int(room)) return std::string(path);
  std::size_t from = path.size();
  // Walks back from the end and counts a character at its first byte; UTF-8 continuation bytes
  // (10xxxxxx) add nothing. With room 10, "/home/me/pro" keeps seven characters and gives
  // ".../me/pro".
  for (std::size_t kept = 0; kept + 3 < room && from > 0;) {
    --from;
    if ((static_cast<unsigned char>(path[from]) & 0xC0) != 0x80) ++kept;
  }
  return "..." + std::string(path.substr(from));
}

}  // namespace

// Makes a new modal from name, dir, why and wrap, so it has to run again after dir, why or wrap
// changes. Entry i of said is the text of field i, which draw relies on; the text field gets an
// empty entry to keep the two in step.
void exportAsk::build() {
  kovui::FormConfig form;
  said.clear();
  whyAt.clear();
  int row = 0;
  const auto label = [&](std::string text) {
    said.push_back(text);
    form.Fields.push_back({.Label = std::move(text), .Type = kovui::FieldLabel, .Row = row++});
  };
  for (std::string& l : kovui::WrapText("Export creates a program you can run on its own. It starts with this machine "
                                        "just as it is now, window included.",
                                        wrap, ""))
    label(std::move(l));
  label("File name:");
  said.emplace_back();
  const int field = std::min(36, wrap);
  // The field points at name, and answerExport reads name back, so this object must stay at one
  // address while the modal lives.
  form.Fields.push_back({.Label = std::string(std::size_t(field), 'M'),
                         .Type = kovui::FieldText,
                         .Row = row++,
                         .Text = &name,
                         .MinWidthCells = field});
  // The folder takes one line: a path longer than the line holds shows its
  // end (Browse... shows it whole).
  label("Folder: " + folderTail(dir, std::size_t(std::max(wrap - 8, 8))));
  if (!why.empty())
    for (std::string& l : kovui::WrapText(why, wrap, "")) {
      // Taken before label adds the row, so the size is the index that row is about to get.
      whyAt.push_back(static_cast<int>(form.Fields.size()));
      label(std::move(l));
    }
  form.Title = "EXPORT";
  modal = kovui::NewModal({.Form = std::move(form), .Buttons = {"Cancel", "Browse...", "Export"}, .Scale = 2});
}

// Does nothing until the window size changes. Each round lays the modal out and, if it is too
// wide, wraps at fewer characters: with w 320, a grid of 8 and an M 8 wide, (320 - 24) / 8 gives
// 37.
void exportAsk::fit(kovui::Renderer& r, int w, int h) {
  if (!modal || (w == fittedW && h == fittedH)) return;
  fittedW = w, fittedH = h;
  // The modal shrinks its text to the window's room; the lines wrap at 44
  // characters where the window holds them at that scale, else at as many
  // as it holds.
  for (int chars = kWrap;;) {
    if (chars != wrap) {
      wrap = chars;
      build();
    }
    modal->layout(r, w, h);
    if (modal->bounds.W <= w || chars <= kLeastWrap) return;
    const int fits = (w - 3 * modal->form.gridSize) / std::max(1, r.TextWidth("M", modal->scale));
    // The upper bound of chars - 1 makes each round narrower, so the loop ends at kLeastWrap at
    // the latest.
    chars = std::clamp(fits, kLeastWrap, chars - 1);
  }
}

bool exportAsk::update(const kovui::Input& in, kovui::Renderer& r, int w, int h) {
  fit(r, w, h);
  return bar != nullptr && machine != nullptr && bar->updateExport(*machine, in);
}

void exportAsk::draw(kovui::Renderer& r, int w, int h, const kovui::Theme& th) {
  fit(r, w, h);
  if (!modal) return;
  modal->Draw(r, w, h, th);
  const int s = modal->scale, lh = r.LineHeight(s);
  for (int at : whyAt) {
    if (at >= static_cast<int>(modal->form.fieldRects.size())) continue;
    const kovui::Rect box = modal->form.fieldRects[at];
    // The modal has already drawn this line in its own colour; the fill wipes that text before it
    // is drawn again in DirText.
    r.FillRect(box, th.Panel);
    r.DrawText(fitHead(r, said[at], box.W, s), box.X, box.Y + (box.H - lh) / 2, s, th.DirText);
  }
}

// ---- the bar's side ----

tarvo::exportAsk* appMenuBar::exportDialog() const { return static_cast<tarvo::exportAsk*>(exportAsk.get()); }

// fileSpec decides from exporter whether "Export..." is disabled, so exporter is set first; the
// actions and the widget's items are then renewed from the same menu.
void appMenuBar::setExporter(exportCore core) {
  exporter = std::move(core);
  fileMenu = fileSpec();
  actions[kMenuFile] = tarvo::actions(fileMenu);
  if (widget) widget->SetItems(kMenuFile, items(fileMenu));
}

void appMenuBar::beginExport(Tarvo& m) {
  std::string model;
  // Null marks are passed over, and with no mark set model stays empty, which exportableModel
  // refuses.
  for (const auto& [key, mark] : modelChecked)
    if (mark && *mark) model = key;
  if (!exportableModel(model)) {
    m.notice("A program can be exported from the 48K, 128K, +2, +2A and +3 machines");
    return;
  }
  // The machine is held before its state is read and stays paused until the dialog is cancelled or
  // the export ends; was remembers what to go back to.
  const bool was = m.paused;
  m.paused = true;
  Result<exportProgram> p = exporter.programState ? exporter.programState(m, model)
                                                  : Result<exportProgram>(std::unexpected(Error("no export core")));
  if (!p) {
    m.paused = was;
    m.notice(fmt::format("The machine could not be exported: {}", p.error()));
    return;
  }
  p->view = {.settings = currentSettings(m),
             .showBorder = display ? display->showBorder : true,
             .showFPS = display ? display->showFPS : false};
  // The captured program waits here while the user types, so the export holds the machine as it
  // was when the dialog opened.
  exporting = exportJob{.program = std::move(*p), .wasPaused = was};
  openExportAsk(m, model);
}

void appMenuBar::openExportAsk(Tarvo& m, const std::string& model) {
  auto a = std::make_unique<tarvo::exportAsk>();
  std::error_code ec;
  // Starts in the folder of the last export while that still exists, else in the current
  // directory.
  a->dir = !exportDir.empty() && fs::is_directory(exportDir, ec) ? exportDir : fs::current_path(ec).string();
  if (const fs::path abs = fs::absolute(a->dir, ec); !ec) a->dir = abs.string();
  a->name = "spectrum-" + model;
  a->bar = this;
  a->machine = &m;
  a->build();
  // Moving the unique_ptr leaves the object where it is, so the form's pointer to name stays good.
  exportAsk = std::move(a);
}

// Needs an open dialog with a modal. True keeps the dialog open and false ends it. The modal's own
// answer is looked at before Enter, so Enter counts as Export only when the modal reported neither
// Cancelled nor Accepted.
bool appMenuBar::updateExport(Tarvo& m, const kovui::Input& in) {
  tarvo::exportAsk& a = *exportDialog();
  const kovui::Status st = a.modal->Update(in);
  const bool enter = in.pressed(kovui::Key::Enter);
  if (st == kovui::Status::Cancelled) {
    if (exporting) m.paused = exporting->wasPaused;
    exporting.reset();
    return false;
  }
  if (st == kovui::Status::Accepted) {
    // 1 is the position of "Browse..." in the button list given in build.
    if (a.modal->Result() == 1) {
      browseExport();
      return true;
    }
    return answerExport(m);
  }
  if (enter) return answerExport(m);
  return true;
}

void appMenuBar::browseExport() {
  tarvo::exportAsk& a = *exportDialog();
  // A new modal takes the place of the one just answered, ready for when the file dialog is gone.
  a.build();
  kovui::DialogConfig c;
  c.Mode = kovui::ModeSave;
  c.Title = "Export: choose a folder";
  c.StartDir = a.dir;
  c.DefaultExt = "exe";
  c.NoOverwriteConfirm = true;
  c.FS = exportFS;
  diskDialog = kovui::NewDialog(std::move(c));
  dialogKind = kDialogExportBrowse;
}

// Splits the chosen path, so "/t/Thing.EXE" gives the folder "/t" and the name "Thing". The old
// complaint and the replace warning belonged to another target and are dropped.
void appMenuBar::exportBrowsed(const std::string& path) {
  tarvo::exportAsk* a = exportDialog();
  if (a == nullptr) return;
  const fs::path p(path);
  a->dir = p.parent_path().string();
  a->name = p.filename().string();
  if (lower(a->name).ends_with(".exe")) a->name.resize(a->name.size() - 4);
  a->why.clear();
  a->replace.clear();
  a->build();
}

bool appMenuBar::answerExport(Tarvo& m) {
  tarvo::exportAsk& a = *exportDialog();
  const exportTargetResult t = exportTarget(a.dir, a.name);
  if (!t.why.empty()) {
    a.why = t.why;
    a.replace.clear();
    a.build();
    return true;
  }
  // replace holds the exact path the user was warned about. Export on "a" warns; changing to "b"
  // warns again, as the paths differ; a second Export on "b" goes through.
  if (t.exists && t.path != a.replace) {
    a.replace = t.path;
    a.why = "A file called " + fs::path(t.path).filename().string() + " is there already. Export again to replace it.";
    a.build();
    return true;
  }
  finishExport(m, t.path);
  return false;
}

// The job is moved out of exporting first, so a second call returns at once. exportDir is set
// before the write, and so follows a failed export too.
void appMenuBar::finishExport(Tarvo& m, const std::string& target) {
  if (!exporting) return;
  exportJob job = std::move(*exporting);
  exporting.reset();
  const std::string path = ProgramFileName(target);
  exportDir = fs::path(path).parent_path().string();
  const std::string base = fs::path(path).filename().string();
  job.program.title = fs::path(path).stem().string();
  // The lambda gathers each way of failing into one Result, so the pause is restored below
  // whatever happened.
  Result<void> done = [&]() -> Result<void> {
    if (!exporter.ownPath || !exporter.ExportProgram) return std::unexpected(Error("no export core"));
    Result<std::string> self = exporter.ownPath();
    if (!self) return std::unexpected(self.error());
    return exporter.ExportProgram(*self, path, job.program);
  }();
  m.paused = job.wasPaused;
  if (done)
    m.notice(fmt::format("Exported {}: one file that starts as the machine is now", base));
  else
    m.notice(fmt::format("The program {} could not be exported: {}", base, done.error()));
}

}  // namespace tarvo
