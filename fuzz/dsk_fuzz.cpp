// DSK images: the bytes as a DSK file; a disk that parses is written back and
// parsed again, then put in a controller (else a blank raw disk is), which the
// same bytes drive as a script of port accesses, and whose file names are
// looked up for every sector of the first cylinders.
#include <algorithm>
#include <memory>

#include "app/disk/dsk.hpp"
#include "app/disk/fdc.hpp"
#include "fuzz/fuzz_target.hpp"

TARVO_FUZZ_TARGET(dsk) {
  const std::span<const std::uint8_t> bytes(data, size);
  tarvo::FDC765 fdc;
  if (auto disk = tarvo::ParseDSK(bytes)) {
    if (auto file = disk->Serialize()) (void)tarvo::ParseDSK(*file);
    fdc.disk = std::make_unique<tarvo::Disk>(std::move(*disk));
    fdc.diskPresent_ = true;
  } else {
    fdc.CreateBlankDisk();
  }
  for (int c = 0; c < 3; c++)
    for (int r = 0; r <= 10; r++) (void)fdc.fileStartingAt(c, 0, r);
  const std::size_t n = std::min<std::size_t>(size, 4096);
  for (std::size_t i = 0; i < n; i++) {
    switch (data[i] % 4) {
      case 0: (void)fdc.ReadStatus(); break;
      case 1: (void)fdc.ReadData(); break;
      case 2: fdc.resetController(); break;
      default:
        if (i + 1 < n) fdc.WriteData(data[++i]);
    }
  }
  return 0;
}
