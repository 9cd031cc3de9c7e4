// Pictures loaded back: the listing of the screenshots folder and the decoders
// that turn every picture format the program writes (PNG, GIF, SCR, Timex
// hi-res and hi-colour, Next bitmaps) into RGBA pictures again.
//
// HOWTO:
//   for (const screenshotFile& f : listScreenshots("screenshots")) ...   // newest first
//   auto pic = loadShotPicture(f.Path, true);    // one frame for a thumbnail
//   auto all = loadShotPicture(f.Path, false);   // every frame of a GIF
//
// Every decoder reads outside input: reads are bounded, and a picture whose
// decoded frames would pass kMaxPictureBytes in all is refused as soon as its
// size is known, before the memory for it is taken. The functions hold no
// state and may run on any thread.
//
// Sections (file that defines them):
//   shot_folder.cpp    listScreenshots
//   shot_pictures.cpp  loadShotPicture, decodeShotSCR, decodeShotHiRes,
//                      decodeShotHiColour, decodeShotNXI, nxiLayouts,
//                      defaultNXIPalette, checkTimexLen, decodePNG
//   shot_gif.cpp       decodeShotGIF
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/types.hpp"
#include "pkg/imaging/formats.hpp"
#include "pkg/zxn/zxn.hpp"

namespace tarvo {

// The most a picture's decoded frames may take together: 512 MiB.
inline constexpr std::size_t kMaxPictureBytes = std::size_t{512} << 20;

// One picture of the screenshots folder.
struct screenshotFile {
  std::string Path;                            // the folder joined with the name
  std::string Name;                            // the file name
  std::string Ext;                             // shotExtOf of the name
  i64 Size = 0;                                // bytes
  std::chrono::system_clock::time_point When;  // from the name when it is a screenshot name, else modified
  std::string Machine;                         // the machine field of a screenshot name, else empty
};

// A loaded picture: one or more frames, each with its delay in hundredths
// (0 for a still picture and for a GIF's first frame read alone).
struct shotPicture {
  std::vector<imaging::Picture> Frames;
  std::vector<int> Delays;
};

// An NXI layout, known by the file's exact size.
struct nxiLayout {
  std::size_t size = 0;
  int width = 0, height = 0, depth = 8;
  zxn::PixelOrder order = zxn::kByRows;
  std::size_t paletteBytes = 0;
};
inline constexpr std::array<nxiLayout, 7> nxiLayouts = {{
    {49152, 256, 192, 8, zxn::kByRows, 0},
    {49664, 256, 192, 8, zxn::kByRows, 512},
    {81920, 320, 256, 8, zxn::kByColumns, 0},
    {82432, 320, 256, 8, zxn::kByColumns, 512},
    {81952, 640, 256, 4, zxn::kByColumns, 32},
    {12800, 128, 96, 8, zxn::kByRows, 512},
    {6176, 128, 96, 4, zxn::kByRows, 32},
}};

// shot_folder.cpp
// The pictures of folder (regular files with a picture extension), newest
// first, equal times by name; empty when the folder cannot be read.
[[nodiscard]] std::vector<screenshotFile> listScreenshots(const std::string& folder);

// shot_pictures.cpp
// The picture in the file at path, by its extension; with firstOnly only the
// first frame of a GIF. Errors: the read's, the decoders', "not a picture
// Tarvo knows".
[[nodiscard]] Result<shotPicture> loadShotPicture(const std::string& path, bool firstOnly);
// A 6,912, 12,288 or 12,289-byte screen file; else "a screen is 6912 or
// 12288 bytes; this is %d".
[[nodiscard]] Result<imaging::Picture> decodeShotSCR(std::span<const u8> bytes);
// 12,288 or 12,289 bytes, else "a Timex screen is 12288 bytes; this is %d".
[[nodiscard]] Result<void> checkTimexLen(std::span<const u8> bytes);
// A Timex hi-res screen, 512 x 192: ink from bits 5-3 of byte 12,288 (0 without
// it), paper its complement, both bright.
[[nodiscard]] Result<imaging::Picture> decodeShotHiRes(std::span<const u8> bytes);
// A Timex hi-colour screen, 256 x 192.
[[nodiscard]] Result<imaging::Picture> decodeShotHiColour(std::span<const u8> bytes);
// A Next bitmap of a size in nxiLayouts; else "a Next bitmap this size (%d
// bytes) is not one Tarvo knows".
[[nodiscard]] Result<imaging::Picture> decodeShotNXI(std::span<const u8> bytes);
// The palette of an NXI file without one: entry i is red bits 7-5, green
// bits 4-2, blue (bits 1-0) << 1, plus 1 unless both are 0.
[[nodiscard]] zxn::Palette defaultNXIPalette();
// A PNG as RGBA; "the picture is too big to show (%dx%d, 1 frame)" when its
// header asks for more than maxBytes.
[[nodiscard]] Result<imaging::Picture> decodePNG(std::span<const u8> bytes, std::size_t maxBytes = kMaxPictureBytes);

// shot_gif.cpp
// A GIF: with firstOnly its first image at its own size; else every image
// drawn in turn over a canvas of the logical screen (no disposal), a copy of
// the canvas per image with the image's delay. "the GIF has no frames";
// "the picture is too big to show (%dx%d, %d frames)" when the frames would
// pass maxBytes.
[[nodiscard]] Result<shotPicture> decodeShotGIF(std::span<const u8> bytes, bool firstOnly,
                                                std::size_t maxBytes = kMaxPictureBytes);

}  // namespace tarvo
