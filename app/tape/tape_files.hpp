// Tapes put into a machine by the input code (dropped and opened files): the
// tape player behind the machine's TapeFiles seam.
#pragma once

#include "app/machine/media.hpp"

namespace tarvo {

class PlayerTapeFiles final : public TapeFiles {
 public:
  // Gives a machine without a player a new one (fast mode, trap on), loads
  // the file whole and rewinds; a failed load leaves the player as it was.
  [[nodiscard]] Result<int> LoadTape(Tarvo& m, const std::string& path) override;
};

}  // namespace tarvo
