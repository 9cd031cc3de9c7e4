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

}  // namespace kovuisdl
