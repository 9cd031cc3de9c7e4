// Getting the Next's boot files: Setup downloads the boot ROM and the Next
// emulator distribution into a folder, takes the card image and the DivMMC ROM
// out of the distribution, rebuilds the card so that the firmware skips its
// video-mode test (timing=0) and verifies the folder.
//
//   fetch::CancelSource stop;
//   auto r = nextcard::Setup(stop.Token(), {.Dir = dir}, [](nextcard::Stage s, i64 done, i64 total) {...});
//
// Setup runs on the caller's thread (a task of its own, never the frame loop)
// and tells progress on it. What is already in the folder is kept: a boot file
// that is there is neither downloaded nor written again.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "pkg/fetch/fetch.hpp"
#include "pkg/nextcard/nextcard.hpp"

namespace nextcard {

// The stages of a setup, in order.
enum class Stage : int { BootROM = 0, Distribution = 1, Unpacking = 2, Building = 3, Verifying = 4 };
inline constexpr int kStages = 5;
// The stage's name ("Downloading the boot ROM", ...).
[[nodiscard]] std::string_view String(Stage s);

// Told (stage, bytes done, bytes in all) on the setup's thread; each stage
// is told first with nothing done, before it waits on anything.
using Progress = std::function<void(Stage, i64 done, i64 total)>;

struct Options {
  std::string Dir{};              // the folder to fill
  std::string DistributionURL{};  // empty: kDistributionURL
  std::string BootROMURL{};       // empty: kBootROMURL
  fetch::ClientPtr Client{};      // null: the downloader's own
};

// The built-in download addresses and the SHA-256 of the file at each; a
// digest is used only while the address in use is exactly the built-in one.
// Unverified: the official address of the Next emulator distribution is not
// known yet, and no safe public source of nextboot.rom is known, so both are
// empty; Setup then needs an address from the user.
inline constexpr std::string_view kDistributionURL = "";
inline constexpr std::string_view kDistributionSHA256 = "";
inline constexpr std::string_view kBootROMURL = "";
inline constexpr std::string_view kBootROMSHA256 = "";

// The addresses a setup of opts lacks: the boot ROM's while nextboot.rom is
// not in Dir, the distribution's while the card or the DivMMC ROM is not. An
// address is there when opts or the built-in one above names it.
struct MissingAddresses {
  bool BootROM = false;
  bool Distribution = false;
  [[nodiscard]] bool Any() const { return BootROM || Distribution; }
  bool operator==(const MissingAddresses&) const = default;
};
[[nodiscard]] MissingAddresses Missing(const Options& opts);

// Fills Dir with the three boot files and verifies it. Errors: "the boot ROM:
// ...", "the distribution: ..." (also when there is no address to download a
// missing file from), those of FromZip and of Verify.
[[nodiscard]] Result<void> Setup(const fetch::CancelToken& ctx, const Options& opts, const Progress& progress);
// Takes the card image and enNxtmmc.rom out of the distribution zip into
// folder: the card is unpacked and rebuilt only when next-card.img is missing,
// and the ROM written only when it is missing, after the card is in place.
[[nodiscard]] Result<void> FromZip(const fetch::CancelToken& ctx, const std::string& zip, const std::string& folder,
                                   const Progress& progress);
// Writes the card in image anew into output (size bytes) with one timing line
// set to "timing=0" and a 16 KiB zx81.rom doubled.
[[nodiscard]] Result<void> Rebuild(const fetch::CancelToken& ctx, ImageReader& image, i64 size,
                                   const std::string& output, const ProgressFunc& progress);

}  // namespace nextcard
