// Test helpers for the boot-file setup: a made-up distribution (a card from
// our builder whose config.ini says "Timing=3", with a 16 KiB zx81.rom) and
// zip archives written with libarchive. Include only from tests.
#pragma once

#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include <archive.h>
#include <archive_entry.h>

#include "base/assert.hpp"
#include "pkg/nextcard/nextcard_testing.hpp"

namespace nextcard::test {

// 16 KiB whose halves differ, so that a doubling shows.
inline std::vector<u8> ZX81ROM() {
  std::vector<u8> rom(16384);
  for (size_t i = 0; i < rom.size(); i++) rom[i] = static_cast<u8>(i * 7 + i / 256);
  return rom;
}

// The tree of a distribution's card: the system files with config.ini given.
inline Node DistributionRoot(std::string_view config = "Timing=3\nscandoubler=1\n") {
  Node root = SystemCardRoot();
  Node* next = root.Find("machines/next");
  next->Find("config.ini")->SetData(std::span<const u8>(reinterpret_cast<const u8*>(config.data()), config.size()));
  next->Add("zx81.rom", ZX81ROM());
  return root;
}

// Makes a distribution card at path.
inline void DistributionCard(const std::string& path, std::string_view config = "Timing=3\nscandoubler=1\n") {
  Node root = DistributionRoot(config);
  auto r = NewCard(path, static_cast<i64>(kOwnCardBytes), root);
  TARVO_ASSERT_MSG(r.has_value(), "cannot make the distribution card");
}

// A zip entry: its name and either its bytes or the path of a file to copy.
struct ZipEntry {
  std::string name;
  std::variant<std::vector<u8>, std::string> content;
};

inline void WriteZip(const std::string& path, const std::vector<ZipEntry>& entries) {
  archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  archive_write_open_filename(a, path.c_str());
  std::vector<char> buf(1 << 20);
  for (const ZipEntry& e : entries) {
    archive_entry* en = archive_entry_new();
    archive_entry_set_pathname(en, e.name.c_str());
    archive_entry_set_filetype(en, AE_IFREG);
    archive_entry_set_perm(en, 0644);
    if (const auto* bytes = std::get_if<std::vector<u8>>(&e.content)) {
      archive_entry_set_size(en, static_cast<la_int64_t>(bytes->size()));
      archive_write_header(a, en);
      archive_write_data(a, bytes->data(), bytes->size());
    } else {
      const std::string& from = std::get<std::string>(e.content);
      std::ifstream in(from, std::ios::binary | std::ios::ate);
      archive_entry_set_size(en, static_cast<la_int64_t>(in.tellg()));
      in.seekg(0);
      archive_write_header(a, en);
      while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0)
        archive_write_data(a, buf.data(), static_cast<size_t>(in.gcount()));
    }
    archive_entry_free(en);
  }
  archive_write_close(a);
  archive_write_free(a);
}

}  // namespace nextcard::test
