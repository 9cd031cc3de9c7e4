// The GIF encoder of recordings: frames fitted to one size, a palette of at
// most 256 colours (exact when the frames hold few, else by median cut) and
// giflib's low-level writer into memory.
#include <algorithm>
#include <array>

#include <gif_lib.h>

#include "app/capture/gif.hpp"

namespace tarvo {

namespace {

// Drops the fourth byte, so pixels that differ only in alpha count as one colour. Bytes 255, 128,
// 0 give 0xFF8000.
constexpr u32 rgbOf(const u8* p) { return u32{p[0]} << 16 | u32{p[1]} << 8 | p[2]; }

// Takes c as 0 for red, 1 for green and 2 for blue: channel(0xFF8000, 1) shifts right by 8 and
// masks to 0x80.
constexpr int channel(u32 rgb, int c) { return static_cast<int>(rgb >> (16 - 8 * c) & 0xFF); }

// The writer's sink: appends to a byte vector.
int appendBytes(GifFileType* gif, const GifByteType* data, int len) {
  // UserData is the vector encodeGIF passes to EGifOpen. giflib takes a returned count other than
  // len as a failed write, so the full length is reported.
  auto* out = static_cast<std::vector<u8>*>(gif->UserData);
  out->insert(out->end(), data, data + len);
  return len;
}

// GifErrorString gives null for a code it does not know, hence the fallback text.
Error gifError(int code) {
  const char* text = GifErrorString(code);
  return Errorf("gif: {}", text != nullptr ? text : "encoding failed");
}

}  // namespace

// The factor is found for each axis on its own: 256x192 into 512x384 doubles both, while 256x192
// into 320x240 has no exact fit and is centred with 32 black columns and 24 black rows on each
// side.
RGBAImage fitFrame(const RGBAImage& src, int w, int h) {
  RGBAImage out(w, h);
  // Alpha is set here for the whole picture because the copy below writes only three bytes of each
  // pixel.
  for (size_t i = 3; i < out.pixels.size(); i += 4) out.pixels[i] = 255;
  // An empty source gives a black picture; going on would divide by zero.
  if (src.width <= 0 || src.height <= 0) return out;
  int sx = w / src.width, sy = h / src.height;
  // A factor of 0 means the source is larger than the target on that axis. One axis that does not
  // fit exactly puts both back to 1.
  if (sx <= 0 || sy <= 0 || w != src.width * sx || h != src.height * sy) sx = sy = 1;
  const int sw = src.width * sx, sh = src.height * sy;
  // The offsets go negative when the source is larger: width 320 into 256 gives x0 = -32, so
  // source columns 32 to 287 are kept and the bounds checks below skip the others.
  const int x0 = (w - sw) / 2, y0 = (h - sh) / 2;
  for (int y = 0; y < sh; y++) {
    const int ty = y0 + y;
    if (ty < 0 || ty >= h) continue;
    const u8* row = &src.pixels[static_cast<size_t>(y / sy) * src.width * 4];
    u8* dst = &out.pixels[static_cast<size_t>(ty) * w * 4];
    for (int x = 0; x < sw; x++) {
      const int tx = x0 + x;
      if (tx < 0 || tx >= w) continue;
      const u8* p = row + static_cast<size_t>(x / sx) * 4;
      std::copy(p, p + 3, dst + static_cast<size_t>(tx) * 4);
    }
  }
  return out;
}

// The boxes always cover the whole list without overlap, each a contiguous run, so a split only
// has to reorder colours inside its own box. Fewer than target boxes come back when each is down
// to one colour.
std::vector<colourBox> medianCut(std::vector<colourCount>& colours, int target) {
  std::vector<colourBox> boxes;
  if (colours.empty()) return boxes;
  boxes.push_back({0, colours.size()});
  while (static_cast<int>(boxes.size()) < target) {
    // The box with the most colours; the first of equals.
    size_t pick = boxes.size();
    // Size here is the number of distinct colours, not of pixels. A box with one colour cannot be
    // split and is passed over.
    for (size_t i = 0; i < boxes.size(); i++) {
      if (boxes[i].count >= 2 && (pick == boxes.size() || boxes[i].count > boxes[pick].count)) pick = i;
    }
    if (pick == boxes.size()) break;
    // A copy, because the entry's count is overwritten below before the second half is worked out
    // from the old one, and push_back may move the vector's storage.
    const colourBox box = boxes[pick];
    const auto first = colours.begin() + static_cast<std::ptrdiff_t>(box.start);
    const auto last = first + static_cast<std::ptrdiff_t>(box.count);

    // The channel of the widest range; red before green before blue.
    std::array<int, 3> lo{255, 255, 255}, hi{0, 0, 0};
    for (auto it = first; it != last; ++it) {
      for (int c = 0; c < 3; c++) {
        lo[c] = std::min(lo[c], channel(it->rgb, c));
        hi[c] = std::max(hi[c], channel(it->rgb, c));
      }
    }
    int wide = 0;
    for (int c = 1; c < 3; c++) {
      if (hi[c] - lo[c] > hi[wide] - lo[wide]) wide = c;
    }
    // Ties on the widest channel fall back to the whole colour value. As the colours are distinct,
    // the order, and so the cut, is fully determined.
    std::sort(first, last, [wide](const colourCount& a, const colourCount& b) {
      const int ca = channel(a.rgb, wide), cb = channel(b.rgb, wide);
      return ca != cb ? ca < cb : a.rgb < b.rgb;
    });

    // The cut follows the colour at which the running count reaches half.
    u64 total = 0;
    for (auto it = first; it != last; ++it) total += it->n;
    size_t cut = box.count / 2;
    u64 sum = 0;
    for (size_t i = 0; i < box.count; i++) {
      sum += first[static_cast<std::ptrdiff_t>(i)].n;
      if (2 * sum >= total) {
        cut = i + 1;
        break;
      }
    }
    // Keeps both halves non-empty. Pixel counts 1, 1, 6 reach half of 8 only at the third colour,
    // giving cut = 3, which is brought down to 2.
    cut = std::clamp<size_t>(cut, 1, box.count - 1);
    boxes[pick].count = cut;
    boxes.push_back({box.start + cut, box.count - cut});
  }
  return boxes;
}

GIFPalette gifPalette(const std::vector<RGBAImage>& frames) {
  std::unordered_map<u32, u64> counts;
  for (const RGBAImage& f : frames) {
    for (size_t i = 0; i + 3 < f.pixels.size(); i += 4) counts[rgbOf(&f.pixels[i])]++;
  }
  std::vector<colourCount> list;
  list.reserve(counts.size());
  for (const auto& [rgb, n] : counts) list.push_back({rgb, n});
  // The map's iteration order is unspecified; sorting makes the palette the same for the same
  // frames.
  std::sort(list.begin(), list.end(), [](const colourCount& a, const colourCount& b) { return a.rgb < b.rgb; });

  GIFPalette pal;
  // With up to 256 colours the last index is 255, which still fits the u8 entry.
  if (list.size() <= 256) {
    for (size_t i = 0; i < list.size(); i++) {
      pal.colours.push_back(list[i].rgb);
      pal.index[list[i].rgb] = static_cast<u8>(i);
    }
    return pal;
  }
  // medianCut reorders list, and the boxes refer to the new order. More than 256 distinct colours
  // always leave a box to split, so exactly 256 boxes come back.
  const std::vector<colourBox> boxes = medianCut(list, 256);
  for (size_t l = 0; l < boxes.size(); l++) {
    std::array<u64, 3> sums{};
    u64 n = 0;
    for (size_t i = boxes[l].start; i < boxes[l].start + boxes[l].count; i++) {
      // Weights each colour by its pixels: red 10 on three pixels and red 20 on one give (30 + 20)
      // / 4 = 12, rounded down.
      for (int c = 0; c < 3; c++) sums[c] += list[i].n * static_cast<u64>(channel(list[i].rgb, c));
      n += list[i].n;
      pal.index[list[i].rgb] = static_cast<u8>(l);
    }
    u32 mean = 0;
    for (int c = 0; c < 3; c++) mean = mean << 8 | static_cast<u32>(n == 0 ? 0 : sums[c] / n);
    pal.colours.push_back(mean);
  }
  return pal;
}

Result<std::vector<u8>> encodeGIF(const std::vector<RGBAImage>& frames, int delay) {
  if (frames.empty()) return Failf("there are no frames to make a GIF of");
  int w = 0, h = 0;
  for (const RGBAImage& f : frames) {
    w = std::max(w, f.width);
    h = std::max(h, f.height);
  }
  // GIF stores width and height in 16 bits each.
  if (w <= 0 || h <= 0 || w > 0xFFFF || h > 0xFFFF) return Failf("gif: frames of {}x{} cannot be encoded", w, h);
  std::vector<RGBAImage> fitted;
  fitted.reserve(frames.size());
  for (const RGBAImage& f : frames) fitted.push_back(fitFrame(f, w, h));
  // Built from the fitted frames, not the originals, so that black added around smaller frames has
  // a palette entry too.
  const GIFPalette pal = gifPalette(fitted);

  // A colour table holds a power of two entries; the rest stay black.
  int size = 2;
  while (size < static_cast<int>(pal.colours.size())) size *= 2;
  std::vector<GifColorType> table(static_cast<size_t>(size));
  for (size_t i = 0; i < pal.colours.size(); i++) {
    table[i] = {static_cast<GifByteType>(channel(pal.colours[i], 0)),
                static_cast<GifByteType>(channel(pal.colours[i], 1)),
                static_cast<GifByteType>(channel(pal.colours[i], 2))};
  }
  // The bit depth that matches the table: 5 colours give size 8 and bits 3.
  int bits = 1;
  while ((1 << bits) < size) bits++;

  std::vector<u8> out;
  int err = 0;
  GifFileType* gif = EGifOpen(&out, appendBytes, &err);
  if (gif == nullptr) return Fail(gifError(err));
  // Closes the encoder on every early exit after a successful open. The code is passed by value,
  // so gif->Error is read before the close releases gif.
  auto fail = [&](int code) {
    int ignored = 0;
    EGifCloseFile(gif, &ignored);
    return Fail(gifError(code));
  };
  // Selects GIF89a, which the loop and delay extension blocks need.
  EGifSetGifVersion(gif, true);
  ColorMapObject* map = GifMakeMapObject(size, table.data());
  if (map == nullptr) return fail(E_GIF_ERR_NOT_ENOUGH_MEM);
  const int screen = EGifPutScreenDesc(gif, w, h, bits, 0, map);
  // giflib keeps its own copy of the map, so it can be freed before the result is checked.
  GifFreeMapObject(map);
  if (screen == GIF_ERROR) return fail(gif->Error);

  // Loop for ever: the NETSCAPE2.0 application block with a count of 0.
  static constexpr GifByteType kApp[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
  // The sub-block's id 1, then the loop count as two bytes, low byte first.
  static constexpr GifByteType kLoop[] = {1, 0, 0};
  if (EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
      EGifPutExtensionBlock(gif, sizeof kApp, kApp) == GIF_ERROR ||
      EGifPutExtensionBlock(gif, sizeof kLoop, kLoop) == GIF_ERROR || EGifPutExtensionTrailer(gif) == GIF_ERROR) {
    return fail(gif->Error);
  }

  GraphicsControlBlock gcb{};
  gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
  gcb.UserInputFlag = false;
  gcb.DelayTime = delay;
  gcb.TransparentColor = NO_TRANSPARENT_COLOR;
  GifByteType ext[4];
  // One encoded block serves all frames, since they share the same delay.
  const size_t extLen = EGifGCBToExtension(&gcb, ext);
  std::vector<GifPixelType> line(static_cast<size_t>(w));
  for (const RGBAImage& f : fitted) {
    // A graphics control block applies only to the next image, so it is repeated for each frame.
    // The null map makes the image use the global table.
    if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(extLen), ext) == GIF_ERROR ||
        EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr) == GIF_ERROR) {
      return fail(gif->Error);
    }
    for (int y = 0; y < h; y++) {
      const u8* row = &f.pixels[static_cast<size_t>(y) * w * 4];
      // at() throws on a missing colour; none is missing because the palette was made from these
      // same fitted frames.
      for (int x = 0; x < w; x++) line[static_cast<size_t>(x)] = pal.index.at(rgbOf(row + static_cast<size_t>(x) * 4));
      if (EGifPutLine(gif, line.data(), w) == GIF_ERROR) return fail(gif->Error);
    }
  }
  // Closing writes the GIF's trailer byte, so out is complete only after this succeeds.
  if (EGifCloseFile(gif, &err) == GIF_ERROR) return Fail(gifError(err));
  return out;
}

}  // namespace tarvo
