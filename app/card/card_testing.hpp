// Test helpers: a card image in memory (optionally failing at one block, and
// writable or not) and a host driving a card over SPI byte by byte.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/card/sdcard.hpp"
#include "base/types.hpp"

namespace tarvo::test {

class MemoryCardImage final : public SDCardImage, public SDCardWriter {
 public:
  explicit MemoryCardImage(std::vector<u8> bytes, bool writable = true) : data(std::move(bytes)), writable(writable) {}
  Result<size_t> ReadAt(std::span<u8> buf, u64 offset) override {
    if (failBlock && offset / 512 == *failBlock) {
      // A failed read leaves some of the buffer written, as a device may.
      std::fill_n(buf.begin(), std::min<size_t>(buf.size(), 100), u8{0xAA});
      return Failf("read card image: input/output error");
    }
    const size_t n = offset >= data.size() ? 0 : std::min<size_t>(buf.size(), data.size() - offset);
    std::copy_n(data.begin() + static_cast<long>(offset), n, buf.begin());
    return n;
  }
  SDCardWriter* Writer() override { return writable ? this : nullptr; }
  Result<void> WriteAt(std::span<const u8> bytes, u64 offset) override {
    std::copy(bytes.begin(), bytes.end(), data.begin() + static_cast<long>(offset));
    return {};
  }

  std::vector<u8> data;
  bool writable;
  std::optional<u64> failBlock;
};

// Bytes 0-255 repeating, offset by the block number, so every block differs.
inline std::vector<u8> patternImage(size_t blocks) {
  std::vector<u8> v(blocks * 512);
  for (size_t i = 0; i < v.size(); i++) v[i] = static_cast<u8>(i + i / 512 * 7);
  return v;
}

// The host's side of the SPI link to one card.
struct SPIHost {
  SDCard& card;
  // Sends a command frame (index, argument, CRC byte 0x95).
  void command(int index, u32 arg = 0) {
    for (u8 b : {static_cast<u8>(0x40 | index), static_cast<u8>(arg >> 24), static_cast<u8>(arg >> 16),
                 static_cast<u8>(arg >> 8), static_cast<u8>(arg), u8{0x95}})
      card.WriteData(b);
  }
  std::vector<u8> read(size_t n) {
    std::vector<u8> out;
    for (size_t i = 0; i < n; i++) out.push_back(card.ReadData());
    return out;
  }
  // A command's response: the frame's last exchange is read first.
  std::vector<u8> exchange(int index, u32 arg, size_t n) {
    command(index, arg);
    (void)card.ReadData();
    return read(n);
  }
  // CMD0, CMD55 and ACMD41 with bit 30 as asked.
  void initialise(bool sdhc = true) {
    card.WriteCS(0xFE);
    (void)exchange(0, 0, 3);
    (void)exchange(55, 0, 3);
    (void)exchange(41, sdhc ? 0x40000000u : 0, 3);
  }
};

// A card image file of size bytes (sparse past its first sector) with the
// disk signature sig and a partition table made from layout.
inline std::string writeCardFile(const std::string& path, i64 size, u32 sig, u8 layout = 1) {
  std::vector<u8> s0(512);
  for (int i = 0; i < 4; i++) s0[size_t(440 + i)] = u8(sig >> (8 * i));
  for (int i = 0; i < 64; i++) s0[size_t(446 + i)] = u8(layout * 3 + i);
  s0[510] = 0x55;
  s0[511] = 0xAA;
  {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(s0.data()), std::streamsize(s0.size()));
  }
  std::filesystem::resize_file(path, u64(size));
  return path;
}

}  // namespace tarvo::test
