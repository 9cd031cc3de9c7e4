// Saving the machine under a name the user chose, in a chosen format.
#pragma once

#include <string>

namespace tarvo {

class Tarvo;

// Saves m as format ("tvs", "sna" or "z80") at path, "." + format added when
// the path does not end in it (exact case). Tells the user through
// m.notice, saying so when this machine would not load the file back; gives
// the path written, or empty on failure.
[[nodiscard]] std::string saveSnapshotAs(Tarvo& m, std::string path, const std::string& format);

}  // namespace tarvo
