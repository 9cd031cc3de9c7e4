// Test helper: a temporary folder of the test's own, made in the system's
// temporary folder and removed with everything in it when the object goes.
// Include only from tests.
//
//   TempDir dir("settings");
//   dir.Write("a.rom", bytes);          // dir.Path() + "/a.rom"
#pragma once

#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include <stdlib.h>

#include "base/assert.hpp"
#include "base/types.hpp"

namespace tarvo::test {

class TempDir {
 public:
  // A new empty folder named "tarvo-<tag>-XXXXXX".
  explicit TempDir(std::string_view tag = "test") {
    std::string tmpl = (std::filesystem::temp_directory_path() / ("tarvo-" + std::string(tag) + "-XXXXXX")).string();
    const char* made = ::mkdtemp(tmpl.data());
    TARVO_ASSERT_MSG(made != nullptr, "cannot make a temporary folder");
    path_ = made;
  }
  ~TempDir() {
    // A test may have taken the folder's own permissions away.
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  [[nodiscard]] const std::string& Path() const { return path_; }
  // The path of name inside the folder.
  [[nodiscard]] std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

  // Writes bytes to name inside the folder (replacing it) and gives its path.
  std::string Write(std::string_view name, std::span<const u8> bytes) const {
    const std::string p = *this / name;
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    TARVO_ASSERT_MSG(f.good(), "cannot write a file in a temporary folder");
    return p;
  }
  std::string Write(std::string_view name, std::string_view text) const {
    return Write(name, std::span<const u8>(reinterpret_cast<const u8*>(text.data()), text.size()));
  }

 private:
  std::string path_;
};

}  // namespace tarvo::test
