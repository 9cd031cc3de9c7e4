// ROM switches: -rom, -rom0..-rom3 and the -rom-bin family replace ROM banks
// of the machine started from the command line once its model's own set is in.
// Each switch becomes a named patch keyed by the SHA-256 of its file.
//
//   romSink sink{say, warn};
//   if (auto ok = applyROMSwitches(m, false, sink, o.rom, {o.rom0, o.rom1, o.rom2, o.rom3}, o.romBin); !ok)
//     fail(ok.error());
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/cli/options.hpp"
#include "app/machine/machine.hpp"
#include "base/error.hpp"

namespace tarvo {

// Where a patch's message and warnings go.
struct romSink {
  std::function<void(std::string_view)> say;
  std::function<void(std::string_view)> warn;
};

// What running a patch gave: its message and warnings, and its error (the
// warnings stand even when it failed).
struct RomPatchOutcome {
  std::string message;
  std::vector<std::string> warnings;
  std::optional<Error> error;
};

// One ROM switch made runnable.
struct romPatch {
  std::string name;    // "-rom bank %d", "-rom%d" or "-rom-bin"
  std::string key;     // its identity, with the SHA-256 of its file
  bool fatal = false;  // a failure is an error for the caller, not a warning
  std::function<RomPatchOutcome(Tarvo&)> run;
};

// The 64 lower-case hexadecimal digits of the file's SHA-256; fails with the
// read's error.
[[nodiscard]] Result<std::string> hashFile(const std::string& path);

// Whether a and b name the same file (device and inode); false when either
// cannot be examined.
[[nodiscard]] bool sameFile(const std::string& a, const std::string& b);

// The highest ROM bank of the machine's model: 1 on the TS2068 and the
// 128K class, 3 on the +3 class and the Next, 0 on the 48K class.
[[nodiscard]] int topROMBankOf(const Tarvo& m);

// A copy of a ROM bank as it is now: 8,192 bytes for the TS2068's bank 1,
// else 16,384. Fails with "rom bank %d not valid for this model (valid
// range: 0-%d)".
[[nodiscard]] Result<std::vector<u8>> ROMBankBytes(const Tarvo& m, int bank);

// Builds the -rom-bin ROM and installs it. The message is "ROM bank %d built:
// <placed>, around it <fill>[, saved as <path>]".
[[nodiscard]] RomPatchOutcome applyROMBin(Tarvo& m, const romBinFlags& f);

// A whole-file switch of bank: key "rom bank %d sha256:<hex>"; fails with
// the hash's read error.
[[nodiscard]] Result<romPatch> romFilePatch(const std::string& name, int bank, const std::string& path);
// The -rom-bin switch: key "rom-bin sha256:<hex> at %q fill %s bank %d";
// fails with "-rom-bin: cannot read %s: ...".
[[nodiscard]] Result<romPatch> romBinPatch(const romBinFlags& f);

// Runs the patch; its warnings go to warn. A failing fatal patch returns its
// error; any other failure goes to warn as "<name>: <error>". A success's
// message goes to say.
[[nodiscard]] Result<void> runROMPatch(Tarvo& m, const romPatch& p, const romSink& sink);

// The ROM switches a Next keeps for its firmware's hand-over.
struct romPatchSet {
  std::vector<romPatch> list;
  romSink sink;
  bool noted = false;  // the firmware warning was given
};

// Once per set, when it holds patches and has a warn callback: tells the
// user that the switches wait for the firmware.
void warnROMSwitchesWaitForFirmware(romPatchSet& set);
// Runs every kept patch in order with the kept sink (nothing without a say
// callback); a fatal patch's error goes to warn as "<name>: <error>".
void replayROMPatches(Tarvo& m, const romPatchSet& set);

// The switches in order -rom (element i for bank i), -rom0..-rom3, -rom-bin,
// so a later switch of a bank wins. On a Next with its devices they are also
// kept for the firmware's hand-over (the reset service runs them again). With
// willBoot (a Next about to load its ROMs from its card) nothing runs now and
// the user is told they wait. The first error stops the rest and is
// returned; a whole-file switch whose file cannot be read is dropped with
// the warning "%s: error reading ROM bank %d override %s: ...".
[[nodiscard]] Result<void> applyROMSwitches(Tarvo& m, bool willBoot, const romSink& sink, std::string_view rom,
                                            const std::array<std::string, 4>& romN, const romBinFlags& bin);

}  // namespace tarvo
