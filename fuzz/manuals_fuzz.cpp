// What the manuals' download reads from outside: a digest list and the
// manuals index. Any bytes give a digest or none, an entry or an error.
#include <cstdlib>

#include "app/fetch/manuals.hpp"
#include "fuzz/fuzz_target.hpp"

TARVO_FUZZ_TARGET(manuals) {
  const std::string_view text = fuzz::AsText(data, size);
  const std::string sum = tarvo::checksumFor(text, "tarvo-0.51.1-manual.pdf");
  if (!sum.empty() && sum.size() != 64) std::abort();
  if (auto e = tarvo::readManualsIndex(text, "manual"); e && (e->url.empty() || !tarvo::releaseVersion(e->version)))
    std::abort();
  (void)tarvo::versionLess(text, "0.51.1");
  return 0;
}
