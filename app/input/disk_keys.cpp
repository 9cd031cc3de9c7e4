// The +3 drive's keys: F4 save, F5 blank disk, F6 eject, F8 save as. A disk
// written to since it was read is never dropped unsaved: one without a file
// stays in the drive until Save As gives it one, and one whose save fails
// stays too.
#include <filesystem>

#include "app/input/files.hpp"

namespace tarvo {

namespace {

constexpr const char* kBlankUnsaved = "This is a blank disk: use Save Disk As to put it in a file";
constexpr const char* kNoDrive = "This model has no disk drive";
constexpr const char* kNoDisk = "There is no disk in the drive";

// A blank disk that has not been written to does not count, so it can be replaced or ejected
// without a word.
bool blankAndWritten(const FloppyDisk& d) { return d.diskPresent() && d.diskModified() && d.diskFilename().empty(); }

std::string notSaved(const Error& e) { return fmt::format("The disk could not be saved: {}", e); }

}  // namespace

// The checks run from what rules a save out to what makes it unwise, and SaveDisk comes last. An
// unmodified disk passes at once, so a busy drive does not hold up its replacement.
std::string saveBeforeReplacingDisk(FloppyDisk& drive) {
  if (!drive.diskPresent() || !drive.diskModified()) return "";
  if (drive.diskFilename().empty())
    return "The blank disk in the drive has been written to and has no file. Save as new file first, or Eject it.";
  if (drive.Busy()) return "The drive is in the middle of a command. Try again in a moment.";
  // Refusing here leaves both the file on the host and the disk in the drive as they are.
  if (drive.diskFileChanged())
    return fmt::format("The disk {} was not saved: the file has changed since it was read. Save writes over it",
                       std::filesystem::path(drive.diskFilename()).filename().string());
  if (auto ok = drive.SaveDisk(); !ok)
    return "The disk in the drive could not be written to its file: " + ok.error().Message();
  return "";
}

void handleSaveDisk(Tarvo& m) {
  FloppyDisk* d = floppyDiskOf(m.io);
  // A missing drive, an empty drive and an unchanged disk share one answer. The null test must
  // stay first, as the others use d.
  if (!d || !d->diskPresent() || !d->diskModified()) {
    m.notice("There is nothing to save: the disk has not changed");
    return;
  }
  if (d->diskFilename().empty()) {
    m.notice(kBlankUnsaved);
    return;
  }
  auto ok = d->SaveDisk();
  m.notice(ok ? std::string("The disk is saved") : notSaved(ok.error()));
}

void handleInsertBlankDisk(Tarvo& m) {
  FloppyDisk* d = floppyDiskOf(m.io);
  if (!d) {
    m.notice(kNoDrive);
    return;
  }
  // Must come before the save below, which needs a file name to write to.
  if (blankAndWritten(*d)) {
    m.notice(kBlankUnsaved);
    return;
  }
  if (d->diskPresent() && d->diskModified()) {
    // A failed save returns before CreateBlankDisk, which is what keeps the old disk in the drive.
    if (auto ok = d->SaveDisk(); !ok) {
      m.notice(notSaved(ok.error()));
      return;
    }
  }
  d->CreateBlankDisk();
  m.notice(
      "A blank formatted disk is in the drive: SAVE \"name\" puts a BASIC program on it, CAT lists it, F8 keeps it "
      "in a file");
}

void handleEjectDisk(Tarvo& m) {
  FloppyDisk* d = floppyDiskOf(m.io);
  if (!d) {
    m.notice(kNoDrive);
    return;
  }
  if (!d->diskPresent()) {
    m.notice(kNoDisk);
    return;
  }
  if (blankAndWritten(*d)) {
    m.notice(kBlankUnsaved);
    return;
  }
  // There is no separate save here: an error from EjectDisk is itself reported as a disk that
  // could not be saved.
  auto ok = d->EjectDisk();
  m.notice(ok ? std::string("The disk is ejected") : notSaved(ok.error()));
}

void handleSaveDiskAs(Tarvo& m, std::chrono::system_clock::time_point now) {
  FloppyDisk* d = floppyDiskOf(m.io);
  if (!d || !d->diskPresent()) {
    m.notice(kNoDisk);
    return;
  }
  // The name has no folder, so it is relative to the working directory. The stamp counts whole
  // seconds, so two saves within one second get the same name.
  const std::string name = "disk_" + localStamp(now) + ".dsk";
  auto ok = d->SaveDiskAs(name);
  m.notice(ok ? "The disk is saved as " + name : notSaved(ok.error()));
}

}  // namespace tarvo
