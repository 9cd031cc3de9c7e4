// Media: the seams through which files are put into a machine and taken out
// of it by the input code (dropped files, quick save and load, the disk
// keys). The subsystems that own tapes, snapshots, recordings, NEX programs
// and the +3 drive implement them; the deck's factory hands them to each
// machine's input state. Every operation runs on the window thread under the
// machine's lock.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "app/machine/ports.hpp"
#include "base/error.hpp"
#include "base/types.hpp"

namespace tarvo {

class Tarvo;

// A tape file with nothing on it to play: no bytes, or no block and no pulse
// (a TZX of information blocks alone). Its loaders refuse it with this.
inline constexpr ErrorKind ErrEmptyTape{"the tape is empty: it holds no blocks"};

// Tapes.
class TapeFiles {
 public:
  virtual ~TapeFiles() = default;
  // Reads a .tap or .tzx file into the machine's tape player, giving a
  // machine without one a new player (Fast mode, fast loader on), and
  // rewinds it; the machine's tapeControl then answers for it. Returns the
  // number of blocks. A failed read leaves the player, new or old, as its
  // own loader leaves it; an empty tape is refused with ErrEmptyTape.
  [[nodiscard]] virtual Result<int> LoadTape(Tarvo& m, const std::string& path) = 0;
};

// A snapshot made for another class of machine, with the two class names
// ("48K", "128K", "+3", "Next").
struct SnapshotMismatch {
  std::string Snapshot, Machine;
};

// A snapshot as saved: the file written and, when this machine would refuse
// that file, the sentence that says which machine it loads on (empty when it
// loads back here).
struct SavedSnapshot {
  std::string path;
  std::string elsewhere;
};

// Snapshots in every format the program reads and writes.
class SnapshotFiles {
 public:
  virtual ~SnapshotFiles() = default;
  // Loads the file in the given format ("tvs", "sna", "z80", "szx") into the
  // machine; a snapshot of another class of machine is refused before
  // anything changes.
  [[nodiscard]] virtual Result<void> LoadSnapshotFormat(Tarvo& m, const std::string& path,
                                                        const std::string& format) = 0;
  // Writes the machine in the given format ("tvs", "sna", "z80", ...).
  [[nodiscard]] virtual Result<SavedSnapshot> SaveSnapshotFormat(Tarvo& m, const std::string& path,
                                                                 const std::string& format) = 0;
  // The two classes when err is the refusal of a snapshot of another class.
  [[nodiscard]] virtual std::optional<SnapshotMismatch> Mismatch(const Error& err) const = 0;
  // Whether err says that the snapshot's SD cards are being asked for (the
  // cards dialog finishes the load).
  [[nodiscard]] virtual bool CardsAsked(const Error& err) const = 0;
  // The user's sentence for a failed load of the file called name.
  [[nodiscard]] virtual std::string Refusal(const std::string& name, const Error& err) const = 0;
};

// RZX recordings.
class RecordingFiles {
 public:
  virtual ~RecordingFiles() = default;
  // Reads the recording and starts its playback on the machine; returns its
  // frame count.
  [[nodiscard]] virtual Result<i64> LoadRZX(Tarvo& m, const std::string& path) = 0;
};

// NEX programs on a Next.
class NEXPrograms {
 public:
  virtual ~NEXPrograms() = default;
  // Runs the program and returns the user's sentence; busy when the Next
  // first needs a reset, which only a forced call performs.
  struct Outcome {
    std::string message;
    bool busy = false;
  };
  [[nodiscard]] virtual Outcome RunNEX(Tarvo& m, const std::string& path, bool force) = 0;
};

// The +3 drive as the disk keys see it. The floppy controller that sits in
// SpectrumIO::fdc implements it beside FloppyPorts.
class FloppyDisk {
 public:
  virtual ~FloppyDisk() = default;
  [[nodiscard]] virtual bool diskPresent() const = 0;
  // Written to since it was read or last saved.
  [[nodiscard]] virtual bool diskModified() const = 0;
  // The disk's file; empty for a blank disk that has none.
  [[nodiscard]] virtual std::string diskFilename() const = 0;
  // Whether a command is in progress.
  [[nodiscard]] virtual bool Busy() const = 0;
  // The disk's file has been changed by someone else since it was read, so
  // writing the disk back would lose that change.
  [[nodiscard]] virtual bool diskFileChanged() const { return false; }
  // Writes the disk back to its file.
  [[nodiscard]] virtual Result<void> SaveDisk() = 0;
  // Writes the disk to path, which becomes its file; the disk is then
  // unmodified.
  [[nodiscard]] virtual Result<void> SaveDiskAs(const std::string& path) = 0;
  // Puts a blank formatted disk in the drive, replacing the one there
  // unsaved.
  virtual void CreateBlankDisk() = 0;
  // Puts a DSK or raw +3 image in the drive, replacing the one there
  // unsaved.
  [[nodiscard]] virtual Result<void> LoadDisk(const std::string& path) = 0;
  // Saves a modified disk that has a file, then takes the disk out; when
  // that save fails, the disk stays in the drive and the error is returned.
  [[nodiscard]] virtual Result<void> EjectDisk() = 0;
};

// The drive of a machine whose model has the floppy controller, or null.
[[nodiscard]] inline FloppyDisk* floppyDiskOf(SpectrumIO& io) {
  return io.hasFDC ? dynamic_cast<FloppyDisk*>(io.fdc.get()) : nullptr;
}

}  // namespace tarvo
