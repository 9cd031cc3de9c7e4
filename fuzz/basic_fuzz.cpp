// BASIC program text: tokenised and wrapped into a tape; a tape that comes
// out must decode back to the program it was made from.
#include <cstdlib>

#include "fuzz/fuzz_target.hpp"
#include "pkg/basic/basic.hpp"
#include "pkg/tap/tap.hpp"

TARVO_FUZZ_TARGET(basic) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto program = basic::Tokenise(text);
  auto image = basic::BasicTape("fuzz", text);
  if (image) {
    const tap::Decoded d = tap::Decode(*image);
    if (d.error || d.blocks.size() != 2 || !program || d.blocks[1].Data != *program) std::abort();
  }
  return 0;
}
