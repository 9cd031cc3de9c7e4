// Screenshots: what a machine shows, as a file. ShotApplicable says which
// formats the picture in use can be taken in, ShotBytes makes a format's
// bytes (a PNG of the displayed picture, or the raw screen memory in the
// Spectrum, Timex and Next formats), and SaveScreenshot writes them into the
// screenshots folder under a name made of the machine and the time that is not
// taken yet.
//
// HOWTO:
//   const auto next = NextPictureOf(m);   // null unless m is a Next
//   if (ShotApplicable(m, ShotFormat::SCR, next.get()))
//     auto path = SaveScreenshot(m, dir, ShotFormat::SCR, false, std::chrono::system_clock::now(), next.get());
//   auto name = parseScreenshotName("screenshot_Spectrum-48K_20240102_030405.png");
//
// A Next's picture state comes in through NextPicture (next_picture.hpp): the
// functions that take one read the Next's registers, ports, palettes and
// memory through it when it is given, and treat the machine as another
// model when it is null. Whoever takes a shot of a machine passes
// NextPictureOf(m), made at the time of the shot, so that a machine that is
// a Next now (from the start or by a live switch) is taken as one. They run
// on the thread that runs the machine, under its lock. Names are made in the
// local time zone.
//
// GIF recording is declared in gif.hpp, the pictures loaded back from the
// screenshots folder in pictures.hpp.
//
// Sections (file that defines them):
//   shot_names.cpp  ShotFormat's tables, shotExtOf, shotStem, shotMachineField,
//                   screenshotName, parseScreenshotName, writeScreenshotFile
//   shots.cpp       shotULA, ShotApplicable, ShotImage, ShotBytes and its
//                   producers, ShotMachineName, SaveScreenshot
//   shot_png.cpp    shotPNG
#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/capture/next_picture.hpp"
#include "app/machine/machine.hpp"
#include "base/error.hpp"
#include "base/types.hpp"

namespace tarvo {

enum class ShotFormat : int { PNG = 0, SCR = 1, HiResSCR = 2, HiColourSCR = 3, Layer2 = 4, LoRes = 5, GIF = 6 };
inline constexpr int kShotFormats = 7;

// The menu labels, by format value.
inline constexpr std::array<std::string_view, kShotFormats> shotFormatLabels = {
    "PNG", "SCR", "Hi-Res SCR", "Hi-Colour SCR", "Layer 2", "LoRes", "GIF"};
// The extension each format writes, by format value.
inline constexpr std::array<std::string_view, kShotFormats> shotFormatExtensions = {
    "png", "scr", "hires.scr", "hicol.scr", "nxi", "nxi", "gif"};
// The extensions of pictures that are written and read back.
inline constexpr std::array<std::string_view, 6> shotExtensions = {"png",       "scr", "hires.scr",
                                                                   "hicol.scr", "nxi", "gif"};
// The extensions that hold a dot themselves.
inline constexpr std::array<std::string_view, 2> shotTwoPartExtensions = {"hires.scr", "hicol.scr"};

using ShotTime = std::chrono::system_clock::time_point;

// shot_names.cpp
// The extension of a path in small letters: a two-part extension when the
// path ends in one, else what follows the last dot of the base name (empty
// without a dot there).
[[nodiscard]] std::string shotExtOf(std::string_view path);
// The name without its extension and the dot before it.
[[nodiscard]] std::string shotStem(std::string_view name);
// Letters and digits of text (any script), runs of anything else as one dash
// between them; at most 32 characters, never beginning or ending in a dash.
[[nodiscard]] std::string shotMachineField(std::string_view text);
// "screenshot_" + machine field + "_" + YYYYMMDD_HHMMSS (local time) + "." + ext.
[[nodiscard]] std::string screenshotName(std::string_view machine, ShotTime time, std::string_view ext);

struct ParsedShotName {
  std::string machine;
  ShotTime time;
  std::string ext;
  bool ok = false;
};
// The machine field, time and extension of a name screenshotName made; ok
// false for any other name.
[[nodiscard]] ParsedShotName parseScreenshotName(std::string_view name);

// Writes bytes into dir (made with its parents when missing) under the first
// free name of time, time + 1 s, ... time + 599 s; the path written. A file
// that fails while written is removed. After 600 taken names:
// "no free name in %s/ for a screenshot of %s".
[[nodiscard]] Result<std::string> writeScreenshotFile(const std::string& dir, std::string_view machine, ShotTime time,
                                                      std::string_view ext, std::span<const u8> bytes);

// shots.cpp
// What the ULA side shows: 0 nothing to take (a Next with its ULA off or
// LoRes on), 1 the standard screen, 2 the standard screen from the second
// display file, 3 Timex hi-res, 4 Timex hi-colour.
[[nodiscard]] int shotULA(const Tarvo& m, const NextPicture* next);
// Whether the format can be taken from the machine now.
[[nodiscard]] bool ShotApplicable(const Tarvo& m, ShotFormat format, const NextPicture* next);
// The displayed picture, with a border of the current border colour when
// asked and the renderer has one; none when the machine has no picture.
[[nodiscard]] std::optional<RGBAImage> ShotImage(Tarvo& m, bool withBorder, const NextPicture* next);
// The file contents of one format. Errors: "a GIF is made over two seconds:
// use StartGIF", "unknown screenshot format", "the picture is not one that
// format holds", "the machine has no picture", or the PNG encoder's.
[[nodiscard]] Result<std::vector<u8>> ShotBytes(Tarvo& m, ShotFormat format, bool withBorder, const NextPicture* next);
// The producers behind ShotBytes.
[[nodiscard]] std::vector<u8> shotSCR(const Tarvo& m, int kind, const NextPicture* next);
[[nodiscard]] std::vector<u8> shotTimexHalves(Tarvo& m, const NextPicture* next);
[[nodiscard]] std::vector<u8> shotPalette(const NextPicture& next, bool layer2, int count, int offset);
[[nodiscard]] std::vector<u8> shotLayer2(const SpectrumMemory& memory, const NextPicture& next);
[[nodiscard]] std::vector<u8> shotLoRes(const NextPicture& next);
// The byte at offset of the Next's 8 KB page: pages 0-15 the standard RAM,
// 16-223 the extra RAM (0 past what exists), 224-255 0xFF.
[[nodiscard]] u8 nextPageByte(const SpectrumMemory& memory, int page, int offset);
// The machine field for names: the first program's, else the model's.
[[nodiscard]] std::string ShotMachineName(const Tarvo& m);
// Takes the format's bytes and writes them into dir; the path written.
[[nodiscard]] Result<std::string> SaveScreenshot(Tarvo& m, const std::string& dir, ShotFormat format, bool withBorder,
                                                 ShotTime time, const NextPicture* next);

// shot_png.cpp
// The PNG of a picture; fails for an empty one or when the encoder does.
[[nodiscard]] Result<std::vector<u8>> shotPNG(const RGBAImage& picture);

}  // namespace tarvo
