// The waiting figure's script; the first byte is the number of pictures.
#include "app/display/waiting_figure.hpp"
#include "fuzz/fuzz_target.hpp"

TARVO_FUZZ_TARGET(wait_script) {
  if (size == 0) return 0;
  auto s = tarvo::parseWaitScript(fuzz::AsText(data + 1, size - 1), i64(data[0]));
  if (s) {
    for (double t : {0.0, 0.1, 1.5, 1e9}) (void)s->at(t);
  }
  return 0;
}
