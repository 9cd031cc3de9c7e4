// The +3 floppy controller as snapshots see it: its registers, its disk's
// switches and file, and its two disk forms (the flat 368,640-byte raw image
// buffer, which it always has, and a parsed DSK image, used instead when one
// is loaded). The controller implements this beside its ports; the port
// decoder makes one through SpectrumIO::EnableFDC.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/machine/devices.hpp"
#include "base/error.hpp"
#include "base/types.hpp"

namespace tarvo {

// The flat raw image of a +3 disk: 40 tracks of 9 sectors of 512 bytes.
inline constexpr size_t kFlatDiskBytes = 368640;

// The largest DSK image the controller takes: a 256-byte header and 204
// tracks of up to 65,280 bytes.
inline constexpr size_t kMaxDSKBytes = 256 + 204 * 65280;

// A DSK image parsed and checked, ready to become a controller's disk. Made
// by SpectrumIO::parseDSK; what it holds is the disk code's.
class ParsedDisk {
 public:
  virtual ~ParsedDisk() = default;
};

// The controller's fields a snapshot keeps.
struct FloppyState {
  bool diskPresent = false;
  bool diskModified = false;
  std::string diskFilename;  // empty for a disk never saved
  u8 currentTrack = 0, currentHead = 0, currentSector = 0;
  u8 mainStatus = 0x80, st0 = 0xC0, st1 = 0, st2 = 0, st3 = 0x38;
  friend bool operator==(const FloppyState&, const FloppyState&) = default;
};

class FloppyController : public FloppyPorts {
 public:
  [[nodiscard]] virtual FloppyState State() const = 0;
  virtual void SetState(const FloppyState& s) = 0;
  // The flat image buffer, in its current state whichever form is in use.
  [[nodiscard]] virtual std::span<u8> diskImage() = 0;
  // Whether a parsed DSK image is the disk in use.
  [[nodiscard]] virtual bool usesDSK() const = 0;
  // Puts the controller on its flat image.
  virtual void useFlatImage() = 0;
  // The disk in use as its DSK file's bytes, while usesDSK; fails for a disk
  // the DSK form cannot hold.
  [[nodiscard]] virtual Result<std::vector<u8>> serializedDSK() const = 0;
  // Makes a copy of disk the disk in use, in the DSK form.
  virtual void useDSK(const ParsedDisk& disk) = 0;
};

}  // namespace tarvo
