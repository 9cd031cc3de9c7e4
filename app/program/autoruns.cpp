/*
 * Walks machines, models and files side by side and arms an autorun for each file given, passing
 * over the models that have no load keys.
 */
#include "app/program/autoruns.hpp"

#include <fmt/format.h>

#include "app/typing/autorun.hpp"

namespace tarvo {

Result<void> startAutoruns(std::span<Tarvo* const> machines, std::span<const std::string> models,
                           std::span<const std::string> files, std::FILE* out) {
  // The shortest list sets the count, so no index runs past the other two.
  const std::size_t n = std::min({machines.size(), models.size(), files.size()});
  for (std::size_t i = 0; i < n; i++) {
    if (files[i].empty()) continue;
    if (!autorunLoadKeys().contains(models[i])) {
      fmt::print(out, "Machine {} ({}): -autorun is not available on this model; {} was not loaded\n", i + 1, models[i],
                 files[i]);
      std::fflush(out);
      continue;
    }
    // An error returns at once: machines armed before this one stay armed, and later ones are not
    // reached.
    if (auto ok = AutorunFile(*machines[i], files[i], models[i]); !ok)
      return Fail(Wrap(fmt::format("machine {}", i + 1), ok.error()));
  }
  return {};
}

}  // namespace tarvo
