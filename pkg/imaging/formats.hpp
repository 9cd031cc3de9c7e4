// imaging: the registry of picture decoders, keyed by format name and by the
// signature the file starts with. Packages that read a picture format add
// their reader at start-up; a caller that holds bytes of unknown kind asks
// Sniff which registered format they are.
//
//   imaging::RegisterFormat({"bmp", "BM", decodeBMPBytes});
//   if (const imaging::Format* f = imaging::Sniff(bytes)) auto pic = f->decode(bytes);
//
// The registry is filled at start-up and read afterwards; registration and
// lookup are thread-safe. Registered formats live until the process ends.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/types.hpp"

namespace imaging {

// A non-premultiplied RGBA picture, rows top to bottom, four bytes a pixel.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<u8> pixels;

  Picture() = default;
  Picture(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w) * h * 4) {}
};

struct Format {
  std::string name;
  std::string signature;  // the bytes the file starts with
  // The whole picture as RGBA.
  tarvo::Result<Picture> (*decode)(std::span<const u8> bytes) = nullptr;
};

// Adds a format. A name already registered is replaced, so a second
// registration of the same reader changes nothing.
void RegisterFormat(Format format);

// The format whose signature the bytes start with, or null.
[[nodiscard]] const Format* Sniff(std::span<const u8> bytes);

// The format registered under name, or null.
[[nodiscard]] const Format* Lookup(std::string_view name);

}  // namespace imaging
