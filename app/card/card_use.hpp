// Where a card image is in use, as the machine deck answers it and the card
// windows and menus ask it.
#pragma once

#include <string_view>

#include "base/types.hpp"

namespace tarvo {

// Where a card image is in use: the machine number (from 1) and the slot (1
// the Next's boot card, 2 its second card); {0, 0} when in no machine.
struct cardUse {
  i64 machine = 0;
  i64 slot = 0;
  bool operator==(const cardUse&) const = default;
};

// Whether both files exist and are one file by the file system's identity
// (device and inode), whatever their names.
[[nodiscard]] bool sameCardFile(std::string_view a, std::string_view b);
// The test behind "a card is in one slot of one machine": the same path
// text (base/path.hpp same), or one file by sameCardFile, so that a link or
// a second name of an image counts as that image.
[[nodiscard]] bool sameCardPath(std::string_view a, std::string_view b);

}  // namespace tarvo
