// Reading a GIF back through giflib's record-by-record reader, so that every
// size the file declares is checked before the memory for it is taken.
#include <algorithm>
#include <cstring>

#include <gif_lib.h>

#include "app/capture/pictures.hpp"
#include "base/text.hpp"

namespace tarvo {

namespace {

struct memoryInput {
  std::span<const u8> bytes;
  std::size_t at = 0;
};

int readBytes(GifFileType* gif, GifByteType* out, int len) {
  auto* in = static_cast<memoryInput*>(gif->UserData);
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(std::max(len, 0)), in->bytes.size() - in->at);
  std::memcpy(out, in->bytes.data() + in->at, n);
  in->at += n;
  return static_cast<int>(n);
}

Error shotGifError(int code) {
  const char* text = GifErrorString(code);
  return Errorf("gif: {}", text != nullptr ? text : "decoding failed");
}

// Closes the reader on every path out.
struct gifCloser {
  GifFileType* gif;
  ~gifCloser() {
    int ignored = 0;
    DGifCloseFile(gif, &ignored);
  }
};

// The row an interlaced image stores as its n-th: passes of every 8th row
// from 0, every 8th from 4, every 4th from 2, every 2nd from 1.
int interlacedRow(int n, int height) {
  static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; pass++) {
    const int rows = height > kStart[pass] ? (height - kStart[pass] + kStep[pass] - 1) / kStep[pass] : 0;
    if (n < rows) return kStart[pass] + n * kStep[pass];
    n -= rows;
  }
  return n;
}

Error tooBig(std::size_t w, std::size_t h, std::size_t frames) {
  return Errorf("the picture is too big to show ({}x{}, {})", w, h, CountOf(frames, "frame"));
}

// Draws one image's pixels into dst (dw x dh) with its top left corner at
// (left, top), leaving transparent pixels and pixels outside dst alone.
Result<void> drawImage(GifFileType* gif, const ColorMapObject* map, int transparent, imaging::Picture& dst, int left,
                       int top) {
  const int w = gif->Image.Width, h = gif->Image.Height;
  std::vector<GifPixelType> line(static_cast<std::size_t>(w));
  for (int n = 0; n < h; n++) {
    if (DGifGetLine(gif, line.data(), w) == GIF_ERROR) return Fail(shotGifError(gif->Error));
    const int y = top + (gif->Image.Interlace ? interlacedRow(n, h) : n);
    if (y < 0 || y >= dst.height) continue;
    for (int x = 0; x < w; x++) {
      const int px = left + x, index = line[static_cast<std::size_t>(x)];
      if (index == transparent || px < 0 || px >= dst.width) continue;
      if (index >= map->ColorCount) return Failf("gif: invalid pixel value");
      const GifColorType& c = map->Colors[index];
      u8* p = &dst.pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(dst.width) + px) * 4];
      p[0] = c.Red, p[1] = c.Green, p[2] = c.Blue, p[3] = 255;
    }
  }
  return {};
}

}  // namespace

Result<shotPicture> decodeShotGIF(std::span<const u8> bytes, bool firstOnly, std::size_t maxBytes) {
  memoryInput in{bytes};
  int err = 0;
  GifFileType* gif = DGifOpen(&in, readBytes, &err);
  if (gif == nullptr) return Fail(shotGifError(err));
  const gifCloser closer{gif};

  const std::size_t sw = static_cast<std::size_t>(std::max(gif->SWidth, 0));
  const std::size_t sh = static_cast<std::size_t>(std::max(gif->SHeight, 0));
  const std::size_t frameBytes = sw * sh * 4;
  shotPicture out;
  imaging::Picture canvas;  // made at the first image
  GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};

  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) return Fail(shotGifError(gif->Error));
    if (type == TERMINATE_RECORD_TYPE) break;
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return Fail(shotGifError(gif->Error));
      if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr &&
          DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_ERROR) {
        return Fail(shotGifError(D_GIF_ERR_WRONG_RECORD));
      }
      while (block != nullptr) {
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return Fail(shotGifError(gif->Error));
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;

    if (DGifGetImageDesc(gif) == GIF_ERROR) return Fail(shotGifError(gif->Error));
    const std::size_t iw = static_cast<std::size_t>(std::max(gif->Image.Width, 0));
    const std::size_t ih = static_cast<std::size_t>(std::max(gif->Image.Height, 0));
    const ColorMapObject* map = gif->Image.ColorMap != nullptr ? gif->Image.ColorMap : gif->SColorMap;
    if (map == nullptr) return Failf("gif: no color table");
    const int transparent = gcb.TransparentColor, delay = gcb.DelayTime;
    gcb = {DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};  // a control block governs one image

    if (firstOnly) {
      if (iw * ih > maxBytes / 4) return Fail(tooBig(iw, ih, 1));
      imaging::Picture pic(static_cast<int>(iw), static_cast<int>(ih));
      if (auto drawn = drawImage(gif, map, transparent, pic, 0, 0); !drawn) return Fail(drawn.error());
      out.Frames.push_back(std::move(pic));
      out.Delays.push_back(0);
      return out;
    }

    // The canvas and every frame so far, plus this one, must fit; so must
    // the image read into them.
    const std::size_t frames = out.Frames.size() + 1;
    if (iw * ih > maxBytes / 4) return Fail(tooBig(iw, ih, frames));
    if (frameBytes > maxBytes / (frames + 1)) return Fail(tooBig(sw, sh, frames));
    if (canvas.pixels.empty() && frameBytes > 0) canvas = imaging::Picture(static_cast<int>(sw), static_cast<int>(sh));
    if (auto drawn = drawImage(gif, map, transparent, canvas, gif->Image.Left, gif->Image.Top); !drawn) {
      return Fail(drawn.error());
    }
    out.Frames.push_back(canvas);
    out.Delays.push_back(delay);
  }
  if (out.Frames.empty()) return Failf("the GIF has no frames");
  return out;
}

}  // namespace tarvo
