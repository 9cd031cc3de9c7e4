// rom-archives.json as the Custom ROM menu reads it: any bytes give a list
// of links and at most a warning, and every link kept is a web address that
// reads back unchanged.
#include <cstdlib>

#include "app/bar/rom_archives.hpp"
#include "fuzz/fuzz_target.hpp"

TARVO_FUZZ_TARGET(rom_archives) {
  const auto [links, warning] = tarvo::parseROMArchives(std::span<const std::uint8_t>(data, size));
  for (const tarvo::romArchive& l : links)
    if (l.Label.empty() || tarvo::normalWebURL(l.URL) != l.URL) std::abort();
  (void)tarvo::normalWebURL(fuzz::AsText(data, size));
  return 0;
}
