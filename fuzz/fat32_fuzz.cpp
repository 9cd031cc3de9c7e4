// A card image: opened as a FAT32 volume, its tree walked and every file read,
// the boot-card check run and its identity read. A volume needs tens of megabytes, so the input
// is a pattern repeated over an image of a size its first bytes choose: the
// partition table, boot sector, FAT and folders all come from the fuzzer.
#include "fuzz/fuzz_target.hpp"
#include "pkg/nextcard/nextcard.hpp"

namespace {

class RepeatedImage final : public nextcard::ImageReader {
 public:
  RepeatedImage(std::span<const u8> pattern, u64 size) : pattern_(pattern), size_(size) {}
  tarvo::Result<size_t> ReadAt(std::span<u8> buf, u64 offset) override {
    if (offset >= size_) return size_t{0};
    const size_t n = size_t(std::min<u64>(buf.size(), size_ - offset));
    for (size_t i = 0; i < n; ++i) buf[i] = pattern_[(offset + i) % pattern_.size()];
    return n;
  }
  u64 Size() const override { return size_; }

 private:
  std::span<const u8> pattern_;
  u64 size_;
};

}  // namespace

TARVO_FUZZ_TARGET(fat32) {
  if (size < 2) return 0;
  // From 32 MiB to 96 MiB in steps of 256 KiB.
  const u64 imageSize = (u64{32} << 20) + u64(data[0]) * (u64{256} << 10);
  RepeatedImage img({data + 1, size - 1}, imageSize);
  if (auto v = nextcard::Open(img)) {
    u64 total = 0;
    v->Root.Walk([&](const std::string& path, const nextcard::Node& n) {
      if (!n.IsDir() && total < (u64{64} << 20)) {
        if (auto bytes = v->ReadFile(n)) total += bytes->size();
      }
    });
    (void)v->FileAt(4u << 20);
  }
  (void)nextcard::VerifyCard(img);
  (void)nextcard::ReadIdentity(img, static_cast<i64>(imageSize));
  return 0;
}
