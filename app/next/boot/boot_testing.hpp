// Test helpers: a folder of stand-in boot files and an environment whose
// boot-file search finds nothing by itself. Include only from tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include "base/temp_dir_testing.hpp"
#include "pkg/nextcard/nextcard_testing.hpp"

namespace tarvo::test {

// The stand-in boot ROM: counts its runs in the byte at 0x8000, then waits.
//   ld hl,0x8000 / inc (hl) / jr $
inline std::vector<u8> markerBootROM(size_t size = 8192) {
  std::vector<u8> rom(size, 0);
  const u8 code[] = {0x21, 0x00, 0x80, 0x34, 0x18, 0xFE};
  std::copy(std::begin(code), std::end(code), rom.begin());
  return rom;
}
inline constexpr u16 kBootMarker = 0x8000;

#ifdef TARVO_FIRMWARE_ROM
// The firmware stand-in assembled in the build (testdata/firmware.asm): it
// writes a ROM 0 that waits in the Browser's idle loop, leaves configuration
// mode and asks for a soft reset. Empty, with a failure, when it is missing.
inline std::vector<u8> firmwareBootROM() {
  std::ifstream f(TARVO_FIRMWARE_ROM, std::ios::binary);
  std::vector<u8> rom((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_EQ(rom.size(), 8192u) << TARVO_FIRMWARE_ROM;
  return rom;
}
// Where the stand-in runs once it has copied itself to RAM.
inline constexpr u16 kFirmwareInRAM = 0x8000;
#endif

inline void writeFile(const std::string& path, const std::vector<u8>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  EXPECT_TRUE(f.good()) << path;
}

// Writes the three boot files into folder (made when absent): the boot ROM
// given (the marker one by default), an 8 KB DivMMC ROM stand-in and a card
// holding the system files.
inline void writeBootFiles(const std::string& folder, std::vector<u8> bootROM = markerBootROM()) {
  std::filesystem::create_directories(folder);
  writeFile(folder + "/nextboot.rom", bootROM);
  writeFile(folder + "/enNxtmmc.rom", std::vector<u8>(8192, 0xC9));
  nextcard::Node root = nextcard::test::SystemCardRoot();
  auto r = nextcard::NewCard(folder + "/next-card.img", static_cast<i64>(nextcard::kOwnCardBytes), root);
  EXPECT_TRUE(r) << r.error().Message();
}

// The search's own places point at empty folders while it lives: the
// working folder, HOME and XDG_CONFIG_HOME; NEXT_FILES is unset.
class EmptySearch {
 public:
  EmptySearch() : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir_.Path());
    save("HOME", dir_ / "home");
    save("XDG_CONFIG_HOME", dir_ / "config");
    save("NEXT_FILES", "");
  }
  ~EmptySearch() {
    std::filesystem::current_path(old_);
    for (const auto& [name, value] : saved_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }
  EmptySearch(const EmptySearch&) = delete;
  EmptySearch& operator=(const EmptySearch&) = delete;
  [[nodiscard]] const TempDir& dir() const { return dir_; }

 private:
  void save(const std::string& name, const std::string& value) {
    const char* v = ::getenv(name.c_str());
    saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    if (value.empty())
      ::unsetenv(name.c_str());
    else
      ::setenv(name.c_str(), value.c_str(), 1);
  }
  TempDir dir_{"search"};
  std::filesystem::path old_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace tarvo::test
