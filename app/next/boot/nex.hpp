// The NEX runner's pieces that need no running machine: whether a file is a
// NEX that NextZXOS's .nexload loads, the name it gets on the card, what the
// Next's picture shows (menu, its other pages, the Browser), and the
// autoexec.bas of a scratch boot that loads the program.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/machine/video.hpp"
#include "base/error.hpp"
#include "base/types.hpp"

namespace tarvo {

// "<label>: it is not a NEX file" for a file under 512 bytes or one not
// beginning "Next"; "<label>: it is a version 1.3 NEX, which NextZXOS's
// .nexload does not load" for one beginning "NextV1.3".
[[nodiscard]] Result<void> nexVersionOK(std::span<const u8> data, std::string_view label);

// The program's name on the card: the label when it is 1-40 of letters,
// digits, '_', '.' and '-', else "run.nex".
[[nodiscard]] std::string nexCardName(std::string_view label);

// Screen kinds of the composed Next picture.
enum nextScreenKind : int { kScreenOther = 0, kScreenMenuFirst = 1, kScreenMenuOther = 2, kScreenBrowser = 3 };
// The kind of a picture; 0 for none or one smaller than 256 x 192.
[[nodiscard]] int classifyNextScreen(const RGBAImage* picture);

// The +3DOS BASIC file "autoexec.bas" whose line 10 is ".nexload <name>".
[[nodiscard]] std::vector<u8> nexAutoexec(std::string_view name);

}  // namespace tarvo
