// FDC765: the +3's uPD765A floppy disk controller with its one drive and the
// disk in it, and the drive's disk files.
//
// The controller answers at once: a command completes on its last byte, with
// no motor, step or index timing and no interrupt line; the processor learns
// everything by polling the main status register. The disk is a DSK `Disk`
// (dsk.hpp) or, while `disk` is null, the 368,640-byte raw +3 image.
//
// HOWTO:
//   InstallDrive(m);                       // EnableFDC makes an FDC765 from now on,
//                                          // snapshots parse DSK images with ParseDSK
//   m.io.EnableFDC();                      // as loading a +3 model does
//   auto ok = LoadDisk(m.io, "game.dsk");  // the drive's disk from a file
//   std::string note = FDCTick(m.io, turn, kAutoCommitFrames);  // once a turn
//
// Sections (file that defines them):
//   fdc.cpp         the ports, the command table, the three phases, the reset
//   disk_files.cpp  stampOf, LoadDisk, SaveDisk, AutoCommit, CreateBlankDisk,
//                   EjectDisk, KeepUnsaved, sectorBytes, fileStartingAt,
//                   unsavedDiskFolders, unsavedOnCloseText
//   drive.cpp       InstallDrive, fdcOf, the port decoder's disk operations and
//                   the snapshots' view (State, SetState, the DSK form)
//
// Ownership and threading: the port decoder owns the controller. It has no
// lock: port accesses come from the thread that runs the machine's frames,
// and the disk-file operations and the tick from the window thread, which
// holds the machine's lock (Tarvo::mu) for them.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/disk/dsk.hpp"
#include "app/machine/devices.hpp"
#include "app/machine/floppy.hpp"
#include "app/machine/media.hpp"
#include "base/error.hpp"
#include "base/types.hpp"

namespace tarvo {

class SpectrumIO;
class Tarvo;

// A file's size and modification time; the zero stamp for a file that cannot
// be examined.
struct fileStamp {
  i64 size = 0;
  i64 mod = 0;  // nanoseconds since the epoch
  friend bool operator==(const fileStamp&, const fileStamp&) = default;
};
[[nodiscard]] fileStamp stampOf(const std::string& path);

// Frames without a write after which a changed disk goes back to its file.
inline constexpr i64 kAutoCommitFrames = 1500;
// After a failed automatic write the next try waits this many frames (5 s),
// twice as long after each further failure, up to the last (5 minutes).
inline constexpr i64 kRetryFirstFrames = 250, kRetryMostFrames = 15000;

// A DSK image parsed for the controller (SpectrumIO::parseDSK).
struct ParsedDSK final : ParsedDisk {
  Disk disk;
};

// The controller is the port decoder's FloppyController (ports and snapshot
// state) and the disk keys' FloppyDisk.
class FDC765 final : public FloppyController, public FloppyDisk {
 public:
  // A controller with a zero-filled raw image, no disk, main status 0x80,
  // four reset interrupts pending, ST0 0xC0 and ST3 0x38.
  FDC765();

  // fdc.cpp
  u8 ReadStatus() override;
  u8 ReadData() override;
  void WriteData(u8 value) override;
  void resetController() override;
  void SetDebug(bool on) override { debug = on; }
  std::string FirstProgram() const override { return firstProgram; }

  // The snapshot's view (drive.cpp). SetState keeps the disk's file stamp
  // unless the file name changes.
  [[nodiscard]] FloppyState State() const override;
  void SetState(const FloppyState& s) override;
  [[nodiscard]] std::span<u8> diskImage() override { return diskImage_; }
  [[nodiscard]] bool usesDSK() const override { return disk != nullptr; }
  void useFlatImage() override { disk.reset(); }
  [[nodiscard]] Result<std::vector<u8>> serializedDSK() const override;
  // Takes a copy of a disk made by parseDSK (InstallDrive); any other kind
  // is ignored.
  void useDSK(const ParsedDisk& d) override;

  // The disk keys' view.
  [[nodiscard]] bool diskPresent() const override { return diskPresent_; }
  [[nodiscard]] bool diskModified() const override { return diskModified_; }
  [[nodiscard]] std::string diskFilename() const override { return diskFilename_; }
  // The disk's file was written or removed by someone else since it was read
  // or saved.
  [[nodiscard]] bool diskFileChanged() const override {
    return diskPresent_ && !diskFilename_.empty() && stampOf(diskFilename_) != diskStamp;
  }

  // disk_files.cpp
  // diskFilename_ while a disk is present, else empty.
  [[nodiscard]] std::string DiskFile() const;
  // Puts the file's disk in the drive: 368,640 bytes are a raw image, else a
  // DSK file. Errors (the drive then keeps what it had): the read error,
  // "parsing DSK %s: %v", "unsupported disk format (size: %d)".
  [[nodiscard]] Result<void> LoadDisk(const std::string& path) override;
  // Writes a modified disk that has a file back to it; nothing otherwise. A
  // failure leaves the file and the modified flags as they were.
  [[nodiscard]] Result<void> SaveDisk() override;
  // The delayed write-back: true when it wrote the disk. A file changed on
  // disk since it was read is not written over. A failed write is logged
  // once (saveFailSaid) and tried again later and later; the changes stay.
  bool AutoCommit(i64 threshold);
  // A blank formatted raw disk (every byte 0xE5), without a file.
  void CreateBlankDisk() override;
  // Empties the drive, saving a modified disk that has a file first. When
  // that save fails its error is returned and the drive keeps the disk.
  [[nodiscard]] Result<void> EjectDisk() override;
  // Writes the disk to path (extended DSK or the raw bytes); on success it is
  // the disk's file from then on.
  [[nodiscard]] Result<void> SaveDiskAs(const std::string& path) override;
  // Writes the disk as it is in the drive to a new file of its own in the
  // first of folders that takes it, named after the disk's file and the local
  // time ("game-20250102-030405.dsk"), and gives its path; for changes that
  // their own file would not take. The drive is unchanged.
  [[nodiscard]] Result<std::string> KeepUnsaved(const std::vector<std::string>& folders,
                                                std::chrono::system_clock::time_point now) const;
  // One sector's stored data, read without touching the controller's state;
  // nothing when the disk has no such sector.
  [[nodiscard]] std::optional<std::span<const u8>> sectorBytes(int cylinder, int head, int r) const;
  // The +3DOS file whose first block starts at that sector; empty when none.
  [[nodiscard]] std::string fileStartingAt(int cylinder, int head, int r) const;
  // Whether a command is in progress (not in the command phase).
  [[nodiscard]] bool Busy() const override { return commandPhase != 0; }

  // The disk.
  std::vector<u8> diskImage_;
  std::unique_ptr<Disk> disk;
  std::string diskFilename_;
  bool diskPresent_ = false;
  bool diskModified_ = false;
  fileStamp diskStamp;
  bool conflictSaid = false;
  // The automatic write failed and the log was told; cleared by a write that
  // succeeds and whenever the drive's disk or its file changes.
  bool saveFailSaid = false;
  std::string saveFailure;  // the last failure's text
  i64 retryFrame = 0;       // no automatic write before this frame
  i64 retryDelay = 0;       // the wait after the last failure; 0 without one
  std::string firstProgram;

  // The controller.
  u8 mainStatus = 0x80;
  std::vector<u8> commandBuf;
  int commandPhase = 0;  // 0 command, 1 execution, 2 result
  std::vector<u8> resultBuf;
  int resultIdx = 0;
  u8 currentTrack = 0, currentCylinder = 0, currentHead = 0, currentSector = 0, currentR = 0, eotSector = 0;
  std::vector<u8> dataBuffer;
  int dataIdx = 0, dataLen = 0;
  u8 st0 = 0xC0, st1 = 0, st2 = 0, st3 = 0x38;
  int resetCount = 4;
  bool seekEnd = false;
  int readIdIndex = 0;
  u8 fmtSizeCode = 0, fmtNumSec = 0, fmtFiller = 0;
  i64 currentFrame = 0, lastWriteFrame = 0;
  bool debug = false;
  // How disk files are written (tests fail it part-way); empty: the system.
  WriteHook writeFile;

 private:
  u8 code() const { return commandBuf.empty() ? 0 : commandBuf[0] & 0x1F; }
  u8 drive() const { return commandBuf.size() > 1 ? commandBuf[1] & 3 : 0; }
  bool isCommandComplete() const;
  void executeCommand();
  void toCommandPhase();
  void toResultPhase(std::vector<u8> result);
  void endNormally();
  void senseInterrupt();
  void readID();
  void readSector();
  void loadSectorForRead(u8 cylinder, u8 head, u8 drive);
  // After the transfer buffer's last byte: the next sector up to EOT, else
  // the normal end (write is whether the buffer is to be stored).
  void transferDone(bool store);
  void prepareSectorWrite();
  void writeDataToImage();
  void prepareFormatTrack();
  void buildFormattedTrack();
  void markWritten();
  void noteFirstProgram(std::span<const u8> data, int cylinder, int head, int r);
  std::optional<std::span<const u8>> findSector(int cylinder, int head, int r) const;
  void forgetSaveFailure();
};

// drive.cpp
// From now on the machine's EnableFDC makes an FDC765 (io.makeFDC) and
// snapshots' DSK images are read with ParseDSK (io.parseDSK).
void InstallDrive(Tarvo& m);
// The port decoder's controller as an FDC765, or null.
[[nodiscard]] FDC765* fdcOf(SpectrumIO& io);
// Makes the controller as EnableFDC does when it is missing (an FDC765,
// without the line), sets hasFDC and loads the file; on an error the drive keeps what it
// had.
[[nodiscard]] Result<void> LoadDisk(SpectrumIO& io, const std::string& path);
// "no disk to save" without a controller holding a disk; else
// FDC765::SaveDiskAs.
[[nodiscard]] Result<void> SaveDiskAs(SpectrumIO& io, const std::string& path);
// The per-frame disk tick: with an attached controller, stores frame, runs
// AutoCommit(threshold) and logs "Disk auto-committed: %s" when it wrote.
// Returns the notice of a conflict found in this tick, or of the first of a
// run of failed writes, else empty.
[[nodiscard]] std::string FDCTick(SpectrumIO& io, i64 frame, i64 threshold);

// disk_files.cpp
// Where KeepUnsaved puts a disk's changes when a machine closes: the folder
// "unsaved-disks" in the program's configuration folder, then the system's
// temporary folder.
[[nodiscard]] std::vector<std::string> unsavedDiskFolders();
// What the log and the user are told when a machine closes and the disk's
// file (path) would not take its changes (saveErr): where they were kept
// instead, or, when that failed too, that they are lost.
[[nodiscard]] std::string unsavedOnCloseText(const std::string& path, const Error& saveErr,
                                             const Result<std::string>& kept);

}  // namespace tarvo
