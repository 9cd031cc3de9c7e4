// Files into and out of a machine: dropped files by their extension, the
// snapshot-loading entry and its pause rules, the quick save and load of F9
// and F10 and the timestamped save of Shift+F11, and the +3 drive's keys F4,
// F5, F6 and F8. Every action ends in one sentence for the user: returned
// (dropped files) or given through Tarvo::notice; the loaders' lines on
// standard output are for the console.
//
// The loaders belong to other subsystems and are reached through the media
// seams (app/machine/media.hpp), which MachineFiles is made with: a
// MachineFiles without every loader does not exist.
//
// Runs on the window thread, under the machine's lock.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "app/machine/machine.hpp"
#include "app/machine/media.hpp"
#include "base/error.hpp"

namespace tarvo {

// The loaders a machine's files go through; not owned, each outlives the
// files made with it.
struct MediaServices {
  TapeFiles& tapes;
  SnapshotFiles& snapshots;
  RecordingFiles& recordings;
  NEXPrograms& nex;
};

// What one machine's file actions need besides the machine.
struct MachineFiles {
  explicit MachineFiles(MediaServices services) : media(services) {}

  MediaServices media;
  // The window's preferences (each may be empty): a loaded snapshot starts
  // running; an inserted tape loads by itself; a tape loaded into a machine,
  // for the recent list.
  std::function<bool()> snapshotPlayHook, tapeAutoloadHook;
  std::function<void(Tarvo&, const std::string&)> recentTapeHook;
  // The machine's hooks from its factory (each may be empty): opens a
  // snapshot where the deck decides (path, format, keep paused); loads a
  // multi-machine snapshot; asks whether to reset a busy Next for a NEX
  // (false when the window has no one to ask).
  std::function<Result<void>(const std::string&, const std::string&, bool)> OpenSnapshot;
  std::function<void(const std::string&)> OpenMultisnapshot;
  std::function<bool(const std::string&)> NEXAskReset;
  // The snapshots folder (-snapshots-dir).
  std::string snapshotsDir = "snapshots";
  // The clock of the timestamped names; empty: the system clock.
  std::function<std::chrono::system_clock::time_point()> clock;
};

// dropped_files.cpp
// What a disk for a machine without a drive gets: the console's line and
// the sentence for the user (a disk opened or dropped, or given at start).
inline constexpr std::string_view kNoDriveLine = "Disk loading requires +3 mode with FDC enabled";
inline constexpr std::string_view kNoDriveSentence = "Disks need a +3 with its drive enabled";
// The sentence for a file that did not load as kind ("tape", "disk",
// "screen", ...): "<name> could not be loaded as a <kind>".
[[nodiscard]] std::string notLoadedSentence(std::string_view name, std::string_view kind);
// Loads one file into the machine by its extension and returns the
// sentence for the user: notOpenableSentence for a file of no kind handled
// here; empty when another dialog has taken over.
[[nodiscard]] std::string loadDroppedFile(Tarvo& m, MachineFiles& f, const std::string& path);
// Through the machine's OpenSnapshot hook when set, else loadSnapshotHere.
[[nodiscard]] Result<void> openSnapshot(Tarvo& m, MachineFiles& f, const std::string& path, const std::string& format,
                                        bool keepPaused);
// Loads a snapshot into this machine, paused meanwhile. Afterwards: running
// after a failure; paused with keepPaused; else as the snapshot-play
// preference says (paused without one).
[[nodiscard]] Result<void> loadSnapshotHere(Tarvo& m, MachineFiles& f, const std::string& path,
                                            const std::string& format, bool keepPaused);
// The sentence for an inserted tape; with autoload it starts the phantom
// typist when it can (and unpauses the machine).
[[nodiscard]] std::string TapeInsertedNote(Tarvo& m, const std::string& name, int blocks, bool autoload);
// How to load a tape on this machine; empty on a Next.
[[nodiscard]] std::string tapeLoadHint(const Tarvo& m);

// quick_save.cpp
// The local date and time as "YYYYMMDD_HHMMSS" (the names of saved disks).
[[nodiscard]] std::string localStamp(std::chrono::system_clock::time_point t);
// Makes dir and its missing parents with mode 0755 (before the umask).
[[nodiscard]] Result<void> makeSnapshotsDir(const std::string& dir);
// F9, Shift+F11, F10.
void handleQuickSave(Tarvo& m, MachineFiles& f);
void handleAutoSave(Tarvo& m, MachineFiles& f);
void handleQuickLoad(Tarvo& m, MachineFiles& f);

// disk_keys.cpp
// Before another disk goes in: saves a modified disk that has a file. The
// empty text lets the caller go on; otherwise the sentence for the user,
// and the disk stays (busy drive, a file changed by someone else since it was
// read, failed save, or a written blank disk).
[[nodiscard]] std::string saveBeforeReplacingDisk(FloppyDisk& drive);
// F4, F5, F6, F8.
void handleSaveDisk(Tarvo& m);
void handleInsertBlankDisk(Tarvo& m);
void handleEjectDisk(Tarvo& m);
// F8 names the disk by the time now.
void handleSaveDiskAs(Tarvo& m, std::chrono::system_clock::time_point now);

}  // namespace tarvo
