// Test recordings: RZX files built byte by byte, for the decoder's and the
// playback's tests.
#pragma once

#include <initializer_list>
#include <string_view>
#include <vector>

#include <zlib.h>

#include "base/types.hpp"

namespace rzx::testing {

inline void put(std::vector<u8>& v, u64 x, int n) {
  for (int i = 0; i < n; i++) v.push_back(static_cast<u8>(x >> (8 * i)));
}

inline std::vector<u8> Deflate(const std::vector<u8>& raw) {
  uLongf n = compressBound(static_cast<uLong>(raw.size()));
  std::vector<u8> out(n);
  if (compress2(out.data(), &n, raw.data(), static_cast<uLong>(raw.size()), 1) != Z_OK) return {};
  out.resize(n);
  return out;
}

// The header (version 0.13, the given flags) and the blocks.
inline std::vector<u8> FileOf(std::initializer_list<std::vector<u8>> blocks, u32 flags = 0) {
  std::vector<u8> v{'R', 'Z', 'X', '!', 0, 13};
  put(v, flags, 4);
  for (const auto& b : blocks) v.insert(v.end(), b.begin(), b.end());
  return v;
}

// A block of the given ID around a body; its length counts the 5 header bytes.
inline std::vector<u8> BlockOf(u8 id, const std::vector<u8>& body) {
  std::vector<u8> v{id};
  put(v, body.size() + 5, 4);
  v.insert(v.end(), body.begin(), body.end());
  return v;
}

inline std::vector<u8> Creator(std::string_view name, u16 major, u16 minor) {
  std::vector<u8> body(name.begin(), name.end());
  body.resize(20, 0);
  put(body, major, 2);
  put(body, minor, 2);
  return BlockOf(0x10, body);
}

// A snapshot block with the given flags; bit 1 compresses the data.
inline std::vector<u8> Snapshot(std::string_view ext, const std::vector<u8>& data, u32 flags = 2) {
  std::vector<u8> body;
  put(body, flags, 4);
  std::vector<u8> e(ext.begin(), ext.end());
  e.resize(4, 0);
  body.insert(body.end(), e.begin(), e.end());
  put(body, data.size(), 4);
  const std::vector<u8> stored = (flags & 3) == 2 ? Deflate(data) : data;
  body.insert(body.end(), stored.begin(), stored.end());
  return BlockOf(0x30, body);
}

// One frame of a frame table: fetches, then the IN bytes, or a repeat.
struct FrameSpec {
  u16 fetches = 0;
  std::vector<u8> ins;
  bool repeat = false;
};

inline std::vector<u8> FrameTable(std::initializer_list<FrameSpec> frames) {
  std::vector<u8> t;
  for (const auto& f : frames) {
    put(t, f.fetches, 2);
    put(t, f.repeat ? 0xFFFF : f.ins.size(), 2);
    if (!f.repeat) t.insert(t.end(), f.ins.begin(), f.ins.end());
  }
  return t;
}

// An input-recording block of the given frames; flag bit 1 compresses them.
inline std::vector<u8> Recording(u32 tstates, std::initializer_list<FrameSpec> frames, u32 flags = 2,
                                 i64 declared = -1) {
  std::vector<u8> body;
  put(body, declared < 0 ? frames.size() : static_cast<u64>(declared), 4);
  body.push_back(0);
  put(body, tstates, 4);
  put(body, flags, 4);
  const std::vector<u8> table = FrameTable(frames);
  const std::vector<u8> stored = (flags & 2) != 0 ? Deflate(table) : table;
  body.insert(body.end(), stored.begin(), stored.end());
  return BlockOf(0x80, body);
}

}  // namespace rzx::testing
