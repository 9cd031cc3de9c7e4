// The program's command line: the 86 options, their record and the parse.
//
// declareOptions binds every option to a field of CommandLine on a FlagSet;
// parseCommandLine declares, parses and records which options were given.
// The -rom-bin family (romBinFlags) and the nine -fetch options (fetchFlags)
// are declared by their own helpers, addROMBinFlags right after -rom3 and
// addFetchFlags right after -next-setup.
#pragma once

#include <set>
#include <span>
#include <string>

#include "app/cli/flagset.hpp"
#include "base/error.hpp"
#include "base/types.hpp"

namespace tarvo {

// The -rom-bin family: a ROM bank built from a binary file of any size.
struct romBinFlags {
  std::string bin;            // -rom-bin
  std::string at;             // -rom-at: 0x1234, $1234 or decimal; empty means 0x0000
  std::string fill = "zero";  // -rom-fill: zero or rom
  i64 bank = 0;               // -rom-bank
  std::string save;           // -rom-save

  // With -rom-bin: fails with "-rom-fill %q: it is zero or rom" or
  // "-rom-at: <why>". Without it: fails with "<option> needs -rom-bin, the
  // file to build the ROM from" naming the first of -rom-at, -rom-fill,
  // -rom-bank, -rom-save that is not at its default.
  [[nodiscard]] Result<void> check() const;
};

// Declares -rom-bin, -rom-at, -rom-fill, -rom-bank, -rom-save bound to *into.
void addROMBinFlags(FlagSet& fs, romBinFlags* into);

// The download options.
struct fetchFlags {
  std::string fetch;   // -fetch: python, list or an address
  std::string to;      // -fetch-to
  std::string how;     // -fetch-how
  bool yes = false;    // -fetch-yes
  bool force = false;  // -fetch-force
  std::string url;     // -fetch-url
  std::string sha256;  // -fetch-sha256
  std::string unpack;  // -fetch-unpack
  i64 strip = 0;       // -fetch-strip
};

// Declares the nine -fetch options bound to *into.
void addFetchFlags(FlagSet& fs, fetchFlags* into);

// Every option's value after parsing; fields are named after the options.
struct CommandLine {
  // Machine and ROMs
  std::string model, rom, rom0, rom1, rom2, rom3;
  romBinFlags romBin;
  bool customROMsMenu = false;
  std::string customROMsDir;
  // Window and interface
  std::string theme;
  i64 scale = 0;
  std::string settings;
  bool noborder = false;
  std::string escape, languageSwitch, vscode;
  // Disks and SD cards
  bool nofdc = false;
  std::string disk;
  bool debugfdc = false;
  std::string sdcard, divmmcROM;
  bool sdcardReadonly = false, divmmcDebug = false;
  std::string bootrom;
  // Next
  std::string nextFiles;
  bool nextClassic = false;
  std::string sdcard2, nextBootCache;
  i64 nextIssue = 0;
  std::string nextregLog, nextFirmware;
  bool nextSetup = false;
  std::string nextDistribution, nextBootromURL, nextNewCard, nextBootable;
  bool nextExamples = false;
  std::string nextAdd;
  // Downloads
  fetchFlags fetch;
  // Snapshots, tapes and other media
  std::string snapshot, format, snapshotsDir, screenshotsDir, tapesDir, tape, tapemode;
  std::string bin, binaddr, binpage, binstart, scr, script, autorun;
  // Sound, devices and non-standard features
  bool noaudio = false;
  std::string audiobackend, joystick, mouse, nonStandard, nsGraphics, nsStorage;
  // Several machines and links
  std::string multi, layout;
  bool focusFollow = false;
  std::string listen, listenHost;
  // Remote debugging
  std::string dzrp;
  i64 dzrpPort = 0;
  std::string dzrpHost;
  bool dzrpPlain = false, dzrpBreak = false, dzrpLog = false, dzrpConfig = false;
  std::string dzrpConfigDir;
  // Other
  bool version = false;

  // The names (without dashes) of the options given on the command line.
  std::set<std::string> explicitOptions;
};

// The word of the built-in audio output: -audiobackend's default.
inline constexpr std::string_view kBuiltinAudioBackend = "sdl";

// Declares the 86 options on fs, bound to the fields of *into.
void declareOptions(FlagSet& fs, CommandLine* into);

}  // namespace tarvo
