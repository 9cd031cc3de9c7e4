// A symbol file of an outside assembler; the first byte picks the format the
// reader is told (or "auto"), and the symbols read go into a table.
#include <sstream>

#include "fuzz/fuzz_target.hpp"
#include "pkg/symfile/symfile.hpp"

TARVO_FUZZ_TARGET(symfile) {
  if (size == 0) return 0;
  static constexpr std::string_view kFormats[] = {"auto", "cspect", "pasmo", "sjasmplus", "z88dk", ""};
  std::istringstream in(std::string(fuzz::AsText(data + 1, size - 1)));
  auto symbols = symfile::Parse(in, kFormats[data[0] % 6]);
  if (symbols) {
    (void)symfile::Labels(*symbols);
    (void)symfile::Constants(*symbols);
  }
  return 0;
}
