// Loading a picture file back: the choice by extension, the Spectrum and
// Timex screens, the Next bitmaps and PNG.
#include <png.h>

#include "app/capture/capture.hpp"
#include "app/capture/pictures.hpp"
#include "app/machine/raw_loads.hpp"
#include "base/file.hpp"
#include "base/text.hpp"
#include "pkg/scr/scr.hpp"

namespace tarvo {

namespace {

// Both bitmap halves of a Timex screen without the trailing port byte: 2 x 6,144 = 12,288 bytes.
constexpr std::size_t kTimexBytes = zxn::kTimexScreenBytes;

// A whole picture file is read only up to the size its frames may take.
constexpr std::size_t kMaxPictureFileBytes = kMaxPictureBytes;

// Frames and Delays run in parallel, one delay per frame, so a still picture gets one of each,
// with a delay of 0.
shotPicture oneFrame(imaging::Picture p) {
  shotPicture out;
  out.Frames.push_back(std::move(p));
  out.Delays.push_back(0);
  return out;
}

}  // namespace

// Accepts the two halves alone or with one more byte, the port value a hi-res file ends in. Both
// Timex decoders call this before bytes.first(kTimexBytes), which is undefined on a shorter span.
Result<void> checkTimexLen(std::span<const u8> bytes) {
  if (bytes.size() != kTimexBytes && bytes.size() != kTimexBytes + 1) {
    return Failf("a Timex screen is {} bytes; this is {}", kTimexBytes, bytes.size());
  }
  return {};
}

// The ink is bits 5-3 of the trailing port byte, so 0x1E gives 3. A file without that byte is
// decoded with ink 0.
Result<imaging::Picture> decodeShotHiRes(std::span<const u8> bytes) {
  if (auto ok = checkTimexLen(bytes); !ok) return Fail(ok.error());
  const int ink = bytes.size() == kTimexBytes + 1 ? bytes[kTimexBytes] >> 3 & 7 : 0;
  auto hires = zxn::DecodeHiRes(bytes.first(kTimexBytes), ink);
  if (!hires) return Fail(hires.error());
  // The paper is the ink's complement in the eight colours, both bright: ink 3 goes on paper 4.
  const scr::Colour on = scr::paletteColor(hires->Ink, true), off = scr::paletteColor(7 - hires->Ink, true);
  imaging::Picture pic(512, 192);
  for (int y = 0; y < 192; y++) {
    for (int x = 0; x < 512; x++) {
      const scr::Colour& c = hires->Pixels[static_cast<size_t>(y)][static_cast<size_t>(x)] ? on : off;
      // Four bytes a pixel, rows packed: x = 2, y = 1 starts at (512 + 2) x 4 = 2056.
      u8* p = &pic.pixels[(static_cast<size_t>(y) * 512 + static_cast<size_t>(x)) * 4];
      p[0] = c.R, p[1] = c.G, p[2] = c.B, p[3] = 255;
    }
  }
  return pic;
}

// A 12,289th byte passes the length check but is left out of the decoding, since here each cell's
// colours come from the second half.
Result<imaging::Picture> decodeShotHiColour(std::span<const u8> bytes) {
  if (auto ok = checkTimexLen(bytes); !ok) return Fail(ok.error());
  auto hicol = zxn::DecodeHiColour(bytes.first(kTimexBytes));
  if (!hicol) return Fail(hicol.error());
  return hicol->Image();
}

// The length decides first: 6,912 bytes is a standard screen. The two Timex lengths hold either
// hi-res or hi-colour, so timexScreenKind chooses, and a true first member means hi-res.
Result<imaging::Picture> decodeShotSCR(std::span<const u8> bytes) {
  if (bytes.size() == 6912) {
    auto screen = scr::Decode(bytes);
    if (!screen) return Fail(screen.error());
    return scr::ToImage(*screen);
  }
  if (bytes.size() == kTimexBytes || bytes.size() == kTimexBytes + 1) {
    auto kind = timexScreenKind("", bytes);
    if (!kind) return Fail(kind.error());
    return kind->first ? decodeShotHiRes(bytes) : decodeShotHiColour(bytes);
  }
  return Failf("a screen is {} or {} bytes; this is {}", 6912, kTimexBytes, bytes.size());
}

// The palette for bitmaps that carry none: the index itself is read as RRRGGGBB. Blue has two bits
// and is widened to three by setting the low bit unless it is zero, so 0, 1, 2, 3 become 0, 3, 5,
// 7. Index 0xE3 gives red 7, green 0, blue 7.
zxn::Palette defaultNXIPalette() {
  zxn::Palette pal;
  pal.Colors.reserve(256);
  for (int i = 0; i < 256; i++) {
    const int b = i & 3;
    pal.Colors.push_back(
        {static_cast<u8>(i >> 5 & 7), static_cast<u8>(i >> 2 & 7), static_cast<u8>(b << 1 | (b != 0 ? 1 : 0)), false});
  }
  return pal;
}

// These files are told apart by their exact length alone; the matching row of nxiLayouts gives the
// width, height, depth, pixel order and whether a palette comes first.
Result<imaging::Picture> decodeShotNXI(std::span<const u8> bytes) {
  const nxiLayout* layout = nullptr;
  for (const nxiLayout& l : nxiLayouts) {
    // The loop runs on after a match, so of two rows with one size the later would win; sizes in
    // the table have to be unique.
    if (l.size == bytes.size()) layout = &l;
  }
  if (layout == nullptr)
    return Failf("a Next bitmap this size ({}) is not one Tarvo knows", CountOf(bytes.size(), "byte"));
  zxn::Palette pal;
  if (layout->paletteBytes > 0) {
    auto decoded = zxn::DecodeNXP(bytes.first(layout->paletteBytes));
    if (!decoded) return Fail(decoded.error());
    pal = std::move(*decoded);
  } else {
    pal = defaultNXIPalette();
  }
  // The pixels start right after the palette, or at byte 0 when paletteBytes is 0.
  auto bitmap =
      zxn::DecodeNXI(bytes.subspan(layout->paletteBytes), layout->width, layout->height, layout->depth, layout->order);
  if (!bitmap) return Fail(bitmap.error());
  return zxn::BitmapImage(*bitmap, &pal, -1);
}

// libpng's simplified reader: the header first, so that the size is checked
// before the pixels are allocated.
Result<imaging::Picture> decodePNG(std::span<const u8> bytes, std::size_t maxBytes) {
  // libpng needs the structure zeroed and its version set before the first call.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    return Failf("png: {}", image.message);
  }
  const std::size_t w = image.width, h = image.height;
  // Comparing with maxBytes / 4 allows for four bytes a pixel without multiplying the product
  // further. A zero side is refused here too. png_image_free is needed on this path because
  // png_image_finish_read, which releases the reader itself, is not reached.
  if (w == 0 || h == 0 || w * h > maxBytes / 4) {
    png_image_free(&image);
    return Failf("the picture is too big to show ({}x{}, 1 frame)", w, h);
  }
  // Asking for RGBA makes libpng convert grey, indexed and 16-bit files to four bytes a pixel, the
  // layout the picture's buffer has. The row stride of 0 below means packed rows.
  image.format = PNG_FORMAT_RGBA;
  imaging::Picture pic(static_cast<int>(w), static_cast<int>(h));
  if (!png_image_finish_read(&image, nullptr, pic.pixels.data(), 0, nullptr)) {
    // The text is copied out before the structure it lives in is released.
    const std::string why = image.message;
    png_image_free(&image);
    return Failf("png: {}", why);
  }
  return pic;
}

// Reads the file, picks a decoder by extension alone and wraps the result as one frame. firstOnly
// matters for GIF, the one format here that can hold several frames.
Result<shotPicture> loadShotPicture(const std::string& path, bool firstOnly) {
  auto data = ReadFile(path, kMaxPictureFileBytes);
  if (!data) return Fail(data.error());
  // A view into data, which has to outlive the decoding below.
  const std::span<const u8> bytes(*data);
  const std::string ext = shotExtOf(path);
  Result<imaging::Picture> pic;
  if (ext == "png") {
    pic = decodePNG(bytes);
  } else if (ext == "scr") {
    pic = decodeShotSCR(bytes);
  } else if (ext == "gif") {
    // The GIF decoder returns frames and delays itself, so it bypasses oneFrame.
    return decodeShotGIF(bytes, firstOnly);
  } else if (ext == "nxi") {
    pic = decodeShotNXI(bytes);
  } else if (ext == "hicol.scr") {
    pic = decodeShotHiColour(bytes);
  } else if (ext == "hires.scr") {
    pic = decodeShotHiRes(bytes);
  } else {
    return Failf("not a picture Tarvo knows");
  }
  if (!pic) return Fail(pic.error());
  return oneFrame(std::move(*pic));
}

}  // namespace tarvo
