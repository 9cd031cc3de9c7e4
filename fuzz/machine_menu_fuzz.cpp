// The machine menu's layout file: read, or refused with a message the user
// can act on.
#include "app/machine/model_table.hpp"
#include "fuzz/fuzz_target.hpp"
#include "pkg/machineconfig/machineconfig.hpp"

TARVO_FUZZ_TARGET(machine_menu) {
  static const std::vector<std::string> ids = [] {
    std::vector<std::string> out;
    for (auto k : tarvo::modelKeys()) out.emplace_back(k);
    return out;
  }();
  auto c = machineconfig::parseAndValidate(fuzz::AsText(data, size), ids);
  if (!c && c.error().Message().starts_with("internal error")) __builtin_trap();  // never shown for a user's file
  return 0;
}
