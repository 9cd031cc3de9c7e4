// Test helper: a copy of the built program with a machine appended, as File >
// "Export..." writes one.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "app/machine/machine.hpp"
#include "app/program/exported.hpp"
#include "app/snapshot/own.hpp"
#include "base/types.hpp"

namespace tarvo::e2e {

// The own-format snapshot of a freshly reset machine of model, on the ROMs
// in roms; empty when the model's ROMs do not load.
inline std::vector<u8> resetMachineSnapshot(const std::string& model, const std::string& roms) {
  auto m = NewTarvo(kAudioBackendSilent);
  if (!loadModelROMs(*m, model, roms).loaded) return {};
  m->cpu.Reset();
  auto bytes = SnapshotBytes(*m);
  return bytes ? *bytes : std::vector<u8>{};
}

// Writes path as the executable exe followed by the payload bytes, mode 0755.
inline void writeProgramFile(const std::string& exe, const std::string& path, const std::vector<u8>& payload) {
  std::filesystem::copy_file(exe, path, std::filesystem::copy_options::overwrite_existing);
  std::ofstream(path, std::ios::binary | std::ios::app)
      .write(reinterpret_cast<const char*>(payload.data()), std::streamsize(payload.size()));
  ::chmod(path.c_str(), 0755);
}

// writeProgramFile with the payload of program.
inline void writeProgramFile(const std::string& exe, const std::string& path, const Program& program) {
  auto payload = program.payload();
  writeProgramFile(exe, path, payload ? *payload : std::vector<u8>{});
}

}  // namespace tarvo::e2e
