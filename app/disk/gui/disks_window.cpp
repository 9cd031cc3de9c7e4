// The disks window's model: the listed files, the heading and rows, the
// buttons and what they do to the drive.
#include "app/disk/gui/disks_window.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>

#include <fmt/format.h>
#include <sys/stat.h>

#include "app/disk/fdc.hpp"
#include "app/ui/file_window.hpp"
#include "base/path.hpp"
#include "base/replace_file.hpp"

namespace tarvo {

namespace {

namespace fs = std::filesystem;

std::string baseName(std::string_view path) { return fs::path(path).filename().string(); }

constexpr std::string_view kBusy = "The drive is in the middle of a command. Try again in a moment.";
// Added to the label of the button that waits for a second press.
constexpr std::string_view kSure = ": sure?";

struct ButtonDef {
  std::string_view id, label;
};
// Buttons appear in this order. The ids are the strings that setButtons and perform compare with,
// so a changed id must change there too; one that no branch knows does nothing.
constexpr ButtonDef kButtons[] = {
    {"insert", "Put in drive"},
    {"eject", "Eject"},
    {"write", "Write to file now"},
    {"reload", "Read file again"},
    {"save-new", "Save as new file"},
    {"copy", "Copy"},
    {"new", "New blank disk"},
    {"other", "Other file..."},
    {"close", "Close"},
};

// The controller is in its execution or result phase.
bool midCommand(const FDC765* f) { return f != nullptr && f->Busy(); }

}  // namespace

// Null both without a machine and when the machine has no FDC765, so callers test the pointer
// before use.
FDC765* disksWindow::fdc() const { return zx ? fdcOf(zx->io) : nullptr; }

// The pointer goes into disks and dies when refresh replaces that vector.
const diskEntry* disksWindow::selected() const {
  if (list.Selected < 0 || list.Selected >= static_cast<int>(disks.size())) return nullptr;
  return &disks[static_cast<std::size_t>(list.Selected)];
}

// Leaves the selection alone when no listed file matches.
void disksWindow::selectPath(const std::string& path) {
  for (std::size_t i = 0; i < disks.size(); i++)
    if (same(disks[i].path, path)) {
      list.Selected = static_cast<int>(i);
      return;
    }
}

void disksWindow::refresh() {
  // Copied before disks is replaced, because selected() points into the old list. If the path is
  // no longer listed, the first row is selected, or -1 for an empty list.
  const std::string keep = selected() ? selected()->path : "";
  std::vector<std::string> paths = extra;
  // The disk in the drive is passed along with the extra paths, so its file is given to the
  // listing even when it lies outside dir.
  if (const FDC765* f = fdc(); f && f->diskPresent() && !f->diskFilename().empty()) paths.push_back(f->diskFilename());
  disks = listDisks(dir, paths);
  list.Selected = disks.empty() ? -1 : 0;
  for (std::size_t i = 0; i < disks.size(); i++)
    if (disks[i].path == keep) list.Selected = static_cast<int>(i);
}

std::vector<std::string> disksWindow::headLines() const {
  std::string drive = "empty";
  if (const FDC765* f = fdc(); f && f->diskPresent()) {
    const bool changed = f->diskModified();
    if (f->diskFilename().empty()) {
      drive = "a blank disk with no file";
      if (changed) drive += ", written to: Save as new file keeps it";
    } else {
      // Examines the file on each call, so the heading follows changes made by other programs.
      // Together with changed it gives four cases, and both being true is the one where a write
      // would lose something.
      const bool stamp = f->diskFileChanged();
      drive = baseName(f->diskFilename());
      drive += changed && stamp ? ": changed here AND on disk since it was read"
               : changed        ? ": changes here not yet in the file"
               : stamp          ? ": the file has changed on disk since it was read"
                                : ": the same as its file";
    }
  }
  // The 30 seconds are kAutoCommitFrames, 1,500 frames at 50 a second; a change to that constant
  // needs a change to this text.
  return {fmt::format("## Machine {}", machine), "Drive A: " + drive,
          "A disk is read whole into memory when it goes in the drive. Changes",
          "reach its file 30 seconds after the last write, on Eject and at exit."};
}

std::string disksWindow::where(const std::string& path) const {
  // use gives the number of the machine that has the file, 0 for none; without the callback every
  // file counts as free.
  const int n = use ? use(path) : 0;
  if (n == 0) return "free";
  std::string w = n == machine ? "in the drive" : fmt::format("machine {}", n);
  // Looks in the holder's own drive, which may belong to another machine, for changes not yet in
  // the file.
  if (Tarvo* h = holder ? holder(n) : nullptr) {
    if (FDC765* f = fdcOf(h->io); f && f->diskPresent() && f->diskModified()) w += ", unsaved";
  }
  return w;
}

std::string disksWindow::row(const diskEntry& e) const {
  // Clipped to the width of the first column, so that a long name does not push the size, kind and
  // place out of line.
  const std::string name = clipName(baseName(e.path), 26);
  return fmt::format("{:<26} {:>7}  {:<9}  {}", name, humanBytes(e.size), e.kind.empty() ? "no disk" : e.kind,
                     where(e.path));
}

// Rebuilds the whole bar from the drive and the selection. perform relies on these rules: it uses
// the controller without a null check in eject, write, reload and save-new, because those buttons
// are disabled when no disk is present.
void disksWindow::setButtons() {
  const FDC765* f = fdc();
  const bool present = f && f->diskPresent();
  const bool hasFile = present && !f->diskFilename().empty();
  const diskEntry* sel = selected();
  buttons.Buttons.clear();
  for (const ButtonDef& b : kButtons) {
    bool enabled = true;
    if (b.id == "insert")
      enabled = sel && (use ? use(sel->path) : 0) == 0 && !sel->kind.empty();
    else if (b.id == "eject" || b.id == "save-new")
      enabled = present;
    else if (b.id == "write")
      enabled = hasFile && f->diskModified();
    else if (b.id == "reload")
      enabled = hasFile;
    else if (b.id == "copy")
      enabled = sel != nullptr;
    std::string label(b.label);
    if (confirm == b.id) label += kSure;
    buttons.Buttons.push_back({.ID = std::string(b.id), .Label = label, .Disabled = !enabled});
  }
}

// True means the caller may go on. The order matters: a command in progress stops everything, then
// a file changed by someone else asks for a second press, and only then is the disk written.
// SaveDisk itself does not look at the file's stamp, so this question is what protects the other
// change. On false, note already holds the reason.
bool disksWindow::saveFirst(FDC765& f, std::string_view id, bool sure, std::string_view busy, std::string_view failed) {
  if (midCommand(&f)) {
    note = std::string(busy);
    return false;
  }
  if (f.diskFileChanged() && !sure) {
    confirm = id;
    note = "The file has changed on disk since it was read. Writing now replaces it with the disk in memory.";
    return false;
  }
  if (auto ok = f.SaveDisk(); !ok) {
    note = std::string(failed) + ok.error().Message();
    return false;
  }
  return true;
}

// Carries out a button's action and leaves the outcome in note. False is returned just for
// "close"; a disabled or unknown id returns true and changes nothing but the button bar.
bool disksWindow::perform(std::string_view id) {
  // The drive may have changed since the bar was last built, so it is judged afresh. This replaces
  // the buttons, so id must not be a view of one of their own IDs.
  setButtons();
  const auto at = std::ranges::find_if(buttons.Buttons, [&](const kovui::BarButton& b) { return b.ID == id; });
  if (at == buttons.Buttons.end() || at->Disabled) return true;
  // A second press goes on; any other action forgets the first.
  const bool sure = confirm == id;
  confirm.clear();
  FDC765* f = fdc();
  // Stands in when nothing is selected, so that sel can be a reference. Only insert and copy use
  // it, and both are disabled in that case.
  const diskEntry none;
  const diskEntry& sel = selected() ? *selected() : none;

  if (id == "insert") {
    // The outgoing disk's changes go to its file first. If the file has changed too, the first
    // press sets confirm and the button reads "Put in drive: sure?"; a second press writes and
    // then loads.
    if (f && f->diskPresent() && f->diskModified()) {
      if (f->diskFilename().empty()) {
        note = "The blank disk in the drive has been written to and has no file. Save as new file first, or Eject it.";
        return true;
      }
      if (!saveFirst(*f, id, sure, kBusy, "The disk in the drive could not be written to its file: ")) return true;
    }
    // Goes through the port decoder rather than f, which may be null: a missing controller is made
    // on the way. On an error the drive keeps its disk.
    if (auto ok = LoadDisk(zx->io, sel.path); !ok) {
      note = "That disk could not be read: " + ok.error().Message();
      return true;
    }
    note = baseName(sel.path) + " is in the drive.";
    return true;
  }
  if (id == "eject") {
    // At most one of the two questions can arise, since a disk without a file never counts as
    // changed on disk. One second press is therefore enough.
    if (f->diskModified() && f->diskFilename().empty() && !sure) {
      confirm = id;
      note = "The blank disk has been written to and has no file: ejecting it loses that. Save as new file keeps it.";
      return true;
    }
    if (f->diskModified() && f->diskFileChanged() && !sure) {
      confirm = id;
      note =
          "Ejecting writes the disk to its file, which has changed on disk since it was read: that change would "
          "be lost.";
      return true;
    }
    // EjectDisk writes a modified disk that has a file by itself, and when that fails the disk
    // stays in the drive with its changes.
    if (auto ok = f->EjectDisk(); !ok) {
      note = "The disk could not be written: " + ok.error().Message();
      return true;
    }
    note = "The drive is empty.";
    return true;
  }
  if (id == "write") {
    // The button is enabled only for a modified disk with a file, so a true result means that the
    // file was written.
    if (!saveFirst(*f, id, sure, kBusy, "The disk could not be written: ")) return true;
    note = "The file now has the disk as it is in memory.";
    return true;
  }
  if (id == "reload") {
    if (f->diskModified() && !sure) {
      confirm = id;
      note = "The disk in memory has changes that are not in the file. Reading the file again loses them.";
      return true;
    }
    // A failed read leaves the disk in memory, with its changes, as it was.
    if (auto ok = LoadDisk(zx->io, f->diskFilename()); !ok) {
      note = "The file could not be read: " + ok.error().Message();
      return true;
    }
    note = "The drive has the disk as it is in the file.";
    return true;
  }
  if (id == "save-new") {
    if (midCommand(f)) {
      note = std::string(kBusy);
      return true;
    }
    // A blank disk has no name to build on, so its file is named from "disk"; otherwise the stem
    // comes from the current file.
    const std::string stem = f->diskFilename().empty() ? "disk" : copyStem(f->diskFilename());
    const std::string to = freeImageName(dir, stem, ".dsk");
    // On success the new file becomes the disk's file, and later writes go there instead of to the
    // old one.
    if (auto ok = SaveDiskAs(zx->io, to); !ok) {
      note = "The disk could not be saved: " + ok.error().Message();
      return true;
    }
    note = fmt::format("The disk in the drive is now {}; the file it came from is as it was.", baseName(to));
    // Must come before selectPath, which can only find files already in the list.
    refresh();
    selectPath(to);
    return true;
  }
  if (id == "copy") {
    // The copy is made from the file, not from memory, so changes held in a machine's drive, this
    // one's or another's, have to be written first.
    const int n = use ? use(sel.path) : 0;
    if (Tarvo* h = n != 0 && holder ? holder(n) : nullptr) {
      FDC765* hf = fdcOf(h->io);
      constexpr std::string_view kHolderBusy =
          "The machine that has that disk is in the middle of writing to it. Try again in a moment.";
      if (hf && hf->diskPresent() && hf->diskModified() &&
          !saveFirst(*hf, id, sure, kHolderBusy, "The disk could not be written to its file before copying: "))
        return true;
    }
    const std::string base = baseName(sel.path);
    const std::size_t dot = base.rfind('.');
    // Keeps the extension with its dot: "game.dsk" gives ".dsk", and a name without a dot gives
    // none.
    const std::string to = freeImageName(dir, copyStem(sel.path), dot == std::string::npos ? "" : base.substr(dot));
    if (auto ok = copyCard(sel.path, to); !ok) {
      note = "The copy failed: " + ok.error().Message();
      return true;
    }
    note = baseName(to) + " is a copy, free to use.";
    refresh();
    selectPath(to);
    return true;
  }
  if (id == "new") {
    const std::string to = freeImageName(dir, "disk", ".dsk");
    // 368,640 bytes without a DSK header. LoadDisk recognises a raw image by exactly this size,
    // whatever the extension. The drive itself is not touched.
    const std::vector<u8> blank(kRawDiskBytes, 0xE5);
    if (auto ok = ReplaceFile(to, blank, {}, 0644); !ok) {
      note = "The disk could not be made: " + ok.error().Message();
      return true;
    }
    note = fmt::format("Made {}, blank and ready for +3DOS.", baseName(to));
    refresh();
    selectPath(to);
    return true;
  }
  if (id == "other") {
    // Only opens the dialog, starting in the listed folder; nothing goes in the drive here.
    kovui::DialogConfig c;
    c.Mode = kovui::ModeOpen;
    c.StartDir = dir;
    c.Filters = {"dsk"};
    c.FS = browseFS ? browseFS : std::make_shared<kovui::OSFS>();
    browse = kovui::NewDialog(std::move(c));
    return true;
  }
  return id != "close";
}

std::unique_ptr<disksWindow> newDisksWindow(Tarvo& m, int number, std::function<int(const std::string&)> use,
                                            std::function<Tarvo*(int)> holder) {
  auto w = std::make_unique<disksWindow>();
  // Kept as a plain pointer, so the machine must outlive the window.
  w->zx = &m;
  w->machine = number;
  w->use = std::move(use);
  w->holder = std::move(holder);
  w->list.NoToolbar = true;
  w->list.Columns = 1;
  std::string drive;
  if (const FDC765* f = fdcOf(m.io); f && f->diskPresent()) drive = f->diskFilename();
  if (!drive.empty()) {
    const std::string parent = fs::path(drive).parent_path().string();
    // A bare name such as "game.dsk" has no parent path, and the current folder is listed instead.
    w->dir = parent.empty() ? "." : parent;
  }
  // Needs the machine and the folder set above, and has to fill the list before the drive's file
  // can be selected in it.
  w->refresh();
  if (!drive.empty()) w->selectPath(drive);
  return w;
}

}  // namespace tarvo
