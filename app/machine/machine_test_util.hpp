// Test helper: a temporary ROM folder holding every model's files, each a
// ROM that loops on JP 0 (bank 0 marked with its file's first letter at
// 0x0003, so tests can tell ROMs apart).
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/types.hpp"

namespace tarvo {

struct RomFolder {
  std::string path;

  RomFolder() {
    char tmpl[] = "/tmp/tarvo-roms-XXXXXX";
    path = mkdtemp(tmpl);
    for (const char* name : {"48.rom", "128-0.rom", "128-1.rom", "plus3-0.rom", "plus3-1.rom", "plus3-2.rom",
                             "plus3-3.rom", "ts2068-0.rom"}) {
      std::vector<u8> rom(16384, 0);
      rom[0] = 0xC3;  // JP 0
      rom[3] = static_cast<u8>(name[0]);
      write(name, rom);
    }
    write("ts2068-1.rom", std::vector<u8>(8192, 0xEE));
  }
  ~RomFolder() { std::filesystem::remove_all(path); }
  RomFolder(const RomFolder&) = delete;
  RomFolder& operator=(const RomFolder&) = delete;

  void write(const std::string& name, const std::vector<u8>& bytes) const {
    std::ofstream f(path + "/" + name, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
};

}  // namespace tarvo
