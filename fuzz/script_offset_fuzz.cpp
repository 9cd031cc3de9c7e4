// Time offsets of action scripts: any word gives a count of frames that is
// not negative, or an error.
#include <cstdlib>

#include "app/scripts/scheduler.hpp"
#include "fuzz/fuzz_target.hpp"

TARVO_FUZZ_TARGET(script_offset) {
  const auto n = tarvo::parseOffset(fuzz::AsText(data, size));
  if (n && *n < 0) std::abort();
  return 0;
}
