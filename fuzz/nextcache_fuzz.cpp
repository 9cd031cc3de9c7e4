// Next boot cache files: the bytes as a ".zxnc" file. A file that decodes is
// checked against its own key for every stage.
#include "fuzz/fuzz_target.hpp"
#include "pkg/nextcache/nextcache.hpp"

TARVO_FUZZ_TARGET(nextcache) {
  auto e = nextcache::Decode(std::span<const std::uint8_t>(data, size));
  if (!e) return 0;
  (void)nextcache::Key::DiffFor(e->Stage, e->Key, e->Key);
  (void)nextcache::Key::DiffFor("settled", e->Key, nextcache::Key{});
  return 0;
}
