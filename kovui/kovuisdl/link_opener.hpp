// The text window's link handler on the platform layer:
//
//   auto w = kovui::NewTextModal("About", text, true);
//   w->WithLinks(kovuisdl::OpenLink);
#pragma once

#include <string_view>

namespace kovuisdl {

// Opens an http:// or https:// address in the desktop's browser through
// gfx::OpenURL (started directly, no shell). Any other address is ignored; a
// failure to start the browser is written to standard error, since a click
// has nobody else to tell.
void OpenLink(std::string_view url);

// Opens a web address, or a local file given as a file:// address (a
// manual's PDF), through gfx::OpenLocation; anything else is ignored, and a
// failure is written to standard error.
void OpenLocation(std::string_view url);

}  // namespace kovuisdl
