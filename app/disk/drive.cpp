// The drive as the port decoder offers it: the controller's maker, and the
// decoder's disk operations; the controller as snapshots see it.
#include <filesystem>

#include "app/disk/fdc.hpp"
#include "app/machine/machine.hpp"
#include "base/log.hpp"

namespace tarvo {

// Gives the machine two makers it can call without naming the concrete classes. parseDSK hands the
// Disk back inside a ParsedDSK, the kind of ParsedDisk that FDC765::useDSK takes a disk from.
void InstallDrive(Tarvo& m) {
  m.io.makeFDC = [] { return std::make_unique<FDC765>(); };
  m.io.parseDSK = [](std::span<const u8> bytes) -> Result<std::unique_ptr<ParsedDisk>> {
    auto d = ParseDSK(bytes);
    if (!d) return Fail(d.error());
    auto parsed = std::make_unique<ParsedDSK>();
    parsed->disk = std::move(*d);
    return parsed;
  };
}

FloppyState FDC765::State() const {
  return {diskPresent_, diskModified_, diskFilename_, currentTrack, currentHead, currentSector,
          mainStatus,   st0,           st1,           st2,          st3};
}

void FDC765::SetState(const FloppyState& s) {
  // The comparison has to come before diskFilename_ is overwritten below. Only a different file
  // gets a new stamp and a cleared conflict and save failure; a snapshot naming the same file
  // keeps what is known about it. An empty name has no file to stamp.
  if (s.diskFilename != diskFilename_) {
    diskStamp = s.diskFilename.empty() ? fileStamp{} : stampOf(s.diskFilename);
    conflictSaid = false;
    forgetSaveFailure();
  }
  diskPresent_ = s.diskPresent;
  diskModified_ = s.diskModified;
  diskFilename_ = s.diskFilename;
  currentTrack = s.currentTrack;
  currentHead = s.currentHead;
  currentSector = s.currentSector;
  mainStatus = s.mainStatus;
  st0 = s.st0;
  st1 = s.st1;
  st2 = s.st2;
  st3 = s.st3;
}

Result<std::vector<u8>> FDC765::serializedDSK() const {
  if (!disk) return Failf("no DSK image in the drive");
  return disk->Serialize();
}

void FDC765::useDSK(const ParsedDisk& d) {
  // Copies the Disk, so d stays whole and can be used again. A ParsedDisk of another kind leaves
  // the current disk in place.
  if (const auto* p = dynamic_cast<const ParsedDSK*>(&d)) disk = std::make_unique<Disk>(p->disk);
}

FDC765* fdcOf(SpectrumIO& io) { return dynamic_cast<FDC765*>(io.fdc.get()); }

Result<void> LoadDisk(SpectrumIO& io, const std::string& path) {
  if (!io.fdc) {
    io.fdc = std::make_unique<FDC765>();
    io.fdc->SetDebug(io.fdcDebug);
  }
  FDC765* f = fdcOf(io);
  if (!f) return Failf("the machine's floppy controller cannot take disk files");
  // A disk that cannot be read leaves the controller as it was (off, with -nofdc).
  auto ok = f->LoadDisk(path);
  // Set on success only: a controller made above for a failed load stays in io.fdc, but SaveDiskAs
  // and FDCTick go by hasFDC and treat it as absent.
  if (ok) io.hasFDC = true;
  return ok;
}

Result<void> SaveDiskAs(SpectrumIO& io, const std::string& path) {
  FDC765* f = io.hasFDC ? fdcOf(io) : nullptr;
  if (!f || !f->diskPresent_) return Failf("no disk to save");
  return f->SaveDiskAs(path);
}

std::string FDCTick(SpectrumIO& io, i64 frame, i64 threshold) {
  FDC765* f = io.hasFDC ? fdcOf(io) : nullptr;
  if (!f) return "";
  f->currentFrame = frame;
  // Both flags are sampled before AutoCommit, which can set them. A message is returned only in
  // the tick where a flag goes from false to true, so a lasting conflict is reported once and not
  // on every tick.
  const bool said = f->conflictSaid, failed = f->saveFailSaid;
  if (f->AutoCommit(threshold)) Logf("Disk auto-committed: {}", f->diskFilename_);
  const std::string name = std::filesystem::path(f->diskFilename_).filename().string();
  if (!said && f->conflictSaid)
    return fmt::format("The disk {} was not saved: the file has changed since it was read. Save writes over it", name);
  if (!failed && f->saveFailSaid)
    return fmt::format(
        "The disk {} could not be saved: {}. Its changes are kept while the machine runs: Save Disk "
        "As (F8) puts them in another file",
        name, f->saveFailure);
  return "";
}

}  // namespace tarvo
