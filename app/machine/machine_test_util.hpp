// Test helpers: a temporary ROM folder holding every model's files, each a
// ROM that loops on JP 0 (bank 0 marked with its file's first letter at
// 0x0003, so tests can tell ROMs apart), and a machine of a model built from it.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "app/machine/machine.hpp"
#include "base/temp_dir_testing.hpp"
#include "base/types.hpp"

namespace tarvo {

struct RomFolder {
  test::TempDir dir{"roms"};
  std::string path = dir.Path();

  RomFolder() {
    for (const char* name : {"48.rom", "128-0.rom", "128-1.rom", "plus3-0.rom", "plus3-1.rom", "plus3-2.rom",
                             "plus3-3.rom", "ts2068-0.rom"}) {
      std::vector<u8> rom(16384, 0);
      rom[0] = 0xC3;  // JP 0
      rom[3] = static_cast<u8>(name[0]);
      write(name, rom);
    }
    write("ts2068-1.rom", std::vector<u8>(8192, 0xEE));
  }

  void write(const std::string& name, const std::vector<u8>& bytes) const { (void)dir.Write(name, bytes); }
};

// A machine of the model, running the ROMs of roms; a model that does not load
// fails the test.
inline std::unique_ptr<Tarvo> ModelMachine(const RomFolder& roms, std::string_view model,
                                           AudioBackend backend = kAudioBackendSilent) {
  auto m = NewTarvo(backend);
  EXPECT_TRUE(loadModelROMs(*m, model, roms.path).loaded) << model;
  return m;
}

}  // namespace tarvo
