// Program names: the one rule that turns a file name into the name of the
// program it holds, and the search for a machine's first program across its
// media (the tape, the +3 disk, the Next's SD cards).
//
//   programName("C:\\games\\GAME.bas ")   // "GAME"
//   std::string name = m.FirstProgram();   // asked again until not empty
//
// The tape answers through the Tape seam (tape.hpp), the floppy controller
// through FloppyPorts (devices.hpp) and the SD cards through ProgramCard
// below, which the card code installs in Tarvo::programCards. Everything here
// runs on the window thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/types.hpp"

namespace nextcard {
class ImageReader;
}  // namespace nextcard

namespace tarvo {

// The program name of a file name or path: its base name ("\" taken as "/"),
// blanks trimmed, one ".bas" extension of any letter case removed; empty when
// nothing is left.
[[nodiscard]] std::string programName(std::string_view path);

// A system start-up file (its base name, in small letters, begins
// "autoexec."), which never names the program.
[[nodiscard]] bool systemStartUp(std::string_view path);

// One SD card of the machine's DivMMC with the image it serves.
class ProgramCard {
 public:
  virtual ~ProgramCard() = default;
  // The image offsets at which the card served a block beginning with the
  // +3DOS header of a BASIC program since the last call; the card's list is
  // left empty.
  virtual std::vector<u64> TakeProgramAt() = 0;
  // The card's image, open for reading.
  virtual nextcard::ImageReader& Image() = 0;
};

}  // namespace tarvo
