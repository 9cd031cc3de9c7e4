// Opening clicked links through the platform layer.
#include "kovui/kovuisdl/link_opener.hpp"

#include <fmt/core.h>

#include "gfx/input.hpp"

namespace kovuisdl {

// Checks the kind of address first, so a rejected one returns silently before reaching the
// platform layer's open call; a failed open prints its error message.
void OpenLink(std::string_view url) {
  if (!gfx::IsWebURL(url)) return;
  if (auto r = gfx::OpenURL(url); !r) fmt::print(stderr, "{}\n", r.error().Message());
}

void OpenLocation(std::string_view url) {
  if (!gfx::IsWebURL(url) && !gfx::IsFileURL(url)) return;
  if (auto r = gfx::OpenLocation(url); !r) fmt::print(stderr, "{}\n", r.error().Message());
}

}  // namespace kovuisdl
