/*
 * Saves a snapshot under the user's chosen name and reports the outcome through m.notice, whether
 * it succeeded or failed.
 */
#include "app/snapshot/save_as.hpp"

#include <filesystem>

#include <fmt/format.h>

#include "app/machine/machine.hpp"
#include "app/snapshot/dispatch.hpp"

namespace tarvo {

std::string saveSnapshotAs(Tarvo& m, std::string path, const std::string& format) {
  // Case matters: "GAME.TVS" saved as "tvs" becomes "GAME.TVS.tvs".
  if (!path.ends_with("." + format)) path += "." + format;
  const std::string base = std::filesystem::path(path).filename().string();
  auto saved = SaveSnapshotFormat(m, path, format);
  if (!saved) {
    m.notice(fmt::format("The snapshot {} could not be saved: {}", base, saved.error().Message()));
    return "";
  }
  std::string caps = format;
  // The cast keeps a negative char out of toupper, where it would be undefined.
  for (char& c : caps) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string said = fmt::format("Saved snapshot {} ({} format)", base, caps);
  if (!saved->elsewhere.empty()) said += ". " + saved->elsewhere;
  m.notice(said);
  return path;
}

}  // namespace tarvo
