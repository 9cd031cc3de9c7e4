#include "app/snapshot/save_as.hpp"

#include <filesystem>

#include <fmt/format.h>

#include "app/machine/machine.hpp"
#include "app/snapshot/dispatch.hpp"

namespace tarvo {

std::string saveSnapshotAs(Tarvo& m, std::string path, const std::string& format) {
  if (!path.ends_with("." + format)) path += "." + format;
  const std::string base = std::filesystem::path(path).filename().string();
  if (auto ok = SaveSnapshotFormat(m, path, format); !ok) {
    m.notice(fmt::format("The snapshot {} could not be saved: {}", base, ok.error().Message()));
    return "";
  }
  std::string caps = format;
  for (char& c : caps) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  m.notice(fmt::format("Saved snapshot {} ({} format)", base, caps));
  return path;
}

}  // namespace tarvo
