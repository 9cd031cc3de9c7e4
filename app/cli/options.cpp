/*
 * Declares the program's options on a FlagSet and checks the group around -rom-bin, whose members
 * depend on each other. Each declaration binds a name to a field of the caller's CommandLine and
 * writes the default there at once; Parse later overwrites the fields of the options it meets.
 * Apart from check(), nothing here judges a value: words, addresses and lists stay as typed, and
 * their ranges appear only in the help. The order is therefore declare, Parse, then check and use.
 * Where an omitted option must differ from one given its default, only the set's Given() can tell.
 */
#include "app/cli/options.hpp"

#include <fmt/format.h>

#include "app/cli/option_text.hpp"
#include "app/machine/model_table.hpp"
#include "app/machine/nonstandard.hpp"
#include "base/quote.hpp"
#include "pkg/romimage/romimage.hpp"
#include "pkg/settingsconfig/settings.hpp"

namespace tarvo {

// Runs after Parse and returns the first problem it finds. With -rom-bin it tests the text of
// -rom-fill and -rom-at; without it, it insists that the companion options still hold their
// defaults. An empty value, as in -rom-bin=, counts as no file. With a file named, the bank number
// is not looked at.
Result<void> romBinFlags::check() const {
  if (!bin.empty()) {
    // The words match exactly, so ROM in capitals is refused, and so is an empty -rom-fill=.
    if (fill != "zero" && fill != "rom") return Failf("-rom-fill {}: it is zero or rom", Quote(fill));
    if (!at.empty()) {
      // Tests only whether the address can be read: the parsed number is dropped and at stays
      // text, so its user has to parse it again. Wrap adds the option's name, which ParseAddress
      // is not told.
      if (auto a = romimage::ParseAddress(at); !a) return Fail(Wrap("-rom-at", a.error()));
    }
    return {};
  }
  // Compares values with the defaults, not names with Given(): -rom-bank=2 without -rom-bin fails,
  // while -rom-bank=0 passes. The "", "zero" and 0 used here must stay equal to the defaults in
  // addROMBinFlags; were the fill default changed only there, a run with no options at all would
  // fail this check. When several options stand alone, only the first in this order is named.
  const char* lone = nullptr;
  if (!at.empty())
    lone = "-rom-at";
  else if (fill != "zero")
    lone = "-rom-fill";
  else if (bank != 0)
    lone = "-rom-bank";
  else if (!save.empty())
    lone = "-rom-save";
  if (lone) return Failf("{} needs -rom-bin, the file to build the ROM from", lone);
  return {};
}

// fs keeps pointers into *f, so *f must outlive it. A set may take these names only once, and
// declareOptions already adds them to its own.
void addROMBinFlags(FlagSet& fs, romBinFlags* f) {
  fs.String(&f->bin, "rom-bin", "",
            "Make a ROM on the fly from this binary file, of any size, and use it as a ROM bank; see -rom-at, "
            "-rom-fill, -rom-bank, -rom-save");
  // Text and not an integer option, because the integer syntax has no $1234 form; check() hands it
  // to romimage::ParseAddress.
  fs.String(&f->at, "rom-at", "",
            "Where in the ROM the -rom-bin file goes: 0x1234, $1234 or decimal (default 0x0000). On a Next it "
            "counts from the start of -rom-bank, and a file may run on into the next banks, up to the 256 KiB");
  fs.String(&f->fill, "rom-fill", "zero",
            "What is around the -rom-bin file: zero, or rom (the bank's own ROM, so the file is an overlay on "
            "it; on a Next booted from its card, what the firmware loaded)");
  fs.Int(&f->bank, "rom-bank", 0,
         "The ROM bank the -rom-bin ROM goes in (default 0); 0-7 on a Next, whose banks 4-7 are the DivMMC ROM, "
         "the Multiface and the alternate ROMs");
  fs.String(&f->save, "rom-save", "", "Also write the -rom-bin ROM to this file, to load later with -rom");
}

// To Parse these options are independent: -fetch-to without -fetch is accepted and leaves fetch
// empty. Nothing here compares them, unlike the -rom-bin group.
void addFetchFlags(FlagSet& fs, fetchFlags* f) {
  fs.String(&f->fetch, "fetch", "",
            "Fetch something and exit: python (a Python for the examples), list (what can be fetched), or the "
            "address of a file to download (-fetch-to says where it goes)");
  fs.String(&f->to, "fetch-to", "",
            "Where -fetch puts it: the folder for a name (default: its own name, here), the file for an address");
  fs.String(&f->how, "fetch-how", "",
            "How -fetch python gets Python: private (a downloaded copy), brew (Homebrew), apt, dnf or yum (the "
            "system's own package), uv or conda (a separate environment), manual. Not given: a terminal is asked, "
            "and anything else is told what to give");
  fs.Bool(&f->yes, "fetch-yes", false, "-fetch asks nothing: it takes the way that Return would");
  fs.Bool(&f->force, "fetch-force", false, "-fetch fetches again even when it is already there");
  fs.String(&f->url, "fetch-url", "",
            "-fetch: download from this address instead of the usual one (with -fetch-sha256, which an empty value "
            "switches off)");
  // The field is "" both when the option is left out and when -fetch-sha256= is given. The help
  // gives the empty value a meaning of its own, so code that needs the difference has to look in
  // Given().
  fs.String(&f->sha256, "fetch-sha256", "",
            "-fetch: the SHA-256 the download must have (for a file by address; or with -fetch-url)");
  fs.String(&f->unpack, "fetch-unpack", "", "-fetch an address: take the zip or .tar.gz apart into this folder");
  fs.Int(&f->strip, "fetch-strip", 0, "-fetch-unpack: drop this many leading folders of every name");
}

// Overwrites the bound fields with their defaults, so anything the caller put in them before is
// lost; changes belong after this call. *o must outlive fs, which points into it. The group
// headings order only the source, since the usage text is sorted by name. A new option needs a
// name not yet used here, in addROMBinFlags or in addFetchFlags.
void declareOptions(FlagSet& fs, CommandLine* o) {
  // Machine and ROMs
  fs.String(&o->model, "model", "48k", "Model of the first machine: " + modelKeyList(", ", " or "));
  fs.String(&o->rom, "rom", "",
            "Custom ROM bank(s), comma-separated, positionally mapped to bank 0,1,2,3 (up to the model's own "
            "bank count); applied on top of -model's standard set, not instead of it");
  fs.String(&o->rom0, "rom0", "", "Override just ROM bank 0, leaving the rest of -model's standard set intact");
  fs.String(&o->rom1, "rom1", "", "Override just ROM bank 1, leaving the rest of -model's standard set intact");
  fs.String(&o->rom2, "rom2", "", "Override just ROM bank 2, leaving the rest of -model's standard set intact");
  fs.String(&o->rom3, "rom3", "",
            "Override just ROM bank 3 (e.g. +3DOS on a +3), leaving the rest of -model's standard set intact");
  addROMBinFlags(fs, &o->romBin);
  fs.Bool(&o->customROMsMenu, "custom-roms-menu", false,
          "Pick a ROM and a bank from -custom-roms-dir in the window at start");
  fs.String(&o->customROMsDir, "custom-roms-dir", "custom-roms",
            "Folder of the custom ROM menu and of the -custom-roms-menu picker");
  // Window and interface. A run that is not given -theme or -scale takes the
  // saved setting, and without a settings file the built-in default's: that
  // is the default the help gives.
  const settingsconfig::Settings& saved = settingsconfig::DefaultSettings();
  fs.String(&o->theme, "theme", saved.Theme,
            "Menu bar theme: Dark, Light or Spectrum (any case, spaces ignored); when not given, the saved "
            "theme is used");
  // Typing the default and leaving -scale out store the same number, so only Given() shows whether
  // the saved zoom applies. Parse takes any 64-bit integer; 1 to 5 is not enforced here.
  fs.Int(&o->scale, "scale", saved.DisplayScale,
         "Window zoom at start, 1 to 5; when not given, the saved zoom is used");
  fs.String(&o->settings, "settings", "settings.json", "Path of the settings file");
  // -noborder=false is a choice of its own, yet it stores the same false as saying nothing;
  // Given() holds the name only in the first case.
  fs.Bool(&o->noborder, "noborder", false,
          "Start without the border; when not given, an exported program's own choice counts");
  // As a switch, -escape takes a following argument without a dash as its value, so in "-escape
  // game.tap" the file name is stored as the word.
  fs.Switch(&o->escape, "escape", "off",
            "What Escape does in this run: off (nothing), close (closes the debugger console, never quits), "
            "query (closes the console, else quits on a second press within 2 seconds) or on (closes the "
            "console, else quits at once); when not given, the saved choice is used");
  fs.String(&o->languageSwitch, "language-switch", "",
            "Position of the Microdigital language switch for this run: spanish or portuguese (also es, pt; "
            "any case); when not given, the saved position is used");
  fs.String(&o->vscode, "vscode", "",
            "The command that the Developer menu's \"Open in VS Code\" runs in this run; when not given, the "
            "saved command is used");
  // Disks and SD cards
  fs.Bool(&o->nofdc, "nofdc", false, "No floppy controller on a +3, Spanish +3 or Next");
  fs.String(&o->disk, "disk", "", "+3 disk image (DSK or raw) put in the drive at start");
  fs.Bool(&o->debugfdc, "debugfdc", false, "Trace the floppy controller (+3 only)");
  fs.String(&o->sdcard, "sdcard", "",
            "Raw FAT16 or FAT32 SD card image attached through a DivMMC on any model; needs -divmmc-rom");
  fs.String(&o->divmmcROM, "divmmc-rom", "", "The 8 KB DivMMC boot ROM image paged in with -sdcard");
  fs.Bool(&o->sdcardReadonly, "sdcard-readonly", false, "Write-protect the -sdcard image (and the Next's boot card)");
  fs.Bool(&o->divmmcDebug, "divmmc-debug", false,
          "Log DivMMC automap changes and SD card command and response frames to standard error");
  fs.String(&o->bootrom, "bootrom", "",
            "The Next's 8 KB config-mode boot ROM image, switched off by the first NextREG 0x03 write");
  // Next
  fs.String(&o->nextFiles, "next-files", "",
            "Folder of the Next's boot files nextboot.rom, enNxtmmc.rom and next-card.img; empty means the "
            "folder NEXT_FILES names, then ./next, ./thirdparty and the per-user folder");
  fs.Bool(&o->nextClassic, "next-classic", false, "Run a Next with the +3's ROMs instead of booting its firmware");
  fs.String(&o->sdcard2, "sdcard2", "",
            "Next: the card image for the second SD slot (default: tarvo-card.img beside the Next's boot files, "
            "when it is there; none for an empty slot)");
  // The default here is auto, but the process's mode starts as off: auto counts only once this
  // text has gone through applyNextBootCacheFlag. A misspelled word also passes Parse and is
  // refused only there.
  fs.String(&o->nextBootCache, "next-boot-cache", "auto",
            "Whether a Next starts from the saved state of a booted Next: auto (use it, make it when missing), "
            "off or refresh (make it again)");
  fs.Int(&o->nextIssue, "next-issue", 5,
         "Next board issue: 5 (4 MB reached by DMA+ physical addresses), 4 or 2 (2 MB)");
  fs.String(&o->nextregLog, "nextreg-log", "",
            "Log writes to these NextREG registers to standard error: hexadecimal numbers separated by commas, "
            "or all");
  fs.String(&o->nextFirmware, "next-firmware", "",
            "Set up, check or clean up the Next's boot files (setup, check or cleanup), then exit");
  // Sets a field of its own and leaves nextFirmware empty, so code that looks only at nextFirmware
  // misses a run started with this name.
  fs.Bool(&o->nextSetup, "next-setup", false, "The older name of -next-firmware setup");
  addFetchFlags(fs, &o->fetch);
  fs.String(&o->nextDistribution, "next-distribution", "",
            "Address of the Next emulator distribution archive for -next-firmware setup; empty means the "
            "built-in address");
  fs.String(&o->nextBootromURL, "next-bootrom-url", "",
            "Address of the Next boot ROM for -next-firmware setup; empty means the built-in address");
  fs.String(&o->nextNewCard, "next-new-card", "",
            "Next: make a new, empty SD card image at this path (FAT32, 280 MB, which takes little disk where files "
            "can have holes), and exit. Use it with -sdcard2 or the SD Card menu");
  fs.String(&o->nextBootable, "next-bootable", "",
            "Next: make this SD card image one a Next can boot from, by copying onto it the few files NextZXOS "
            "needs to start (about 800 KB, from the standard card in the -next-files folder), and exit. What is on "
            "the card already is kept. The name is looked for as -multi looks for a card's");
  fs.Bool(&o->nextExamples, "next-examples", false,
          "Next: put Tarvo's example programs (gallop.nex, fuji.nex, orbit.nex) on Tarvo's own card, "
          "tarvo-card.img beside the Next's boot files, making the card if needed, and exit. The Next starts with "
          "that card in its second slot");
  fs.String(&o->nextAdd, "next-add", "",
            "Next: put these files (separated by commas) on Tarvo's own card, as -next-examples does its examples, "
            "and exit");
  // Snapshots, tapes and other media
  fs.String(&o->snapshot, "snapshot", "", "Snapshot loaded at start");
  fs.String(&o->format, "format", "auto",
            "Snapshot format: auto, tvs, sna, z80, szx (load only) or rzx (a recording to play, load only); "
            "also each machine's save format");
  fs.String(&o->snapshotsDir, "snapshots-dir", "snapshots",
            "Folder of the snapshots that quick save, timestamped save and save-as make, listed by the "
            "snapshots window");
  fs.String(&o->screenshotsDir, "screenshots-dir", "screenshots",
            "Folder of the screenshots, listed by the screenshots window");
  fs.String(&o->tapesDir, "tapes-dir", "tapes",
            "Folder the tape chooser starts in when no tape was loaded, listed by the tapes window");
  fs.String(&o->tape, "tape", "", "Tape (.tap or .tzx) loaded at start");
  fs.String(&o->tapemode, "tapemode", "fast", "How tapes load: fast, accurate or turbo");
  fs.String(&o->bin, "bin", "", "Raw file loaded into memory at start");
  fs.String(&o->binaddr, "binaddr", "0x8000",
            "Load address of -bin, in the debugger's address syntax; PAGE:ADDR names a page too");
  // Text, because an integer option would read a bare 10 as ten: by the help, 10 is hexadecimal,
  // page 16, and #10 is page ten. DF, the highest, is 223.
  fs.String(&o->binpage, "binpage", "",
            "RAM page for -bin: a 16 KB bank 0-7, or an 8 KB page 0-DF on a Next, in hexadecimal (# for "
            "decimal)");
  // Text, so that empty can mean something other than address 0. The -1 may stand as a separate
  // argument, since a text option takes the next one even when it begins with a dash.
  fs.String(&o->binstart, "binstart", "",
            "Program counter after -bin: empty means the load address (none when a page is named), -1 leaves "
            "it unchanged");
  fs.String(&o->scr, "scr", "", "Raw screen dump shown at start");
  fs.String(&o->script, "script", "",
            "Action script (.kov) that drives the first machine. Each line is a time and a verb with its "
            "arguments ('2s shot', '100 type LOAD \"\"', '5s quit'; the time in frames, 50 a second, or with f, s "
            "or ms), or a wait with no time and its arguments ('wait-boot', 'wait-screen 23 Sinclair'); a line "
            "that begins with # is a comment");
  fs.String(&o->autorun, "autorun", "",
            "Tape (.tap, .tzx) loaded and run, or BASIC program text run, on the machine once it has started; "
            "with several machines one file for all, or one place per machine separated by commas; not on a "
            "Next or a TS2068");
  // Sound, devices and non-standard features
  fs.Bool(&o->noaudio, "noaudio", false, "No sound; machines added later are silent too");
  fs.String(&o->audiobackend, "audiobackend", kBuiltinAudioBackend,
            "Audio back end named in the start-up banner; the built-in audio output is always used");
  fs.String(&o->joystick, "joystick", "auto",
            "Joystick interface: auto (the model's own), none, kempston, kempston2, kempston-both, sinclair (as "
            "sinclair1), sinclair1, sinclair2, sinclair-both or cursor");
  fs.String(&o->mouse, "mouse", "auto",
            "Mouse interface: auto (kempston on a Next, none elsewhere), none, kempston or amx");
  // -non-standard alone turns it on, while the two ns- options are plain text options and fail
  // without a value. The help strings need to live only for the call, since the set holds each
  // usage text in its own std::string.
  fs.Switch(&o->nonStandard, "non-standard", "off", NonStandardHelp());
  fs.String(&o->nsGraphics, "ns-graphics", "", NonStandardGraphicsHelp());
  fs.String(&o->nsStorage, "ns-storage", "", NonStandardStorageHelp());
  // Several machines and links
  fs.String(&o->multi, "multi", "",
            "Start several machines: a count and a model (3:48k), a count and one model each, a list "
            "(48k,128k), or a count alone; a Next may name the card it boots from (next/card-01)");
  fs.String(&o->layout, "layout", "", "Tiling at start: single, columns, rows, grid, main-left or main-right");
  fs.Bool(&o->focusFollow, "focus-follow", false,
          "Keyboard focus follows the machine whose player beacon byte (0xBFFE) is set");
  // Text, because it can be one number or a list. By the help, 5000 with three machines means
  // 5000, 5001 and 5002.
  fs.String(&o->listen, "listen", "",
            "TCP port of each machine's link: one number for consecutive ports, or one number per machine "
            "separated by commas");
  fs.String(&o->listenHost, "listen-host", "127.0.0.1", "Address the link ports listen on");
  // Remote debugging
  fs.Switch(&o->dzrp, "dzrp", "off",
            "Serve the DZRP/DOVIRO remote-debug protocol so DeZog (the VS Code extension) can attach: on turns the "
            "listeners on, off (the default) leaves them off. One port per machine from -dzrp-port.");
  // One base number and no list, unlike -listen: three machines get 14000, 14001 and 14002.
  fs.Int(&o->dzrpPort, "dzrp-port", 14000,
         "Base TCP port for the DZRP listeners when -dzrp is on: machine 1 on this port, machine 2 on the next, and "
         "so on (default 14000, DeZog's own default). Distinct from -listen's link ports.");
  fs.String(&o->dzrpHost, "dzrp-host", "127.0.0.1",
            "Host the DZRP listeners bind to (default 127.0.0.1). Localhost by default, since a debugger is a local "
            "tool.");
  fs.Bool(&o->dzrpPlain, "dzrp-plain", false,
          "Advertise plain DZRP only, with the DOVIRO extensions (machine selection and introspection) switched off. "
          "A stock DeZog works either way; this is for a client that misbehaves when it sees the extension "
          "commands.");
  // The only on/off option here that starts as true, and turning it off takes "=": "-dzrp-break
  // false" leaves it true, and the word false, being no option, ends parsing and drops what
  // follows. It is true even when -dzrp is off, so read it together with dzrp.
  fs.Bool(&o->dzrpBreak, "dzrp-break", true,
          "With -dzrp on, start each served machine halted at its entry and keep it halted until the debugger "
          "continues or steps it (DeZog's attach model), instead of free-running the CPU underneath the debugger. On "
          "by default when -dzrp is on; -dzrp-break=false lets the machine run freely while debugged.");
  fs.Bool(&o->dzrpLog, "dzrp-log", false,
          "Log every DZRP command received and every response and notification sent, to stderr, with the command "
          "name, sequence number and payload. For diagnosing a client (DeZog or another) that sees unexpected "
          "bytes; off by default.");
  fs.Bool(&o->dzrpConfig, "dzrp-config", false,
          "Print the outside debugger's launch configuration for the machines, then exit");
  // Has its own field beside -dzrp-config, so Parse accepts both together; empty means no folder
  // was named.
  fs.String(&o->dzrpConfigDir, "dzrp-config-dir", "",
            "Write the outside debugger's launch configuration into this folder's .vscode/launch.json, then exit");
  // Other
  fs.Bool(&o->version, "version", false, "Print the version and exit");
}

}  // namespace tarvo
