// The kinds of file the program opens: File > Open, a drop on the window and
// the recent list accept these extensions, and a file of any other kind is
// refused with notOpenableSentence.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace tarvo {

// The extensions, lower-cased and without their dot, in the order the file
// dialog's filter and the refusal list them.
inline constexpr std::array<std::string_view, 11> kOpenableExts = {"tap", "tzx", "sna", "z80", "szx", "tvs",
                                                                   "tms", "rzx", "scr", "dsk", "nex"};

// The user's sentence for a file called name (a base name) that is none of
// these kinds: "notes.txt is not a file this program opens: it opens .tap,
// .tzx, ... and .nex files".
[[nodiscard]] std::string notOpenableSentence(std::string_view name);

}  // namespace tarvo
