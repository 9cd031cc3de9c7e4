// Test helper: makes small zip and .tar.gz archives with libarchive, and a
// zip directory with made-up sizes. Include only from tests.
//
//   fetch::test::WriteArchive(path, fetch::test::TarGz, {{"tool/bin/run", "echo"}});
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <archive.h>
#include <archive_entry.h>

namespace fetch::test {

struct Entry {
  std::string name;
  std::string data{};
  enum Type { File, Folder, Symlink, Hardlink } type = File;
  std::string link{};  // the target of a link
  int mode = 0644;
  long long size = -1;  // the stated size; -1: the data's own
};

enum Format { TarGz, Zip };

inline bool WriteArchive(const std::string& path, Format f, const std::vector<Entry>& entries) {
  archive* a = archive_write_new();
  if (f == TarGz) {
    archive_write_set_format_pax_restricted(a);
    archive_write_add_filter_gzip(a);
  } else {
    archive_write_set_format_zip(a);
  }
  bool ok = archive_write_open_filename(a, path.c_str()) == ARCHIVE_OK;
  for (const Entry& e : entries) {
    archive_entry* ae = archive_entry_new();
    archive_entry_set_pathname(ae, e.name.c_str());
    switch (e.type) {
      case Entry::File:
        archive_entry_set_filetype(ae, AE_IFREG);
        archive_entry_set_size(ae, e.size >= 0 ? e.size : static_cast<long long>(e.data.size()));
        break;
      case Entry::Folder: archive_entry_set_filetype(ae, AE_IFDIR); break;
      case Entry::Symlink:
        archive_entry_set_filetype(ae, AE_IFLNK);
        archive_entry_set_symlink(ae, e.link.c_str());
        break;
      case Entry::Hardlink:
        archive_entry_set_filetype(ae, AE_IFREG);
        archive_entry_set_hardlink(ae, e.link.c_str());
        break;
    }
    archive_entry_set_perm(ae, static_cast<mode_t>(e.mode));
    ok = ok && archive_write_header(a, ae) == ARCHIVE_OK;
    if (e.type == Entry::File && !e.data.empty()) ok = ok && archive_write_data(a, e.data.data(), e.data.size()) >= 0;
    archive_entry_free(ae);
  }
  ok = archive_write_close(a) == ARCHIVE_OK && ok;
  archive_write_free(a);
  return ok;
}

// A zip of stored, empty-bodied entries whose directory states the given
// sizes: enough for reading the directory, never for reading the data.
inline std::string ZipWithSizes(const std::vector<uint32_t>& sizes) {
  auto le16 = [](std::string& s, uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
  };
  auto le32 = [&](std::string& s, uint32_t v) {
    le16(s, v & 0xFFFF);
    le16(s, v >> 16);
  };
  std::string local, central;
  for (size_t i = 0; i < sizes.size(); i++) {
    const std::string name = "f" + std::to_string(i);
    const auto offset = static_cast<uint32_t>(local.size());
    le32(local, 0x04034b50);
    le16(local, 10);  // version needed
    le16(local, 0);   // flags
    le16(local, 0);   // stored
    le32(local, 0);   // time, date
    le32(local, 0);   // crc
    le32(local, sizes[i]);
    le32(local, sizes[i]);
    le16(local, static_cast<uint32_t>(name.size()));
    le16(local, 0);
    local += name;
    le32(central, 0x02014b50);
    le16(central, 0x031E);  // made by unix
    le16(central, 10);
    le16(central, 0);
    le16(central, 0);
    le32(central, 0);
    le32(central, 0);
    le32(central, sizes[i]);
    le32(central, sizes[i]);
    le16(central, static_cast<uint32_t>(name.size()));
    le16(central, 0);  // extra
    le16(central, 0);  // comment
    le16(central, 0);  // disk
    le16(central, 0);  // internal attributes
    le32(central, 0100644u << 16);
    le32(central, offset);
    central += name;
  }
  std::string out = local + central;
  le32(out, 0x06054b50);
  le16(out, 0);
  le16(out, 0);
  le16(out, static_cast<uint32_t>(sizes.size()));
  le16(out, static_cast<uint32_t>(sizes.size()));
  le32(out, static_cast<uint32_t>(central.size()));
  le32(out, static_cast<uint32_t>(local.size()));
  le16(out, 0);
  return out;
}

}  // namespace fetch::test
