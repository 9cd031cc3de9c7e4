// The drive as the port decoder offers it: the controller's maker, and the
// decoder's disk operations.
#include <filesystem>

#include "app/disk/fdc.hpp"
#include "app/machine/machine.hpp"
#include "base/log.hpp"

namespace tarvo {

void InstallDrive(Tarvo& m) {
  m.io.newFDC = [] { return std::make_unique<FDC765>(); };
}

FDC765* fdcOf(SpectrumIO& io) { return dynamic_cast<FDC765*>(io.fdc.get()); }

Result<void> LoadDisk(SpectrumIO& io, const std::string& path) {
  if (!io.fdc) {
    io.fdc = std::make_unique<FDC765>();
    io.fdc->SetDebug(io.fdcDebug);
  }
  io.hasFDC = true;
  FDC765* f = fdcOf(io);
  if (!f) return Failf("the machine's floppy controller cannot take disk files");
  return f->LoadDisk(path);
}

Result<void> SaveDiskAs(SpectrumIO& io, const std::string& path) {
  FDC765* f = io.hasFDC ? fdcOf(io) : nullptr;
  if (!f || !f->diskPresent) return Failf("no disk to save");
  return f->SaveDiskAs(path);
}

std::string FDCTick(SpectrumIO& io, i64 frame, i64 threshold) {
  FDC765* f = io.hasFDC ? fdcOf(io) : nullptr;
  if (!f) return "";
  f->currentFrame = frame;
  const bool said = f->conflictSaid;
  if (f->AutoCommit(threshold)) Logf("Disk auto-committed: {}", f->diskFilename);
  if (!said && f->conflictSaid)
    return fmt::format("The disk {} was not saved: the file has changed since it was read. Save writes over it",
                       std::filesystem::path(f->diskFilename).filename().string());
  return "";
}

}  // namespace tarvo
