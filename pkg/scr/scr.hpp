// scr: the Spectrum's screen file (6,912 bytes: the bitmap in the ULA's
// interleaved line order, then 24 rows of 32 attribute bytes), its colours,
// and a reader of Windows BMP files.
//
//   auto screen = scr::Decode(bytes);          // Result<scr::Screen>
//   imaging::Picture pic = scr::ToImage(*screen);
//   ByteReader r(bmpBytes);
//   auto bmp = scr::decodeBMP(r);              // paletted or RGBA
//
// Nothing here keeps state except RegisterFormats, which adds the BMP reader
// to the imaging registry under the name bmp and the signature "BM".
//
// Sections (file that defines them):
//   screen.cpp   Decode, ToImage, paletteColor, paletteRGB
//   bmp.cpp      readBMPHeader, decodeBMPConfig, decodeBMP, RegisterFormats
#pragma once

#include <array>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "base/byte_reader.hpp"
#include "base/error.hpp"
#include "base/types.hpp"
#include "pkg/imaging/formats.hpp"

namespace scr {

inline constexpr int kWidth = 256;
inline constexpr int kHeight = 192;
inline constexpr int kBitmapBytes = 6144;
inline constexpr int kFileBytes = 6912;

// Offset, within a 6,144-byte bitmap, of the first byte of pixel row y
// (0-191): thirds of 64 rows, each holding first the top pixel row of its
// eight character rows, then the second, and so on.
constexpr int rowOffset(int y) { return (y & 7) << 8 | (y & 0xC0) << 5 | (y & 0x38) << 2; }

struct Attribute {
  int Ink = 0;    // 0-7
  int Paper = 0;  // 0-7
  bool Bright = false;
  bool Flash = false;
  friend bool operator==(const Attribute&, const Attribute&) = default;
};

// An attribute byte: bits 0-2 ink, 3-5 paper, bit 6 bright, bit 7 flash.
constexpr Attribute attributeOf(u8 b) { return {b & 7, (b >> 3) & 7, (b & 0x40) != 0, (b & 0x80) != 0}; }

struct Screen {
  std::array<std::array<bool, kWidth>, kHeight> Ink{};  // true where the pixel is set
  std::array<std::array<Attribute, 32>, 24> Attr{};     // one per 8 x 8 cell
};

struct Colour {
  u8 R = 0, G = 0, B = 0, A = 0;
  friend bool operator==(const Colour&, const Colour&) = default;
};

// screen.cpp
// A 6,912-byte screen file; any other length fails with
// "scr: image is %d bytes, want 6912".
[[nodiscard]] tarvo::Result<Screen> Decode(std::span<const u8> bytes);
// The screen as a 256 x 192 picture; flash does not swap ink and paper.
[[nodiscard]] imaging::Picture ToImage(const Screen& screen);
// Colour 0-7 (black, blue, red, magenta, green, cyan, yellow, white) at level
// 255 when bright, else 200; opaque.
[[nodiscard]] Colour paletteColor(int colour, bool bright);
// The eight colours of one level.
[[nodiscard]] std::array<Colour, 8> paletteRGB(bool bright);

// bmp.cpp
struct bmpHeader {
  u32 offset = 0;  // where the pixel data starts
  int width = 0;
  int height = 0;
  bool topDown = false;
  int bpp = 0;
  u32 compression = 0;
  u32 colours = 0;             // palette entries used, as stated
  std::array<u32, 4> masks{};  // red, green, blue, alpha
  u32 headerSize = 0;          // size of the information header
  std::optional<std::vector<Colour>> paletteEntries;
};

// The largest width and height read.
inline constexpr int kMaxBMPSide = 32768;

struct BMPHeaderRead {
  bmpHeader header;
  std::vector<u8> info;  // the information header's bytes, its size field first
};

// Reads the file header, the information header, the bit masks and the
// palette, and leaves the reader at the pixel data. Errors begin "bmp: ";
// a short read gives the reader's error.
[[nodiscard]] tarvo::Result<BMPHeaderRead> readBMPHeader(tarvo::ByteReader& r);

struct BMPConfig {
  std::optional<std::vector<Colour>> palette;  // none: the 8-bit RGBA model
  int width = 0;
  int height = 0;
};
[[nodiscard]] tarvo::Result<BMPConfig> decodeBMPConfig(tarvo::ByteReader& r);

struct PalettedPicture {
  int width = 0;
  int height = 0;
  std::vector<Colour> palette;
  std::vector<u8> indices;  // one per pixel, rows top to bottom
};

// The picture: paletted at 1, 4 and 8 bits per pixel, else RGBA.
[[nodiscard]] tarvo::Result<std::variant<PalettedPicture, imaging::Picture>> decodeBMP(tarvo::ByteReader& r);

// The RGBA form of a paletted picture.
[[nodiscard]] imaging::Picture toRGBA(const PalettedPicture& p);

// Adds the BMP reader to the imaging registry (name bmp, signature "BM").
void RegisterFormats();

}  // namespace scr
