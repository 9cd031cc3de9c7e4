// +3DOS disk images: the bytes as a disk image file; an image that loads has
// every directory entry's file opened and read, a header parsed from the
// bytes, a small file written onto it, and the image saved and loaded again.
#include <algorithm>
#include <vector>

#include "fuzz/fuzz_target.hpp"
#include "pkg/diskimg/diskimg.hpp"

TARVO_FUZZ_TARGET(diskimg) {
  const std::span<const std::uint8_t> bytes(data, size);
  diskimg::Plus3DosHeader h;
  if (h.FromBytes(bytes)) {
    (void)h.Validate();
    (void)h.String();
  }
  auto img = diskimg::Load(bytes);
  if (!img) return 0;
  std::vector<std::uint8_t> buf(2048);
  for (const auto& e : img->directory.Entries) {
    if (e.isFree()) continue;
    if (auto f = img->OpenFile(e.fileName(), false)) {
      (void)f->ReadAt(buf, 0);
      (void)f->ReadAt(buf, f->size > 100 ? f->size - 100 : 0);
    }
  }
  if (auto f = img->OpenFile("FUZZ.BIN", true)) {
    const std::vector<std::uint8_t> payload(1500, 0x5A);
    (void)f->Write(payload);
    (void)f->Close();
  }
  if (auto out = img->Save()) (void)diskimg::Load(*out);
  return 0;
}
