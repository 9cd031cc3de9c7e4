// The seven transport pictures (play, rewind, recycle, pause, step, run,
// stop): 16x16 two-tone icons written as icon text, shared by the debugger
// console's buttons, the tape deck, the play button and the menus.
//
//   std::map<std::string, icon> sprites = parseTransportSprites();
//   if (auto it = sprites.find("play"); it != sprites.end()) draw(it->second);
#pragma once

#include <map>
#include <string>

#include "app/ui/icon_text.hpp"

namespace tarvo {

// The pictures by name, as text; in every row the mask equals the ink.
[[nodiscard]] const std::map<std::string, IconText>& transportSpriteText();

// Every picture of transportSpriteText parsed; one that fails is left out.
// Each call builds a new map.
[[nodiscard]] std::map<std::string, icon> parseTransportSprites();

}  // namespace tarvo
