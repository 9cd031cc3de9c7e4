// Test helpers: GIF files made and read back through giflib itself, apart
// from the program's own encoder and decoder. Include only from tests.
#pragma once

#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <gif_lib.h>

#include "base/types.hpp"

namespace tarvo::test {

// What giflib reads of a GIF.
struct ReadGIF {
  int width = 0, height = 0;
  std::vector<u32> globalTable;  // red << 16 | green << 8 | blue
  bool hasGlobalTable = false;
  std::optional<int> loops;  // the NETSCAPE2.0 repeat count
  struct Image {
    int left = 0, top = 0, width = 0, height = 0;
    bool localTable = false;
    int delay = -1, disposal = -1, transparent = -2;  // -1/-2: no control block
    std::vector<u8> indices;
  };
  std::vector<Image> images;
  // The colour of pixel (x, y) of image i through the global table.
  [[nodiscard]] u32 colour(size_t i, int x, int y) const {
    const Image& im = images[i];
    return globalTable[im.indices[static_cast<size_t>(y) * static_cast<size_t>(im.width) + static_cast<size_t>(x)]];
  }
};

inline std::optional<ReadGIF> readGIF(std::span<const u8> bytes) {
  struct In {
    std::span<const u8> b;
    size_t at = 0;
  } in{bytes};
  auto read = [](GifFileType* g, GifByteType* out, int n) -> int {
    auto* s = static_cast<In*>(g->UserData);
    const size_t k = std::min(static_cast<size_t>(n), s->b.size() - s->at);
    std::memcpy(out, s->b.data() + s->at, k);
    s->at += k;
    return static_cast<int>(k);
  };
  int err = 0;
  GifFileType* g = DGifOpen(&in, read, &err);
  if (g == nullptr) return std::nullopt;
  if (DGifSlurp(g) == GIF_ERROR) {
    DGifCloseFile(g, &err);
    return std::nullopt;
  }
  ReadGIF r;
  r.width = g->SWidth, r.height = g->SHeight;
  if (g->SColorMap != nullptr) {
    r.hasGlobalTable = true;
    for (int i = 0; i < g->SColorMap->ColorCount; i++) {
      const GifColorType& c = g->SColorMap->Colors[i];
      r.globalTable.push_back(u32{c.Red} << 16 | u32{c.Green} << 8 | c.Blue);
    }
  }
  for (int i = 0; i < g->ImageCount; i++) {
    const SavedImage& s = g->SavedImages[i];
    ReadGIF::Image im;
    im.left = s.ImageDesc.Left, im.top = s.ImageDesc.Top, im.width = s.ImageDesc.Width, im.height = s.ImageDesc.Height;
    im.localTable = s.ImageDesc.ColorMap != nullptr;
    GraphicsControlBlock gcb;
    if (DGifSavedExtensionToGCB(g, i, &gcb) == GIF_OK) {
      bool found = false;
      for (int e = 0; e < s.ExtensionBlockCount; e++) found |= s.ExtensionBlocks[e].Function == GRAPHICS_EXT_FUNC_CODE;
      if (found) im.delay = gcb.DelayTime, im.disposal = gcb.DisposalMode, im.transparent = gcb.TransparentColor;
    }
    im.indices.assign(s.RasterBits, s.RasterBits + static_cast<size_t>(im.width) * static_cast<size_t>(im.height));
    // The application block sits before the first image and is saved with it.
    for (int e = 0; e + 1 < s.ExtensionBlockCount; e++) {
      const ExtensionBlock& a = s.ExtensionBlocks[e];
      const ExtensionBlock& b = s.ExtensionBlocks[e + 1];
      if (a.Function == APPLICATION_EXT_FUNC_CODE && a.ByteCount == 11 &&
          std::memcmp(a.Bytes, "NETSCAPE2.0", 11) == 0 && b.ByteCount == 3 && b.Bytes[0] == 1) {
        r.loops = b.Bytes[1] | b.Bytes[2] << 8;
      }
    }
    r.images.push_back(std::move(im));
  }
  DGifCloseFile(g, &err);
  return r;
}

// One image of a GIF made for a test.
struct GIFImage {
  int left = 0, top = 0, width = 1, height = 1;
  std::vector<u8> indices;  // width x height
  int delay = 0;
  int transparent = NO_TRANSPARENT_COLOR;
  bool interlace = false;  // rows stored in the four interlaced passes
};

// A GIF of a screen of w x h with a global table of the colours.
inline std::vector<u8> makeGIF(int w, int h, const std::vector<u32>& colours, const std::vector<GIFImage>& images) {
  std::vector<u8> out;
  auto write = [](GifFileType* g, const GifByteType* d, int n) -> int {
    auto* o = static_cast<std::vector<u8>*>(g->UserData);
    o->insert(o->end(), d, d + n);
    return n;
  };
  int err = 0;
  GifFileType* g = EGifOpen(&out, write, &err);
  EGifSetGifVersion(g, true);
  int size = 2;
  while (size < static_cast<int>(colours.size())) size *= 2;
  std::vector<GifColorType> table(static_cast<size_t>(size));
  for (size_t i = 0; i < colours.size(); i++) {
    table[i] = {static_cast<u8>(colours[i] >> 16), static_cast<u8>(colours[i] >> 8), static_cast<u8>(colours[i])};
  }
  ColorMapObject* map = GifMakeMapObject(size, table.data());
  EGifPutScreenDesc(g, w, h, 8, 0, map);
  GifFreeMapObject(map);
  for (const GIFImage& im : images) {
    GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, im.delay, im.transparent};
    GifByteType ext[4];
    EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(EGifGCBToExtension(&gcb, ext)), ext);
    EGifPutImageDesc(g, im.left, im.top, im.width, im.height, im.interlace, nullptr);
    std::vector<u8> px = im.indices;
    px.resize(static_cast<size_t>(im.width) * static_cast<size_t>(im.height));
    std::vector<int> rows;
    if (im.interlace) {
      for (auto [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}}) {
        for (int y = start; y < im.height; y += step) rows.push_back(y);
      }
    } else {
      for (int y = 0; y < im.height; y++) rows.push_back(y);
    }
    for (int y : rows) EGifPutLine(g, px.data() + static_cast<size_t>(y) * im.width, im.width);
  }
  EGifCloseFile(g, &err);
  return out;
}

}  // namespace tarvo::test
