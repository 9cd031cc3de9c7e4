// zxn: the picture formats of the ZX Spectrum Next and the Timex screen
// modes: NXP palettes (two bytes a colour), raw NXI bitmaps of 8 or 4 bits a
// pixel stored row by row or column by column, and the two 12,288-byte Timex
// screens, hi-res (512 x 192, two colours) and hi-colour (256 x 192, one
// attribute per 8 x 1 cell).
//
//   auto pal = zxn::DecodeNXP(palBytes);                       // Result<Palette>
//   auto bm = zxn::DecodeNXI(pixels, 256, 192, 8, zxn::kByRows);
//   imaging::Picture pic = zxn::BitmapImage(*bm, &*pal, -1);
//
// Nothing here keeps state.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "base/error.hpp"
#include "base/types.hpp"
#include "pkg/imaging/formats.hpp"

namespace zxn {

struct Color333 {
  u8 R = 0, G = 0, B = 0;  // 0-7 each
  bool Priority = false;   // the Layer 2 priority bit
  friend bool operator==(const Color333&, const Color333&) = default;
};

struct Palette {
  std::vector<Color333> Colors;
};

// 1: stored column by column (all rows of the first byte column, then the
// second, ...); any other value: row by row.
using PixelOrder = int;
inline constexpr PixelOrder kByRows = 0;
inline constexpr PixelOrder kByColumns = 1;

struct Bitmap {
  int Width = 0;
  int Height = 0;
  int Depth = 8;  // 8 or 4
  PixelOrder Order = kByRows;
  std::vector<u8> Indices;              // one per pixel, row by row
  std::optional<zxn::Palette> Palette;  // left empty by DecodeNXI
};

struct HiRes {
  int Ink = 0;  // 0-7
  std::array<std::array<bool, 512>, 192> Pixels{};
};

struct HiColour {
  std::array<std::array<bool, 256>, 192> Pixels{};
  std::array<std::array<u8, 32>, 192> Attr{};  // per 8 x 1 cell: ink, paper, bright
  // 256 x 192, opaque; the flash bit is not drawn.
  [[nodiscard]] imaging::Picture Image() const;
};

inline constexpr int kMaxColours = 256;
inline constexpr int kScreenHalf = 6144;
inline constexpr int kTimexScreenBytes = 2 * kScreenHalf;  // 12,288

// The 8-bit level of a 3-bit channel: 0, 36, 73, 109, 146, 182, 219, 255.
constexpr u8 level(int v) { return static_cast<u8>(((v & 7) * 255 * 2 + 7) / 14); }

// Two bytes a colour; more than 256 colours fail with
// "zxn: palette has %d colours, at most 256".
[[nodiscard]] tarvo::Result<std::vector<u8>> EncodeNXP(const Palette& palette);
// An even 2 to 512 bytes; else "zxn: a palette is 2 to 512 bytes, two per
// colour; got %d".
[[nodiscard]] tarvo::Result<Palette> DecodeNXP(std::span<const u8> bytes);

// The shape checks of DecodeNXI: the depth, the size, an even width at 4 bits.
[[nodiscard]] tarvo::Result<void> checkBitmap(int width, int height, int depth);
// Exactly height x bytes-per-row bytes; else
// "zxn: a %dx%d %d-bit bitmap is %d bytes; got %d".
[[nodiscard]] tarvo::Result<Bitmap> DecodeNXI(std::span<const u8> bytes, int width, int height, int depth,
                                              PixelOrder order);
// The bitmap in the palette's colours (black past its end or without one);
// the pixels whose index is transparent become (0, 0, 0, 0).
[[nodiscard]] imaging::Picture BitmapImage(const Bitmap& bitmap, const Palette* palette, int transparent);

// 12,288 bytes; else "zxn: a HiRes screen is 12288 bytes; got %d".
[[nodiscard]] tarvo::Result<HiRes> DecodeHiRes(std::span<const u8> bytes, int ink);
// 12,288 bytes; else "zxn: a HiColour screen is 12288 bytes; got %d".
[[nodiscard]] tarvo::Result<HiColour> DecodeHiColour(std::span<const u8> bytes);

}  // namespace zxn
