#include "app/program/media_at_start.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app/bar/rom_picker.hpp"
#include "app/card/divmmc.hpp"
#include "app/disk/fdc.hpp"
#include "app/input/files.hpp"
#include "app/machine/model_table.hpp"
#include "app/machine/raw_loads.hpp"
#include "app/machine/rom_sources.hpp"
#include "app/next/boot/chain.hpp"
#include "app/next/devices.hpp"
#include "app/program/exported.hpp"
#include "app/program/rom_switches.hpp"
#include "app/snapshot/dispatch.hpp"
#include "app/tape/tape.hpp"
#include "app/typing/at_boot.hpp"
#include "app/typing/boot_watch.hpp"
#include "app/typing/typist.hpp"
#include "assets/roms/romset.hpp"
#include "base/file.hpp"
#include "base/log_writers.hpp"
#include "base/quote.hpp"
#include "base/text.hpp"
#include "pkg/snapshot/classes.hpp"

namespace tarvo {

namespace {

// The sentence for a file given at start that did not load as kind: the one
// of a file opened from the menu, with the reason the console's line gives.
std::string refusedSentence(const std::string& path, std::string_view kind, std::string_view why) {
  return fmt::format("{}: {}", notLoadedSentence(std::filesystem::path(path).filename().string(), kind), why);
}

// Files given at start that the machine could not use. Each is refused
// here: its line goes to out, as the console has always had it, and its
// sentence joins the start-up notes, which the window shows once the
// machine has started.
struct startRefusals {
  std::FILE* out;
  std::vector<std::string> notes;
  void refuse(std::string_view line, std::string sentence) {
    fmt::print(out, "{}\n", line);
    notes.push_back(std::move(sentence));
  }
  // A file that did not load as kind.
  void refuse(std::string_view line, const std::string& path, std::string_view kind, std::string_view why) {
    refuse(line, refusedSentence(path, kind, why));
  }
};

// -tape and -tapemode on a machine with a tape player: the file, the mode,
// the autoload (not after -snapshot) and the first blocks.
void loadStartTape(Tarvo& m, const CommandLine& o, const std::function<bool()>& tapeAutoload,
                   const std::function<void(const std::string&)>& noteTape, startRefusals& said) {
  std::FILE* out = said.out;
  TapePlayer* tape = tapeOf(m);
  if (!tape) return;
  if (auto ok = tape->LoadFile(o.tape); !ok) {
    said.refuse(fmt::format("Error loading tape {}: {}", o.tape, ok.error()), o.tape, "tape", ok.error().Message());
    return;
  }
  fmt::print(out, "Loaded tape: {}\n", o.tape);
  if (noteTape) noteTape(o.tape);
  const std::string mode = ToLower(o.tapemode);
  if (mode == "turbo") {
    tape->SetMode(kTapeTurbo);
    fmt::print(out, "Tape mode: Turbo\n");
  } else if (mode == "accurate") {
    tape->SetMode(kTapeAccurate);
    fmt::print(out, "Tape mode: Accurate\n");
  } else {
    tape->SetMode(kTapeFast);
    fmt::print(out, "Tape mode: Fast\n");
  }
  if (o.snapshot.empty() && tapeAutoload && tapeAutoload() && AutoloadTape(m, tape, kDefaultTypistRunAhead))
    fmt::print(out, "Tape autoload: the machine is typing the load command\n");
  const std::vector<std::string> blocks = tape->GetBlockInfo();
  if (blocks.empty()) return;
  fmt::print(out, "Found {}:\n", CountOf(blocks.size(), "block"));
  for (std::size_t i = 0; i < blocks.size() && i < 3; i++) fmt::print(out, "  {}\n", blocks[i]);
  if (blocks.size() > 3)
    fmt::print(out, "  ... and {} more {}\n", blocks.size() - 3, blocks.size() == 4 ? "block" : "blocks");
}

void printBanner(const Tarvo& m, const CommandLine& o, std::string_view model, std::FILE* out) {
  fmt::print(out, "Tarvo Started - {} mode\n", model);
  fmt::print(out,
             "Controls:\n"
             "  F1: Reset | F2: Pause | F3: Diagnostics | PgUp/PgDn: Scale\n"
             "  F9: Quick Save | F10: Quick Load | F11: Full screen (Shift+F11: Save Snapshot) | F12: Snapshot info "
             "(Shift+F12: diagnostics) | Alt+I: Tape info\n"
             "  Alt+F: Toggle FPS | Alt+B: Toggle Border | Alt+M: Machines\n"
             "  Alt+1..9: focus that machine (with -multi)\n");
  if (m.tape)
    fmt::print(out,
               "\nTape Controls:\n  Alt+P: Play/Stop | Alt+R: Rewind | Alt+T: Toggle mode | Alt+I: Info (window)\n");
  if (m.memory.isPlus3() && !m.memory.isNext() && m.io.hasFDC && m.io.fdc)
    fmt::print(out,
               "\nDisk Operations:\n  F4: Save disk | F5: Insert blank | F6: Eject | F7: How to load | F8: Save as\n");
  fmt::print(out, "\nSnapshot format: {} (use -format flag to change)\n", o.format);
  fmt::print(out, "Audio backend: {} (use -audiobackend flag to change)\n", o.audiobackend);
  fmt::print(out,
             "\nUsage examples:\n"
             "  ./tarvo -model=48k\n"
             "  ./tarvo -model=128k\n"
             "  ./tarvo -model=plus3 -disk=game.dsk\n"
             "  ./tarvo -snapshot=saved.sna -format=sna\n"
             "  ./tarvo -snapshot=game.z80 -format=auto\n"
             "  ./tarvo -tape=game.tap -tapemode=fast\n"
             "  ./tarvo -noaudio  (disable audio)\n");
}

// The -disk file into a +3's drive; one that goes in brings back the
// controller that -nofdc took away.
void insertStartDisk(Tarvo& m, const CommandLine& o, startRefusals& said) {
  if (auto ok = LoadDisk(m.io, o.disk); !ok)
    said.refuse(fmt::format("Warning: Failed to load disk {}: {}", o.disk, ok.error()), o.disk, "disk",
                ok.error().Message());
  else
    fmt::print(said.out, "Loaded disk image: {}\n", o.disk);
}

// The model's own special cases, run only when its ROMs loaded: the floppy
// controller and the -disk file. -nofdc takes away the controller that the
// +3's model load attached; a -disk file on a +3 brings it back. Gives
// whether a drive took the -disk file.
bool modelSpecials(Tarvo& m, std::string_view model, const CommandLine& o, startRefusals& said) {
  std::FILE* out = said.out;
  if (model == "next") {
    fmt::print(out, "Z80N CPU + Next extended MMU enabled\n");
    if (o.nofdc) return false;
    m.io.EnableFDC();
    if (!o.disk.empty()) {
      if (auto ok = LoadDisk(m.io, o.disk); !ok)
        said.refuse(fmt::format("Error loading disk {}: {}", o.disk, ok.error()), o.disk, "disk", ok.error().Message());
      else
        fmt::print(out, "Loaded disk: {}\n", o.disk);
      return true;
    }
    if (FDC765* f = fdcOf(m.io)) {
      f->CreateBlankDisk();
      fmt::print(out, "No -disk given: created a blank formatted disk so +3DOS's drive detection doesn't hang\n");
    }
    return false;
  }
  if (model == "plus3") {
    if (o.nofdc) {
      m.io.hasFDC = false;
      fmt::print(out, "FDC emulation disabled\n");
    } else {
      if (o.debugfdc) {
        m.io.SetFDCDebug(true);
        fmt::print(out, "FDC debug output enabled\n");
      }
      m.io.EnableFDC();
      fmt::print(out, "FDC emulation enabled for +3\n");
    }
  } else if (model == "spanishplus3") {
    if (o.nofdc)
      m.io.hasFDC = false;
    else
      m.io.EnableFDC();
  } else {
    return false;
  }
  if (o.disk.empty()) return false;
  insertStartDisk(m, o, said);
  return true;
}

// Puts a binary's bytes in; gives the line that says so, or why they did
// not go in.
Result<std::string> putBinary(Tarvo& m, const std::string& path, std::span<const u8> data, int page, int address,
                              int start) {
  if (page >= 0) {
    auto msg = m.PutBINAt(data, page, address, start);
    if (!msg) return Fail(msg.error());
    return fmt::format("Loaded binary: {}: {}", path, *msg);
  }
  if (auto ok = PutBIN(m, path, data, address, start); !ok) return Fail(ok.error());
  if (start < 0) return fmt::format("Loaded binary: {} at 0x{:04X} (PC unchanged)", path, address);
  return fmt::format("Loaded binary: {} at 0x{:04X}, PC=0x{:04X}", path, address, start);
}

// The console's line for a binary that did not go in.
std::string binaryRefusedLine(const std::string& path, const Error& why) {
  return fmt::format("Error loading binary {}: {}", path, why);
}

// -bin. Code that starts at once goes in now. A load that leaves the program
// counter alone on a machine about to start from its ROM, whose start-up
// clears the memory, is read and checked now, said to be waiting, and goes in
// once the start-up has been seen; its "Loaded binary" line comes then, when
// the bytes are in place (or its error, should the memory as the start-up
// left it refuse them, with the machine's notice: the start-up notes have
// been shown by then).
void loadBinary(Tarvo& m, const CommandLine& o, std::string_view model, startRefusals& said) {
  constexpr std::string_view kind = "memory image";
  std::FILE* out = said.out;
  auto target = ParseLoadTarget(o.binaddr, o.binpage);
  if (!target) {
    const std::string why =
        fmt::format("-binaddr {} or -binpage {}: {}", Quote(o.binaddr), Quote(o.binpage), target.error());
    said.refuse("Invalid " + why, o.bin, kind, "invalid " + why);
    return;
  }
  const auto [page, address] = *target;
  int start = page < 0 ? address : -1;
  if (!o.binstart.empty()) {
    if (auto s = ParseAddrSigned(o.binstart))
      start = *s;
    else
      fmt::print(out, "Invalid -binstart {}: {}\n", Quote(o.binstart), s.error()), start = address;
  }
  auto data = ReadBIN(o.bin);
  if (!data) {
    said.refuse(binaryRefusedLine(o.bin, data.error()), o.bin, kind, data.error().Message());
    return;
  }
  if (start >= 0 || !startsFromROM(m)) {
    if (auto put = putBinary(m, o.bin, *data, page, address, start); !put)
      said.refuse(binaryRefusedLine(o.bin, put.error()), o.bin, kind, put.error().Message());
    else
      fmt::print(out, "{}\n", *put);
    return;
  }
  const Result<void> fits =
      page >= 0 ? m.CheckBINAt(data->size(), page, address, start) : CheckBIN(m, o.bin, data->size(), address);
  if (!fits) {
    said.refuse(binaryRefusedLine(o.bin, fits.error()), o.bin, kind, fits.error().Message());
    return;
  }
  fmt::print(out, "Binary {} will be loaded once the machine has started up from its ROM\n", o.bin);
  WhenStarted(m, model, false, [path = o.bin, bytes = std::move(*data), page, address](Tarvo& zx) {
    auto put = putBinary(zx, path, bytes, page, address, -1);
    if (put) {
      logOut().Write(*put + "\n");
      return;
    }
    logOut().Write(binaryRefusedLine(path, put.error()) + "\n");
    zx.notice(refusedSentence(path, kind, put.error().Message()));
  });
}

}  // namespace

std::string_view modelLoadedLine(std::string_view model) {
  const ModelInfo* info = findModel(model);
  return info ? info->loadedLine : std::string_view{};
}

StartROMs loadStartROMs(Tarvo& m, std::string_view model, std::string_view folder, std::FILE* out,
                        std::string* fallback, std::vector<std::string>* notes) {
  // ROM files that could not be used are the user's to see to.
  const auto sayUnused = [&m, notes](const std::string& text) {
    if (notes)
      notes->push_back(text);
    else if (m.OnNotice)
      m.OnNotice(text);
  };
  const ModelLoad own = loadModelROMs(m, model, folder);
  if (own.loaded && own.standIn.empty()) {
    fmt::print(out, "{}\n", modelLoadedLine(model));
    return StartROMs::own;
  }
  if (own.loaded) {
    // A model running another's ROMs says so on the console and, in the
    // window, where the user looks.
    const std::string said = fmt::format("The {} {}", own.label, standInText(own));
    fmt::print(out, "{}\n", said);
    if (m.OnNotice) m.OnNotice(said);
    return StartROMs::own;
  }
  if (!own.known)
    fmt::print(out, "Unknown model: {}\nValid models: {}\n", model, modelKeyList(", ", ", "));
  else
    fmt::print(out, "The ROMs of the {} could not be loaded ({})\n", own.label, own.why);
  // Files of the folder that cannot be used give way to the model's built-in
  // set, as a missing file does.
  if (own.known) {
    if (const ModelLoad builtIn = loadBuiltInModelROMs(m, model); builtIn.loaded) {
      const std::string said =
          builtIn.standIn.empty()
              ? fmt::format("The ROMs of the {} could not be loaded ({}): its built-in ROMs run", own.label, own.why)
              : fmt::format("The {} {}", own.label, standInText(builtIn));
      if (builtIn.standIn.empty())
        fmt::print(out, "{} (built-in)\n", modelLoadedLine(model));
      else
        fmt::print(out, "{}\n", said);
      sayUnused(said);
      return StartROMs::own;
    }
  }
  for (const ModelFallback& f : kModelFallbacks) {
    const ModelLoad by = loadModelROMs(m, f.key, folder);
    if (!by.loaded) continue;
    fmt::print(out, "{}\n", f.line);
    if (own.known)
      sayUnused(fmt::format("The ROMs of the {} could not be loaded ({}): the {} runs in its place", own.label, own.why,
                            by.label));
    if (fallback) *fallback = std::string(f.key);
    return StartROMs::fallback;
  }
  fmt::print(out, "{}", noROMsText(folder, BuiltInROMPaths(), BuiltInROMFolder()));
  return StartROMs::none;
}

std::string noROMsText(std::string_view folder, const std::vector<std::string_view>& builtIn,
                       std::string_view builtFrom) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path where = fs::absolute(fs::path(folder), ec);
  if (ec) where = fs::path(folder);
  where = where.lexically_normal();
  if (!where.has_filename() && where.has_relative_path()) where = where.parent_path();  // "/x/rom/" is "/x/rom"
  const std::string shown = where.string();
  const bool isFolder = fs::is_directory(where, ec);
  std::string set;
  if (builtIn.empty()) {
    set = fmt::format("empty: the build found no ROM files in {}", builtFrom);
  } else {
    std::vector<std::string_view> names;
    for (std::string_view p : builtIn) names.push_back(p.starts_with("rom/") ? p.substr(4) : p);
    set = fmt::format("taken from {} by the build, it holds only {}", builtFrom, fmt::join(names, ", "));
  }
  return fmt::format(
      "Error: No ROM files found in ./rom/ or embedded in the binary\n"
      "Please ensure ROM files are present\n"
      "Looked in {} ({}) and in the ROM set built into the program ({})\n"
      "To give it ROMs, either:\n"
      "  - put 48.rom, or 128-0.rom and 128-1.rom (16384 bytes each), in {}\n"
      "  - or build it again with ROM files in ../shared/roms beside the sources, in /usr/share/spectrum-roms "
      "(Debian's spectrum-roms package), or in a folder named by cmake -DTARVO_ROM_DIR=<folder>\n",
      shown, isFolder ? "none usable there" : "no such folder", set, shown);
}

namespace {

// -sdcard with -divmmc-rom: the DivMMC with the card in slot 1. False after
// an error line.
bool attachDivMMCCard(Tarvo& m, const CommandLine& o, std::FILE* out) {
  auto rom = ReadFile(o.divmmcROM, kMaxROMFileBytes);
  if (!rom) {
    fmt::print(out, "Error reading -divmmc-rom {}: {}\n", o.divmmcROM, rom.error());
    return false;
  }
  auto card = openSDCardImage(o.sdcard, o.sdcardReadonly);
  if (!card) {
    fmt::print(out, "Error opening -sdcard {}: {}\n", o.sdcard, card.error());
    return false;
  }
  auto size = card->Size(o.sdcard);
  if (!size) {
    fmt::print(out, "Error stat'ing -sdcard {}: {}\n", o.sdcard, size.error());
    return false;
  }
  DivMMC& div = EnableDivMMC(m, std::move(card->image), *size, *rom);
  div.sd->wr.WriteProtected = card->writeProtected;
  if (o.divmmcDebug) {
    div.Debug = true;
    div.sd->Debug = true;
    if (NextDevices* nx = NextOf(m)) nx->divMMCDebug = true;
  }
  fmt::print(out, "DivMMC attached: rom={} sdcard={} ({} bytes, write-protected: {})\n", o.divmmcROM, o.sdcard, *size,
             card->writeProtected);
  if (card->writeProtected && !o.sdcardReadonly)
    fmt::print(out,
               "Warning: {} could not be opened for writing, so the card is write-protected and nothing can be saved "
               "to it\n",
               o.sdcard);
  return true;
}

}  // namespace

NextStartOptions nextStartOptions(const CommandLine& o) {
  return {o.nextClassic, o.bootrom, o.divmmcROM, o.sdcard, o.snapshot, o.bin, o.tape, o.scr};
}

bool nextChainWillBoot(Tarvo& m, std::string_view model, const CommandLine& o) {
  return m.memory.isNext() && wantNextBootChain(model, nextStartOptions(o)) && locateNextFiles(o.nextFiles).found;
}

bool attachNextAtStart(Tarvo& m, const CommandLine& o, std::FILE* out, const nextcard::Files* given) {
  const NextFilesFound found = given ? NextFilesFound{.files = *given, .found = true} : locateNextFiles(o.nextFiles);
  if (!found.found) {
    fmt::print(out, "{}\n", nextSetupHint("tarvo-headless", found.why));
    return true;
  }
  auto wp = attachNextBootChain(m, found.files, o.sdcardReadonly, o.divmmcDebug);
  if (!wp) {
    fmt::print(out, "Error: the Next boot files in {} could not be used: {}\n", found.files.Dir, wp.error());
    return false;
  }
  fmt::print(out, "{}\n", describeNextChain(found.files, *wp));
  auto second = insertOwnOrGivenCard(m, o.sdcard2, o.sdcardReadonly);
  if (!second) {
    fmt::print(out, "Error: the second SD card could not be used: {}\n", second.error());
    return false;
  }
  if (!second->empty()) fmt::print(out, "{}\n", *second);
  return true;
}

MediaOutcome loadROMsAndMedia(Tarvo& m, const CommandLine& o, std::string_view model, std::string_view folder,
                              std::FILE* out, std::FILE* err, const std::function<bool()>& tapeAutoload,
                              const std::function<bool()>& startNext,
                              const std::function<void(const std::string&)>& noteTape) {
  const auto failNow = [] { return MediaOutcome{true, 1, false}; };
  if (o.snapshot.empty()) m.cpu.Reset();
  std::string fallback;
  // Files given at start that could not be used, for the start-up notes.
  startRefusals said{out, {}};
  const StartROMs roms = loadStartROMs(m, model, folder, out, &fallback, &said.notes);
  if (roms == StartROMs::none) return {true, 1, true};
  const bool diskTaken = roms == StartROMs::own && modelSpecials(m, model, o, said);
  // A -disk file no drive took is refused as one opened from the menu is.
  if (!o.disk.empty() && !diskTaken) said.refuse(kNoDriveLine, std::string(kNoDriveSentence));

  const romSink sink{[out](std::string_view s) { fmt::print(out, "{}\n", s); },
                     [err](std::string_view s) { fmt::print(err, "Warning: {}\n", s); }};
  if (auto ok =
          applyROMSwitches(m, nextChainWillBoot(m, model, o), sink, o.rom, {o.rom0, o.rom1, o.rom2, o.rom3}, o.romBin);
      !ok) {
    fmt::print(err, "Error: {}\n", ok.error());
    return failNow();
  }
  if (o.customROMsMenu) {
    std::fflush(out);
    runGraphicalCustomROMMenu(m, o.customROMsDir, out);
  }

  if (!o.snapshot.empty()) {
    std::string format = o.format;
    if (format == "auto") {
      format = snapshot::DetectSnapshotFormat(o.snapshot);
      if (format.empty()) {
        fmt::print(out, "Cannot detect format for {}, trying TVS\n", o.snapshot);
        format = "tvs";
      }
    }
    const Program* program = o.snapshot == kThisProgram ? runningProgram() : nullptr;
    if (auto ok = LoadSnapshotFormat(m, o.snapshot, format,
                                     program ? std::span<const u8>(program->Snapshot) : std::span<const u8>());
        !ok) {
      const Error why = withStartModel(ok.error(), o.snapshot, format);
      said.refuse(fmt::format("Error loading snapshot {}: {}", o.snapshot, why), o.snapshot, "snapshot", why.Message());
      m.cpu.Reset();
    } else {
      std::string upper = format;
      std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return char(std::toupper(c)); });
      fmt::print(out, "Loaded {} snapshot: {}\n", upper, o.snapshot);
    }
  } else {
    m.cpu.Reset();
  }
  m.snapshotFormat = o.format;

  if (!o.tape.empty()) loadStartTape(m, o, tapeAutoload, noteTape, said);

  if (!o.bootrom.empty()) {
    auto rom = ReadFile(o.bootrom, kMaxROMFileBytes);
    if (!rom) {
      fmt::print(out, "Error reading -bootrom {}: {}\n", o.bootrom, rom.error());
      return failNow();
    }
    m.memory.SetBootROM(*rom);
    fmt::print(out, "Boot ROM attached: {} ({}, overlay enabled -- disabled by the first NextREG 0x03 write)\n",
               o.bootrom, CountOf(rom->size(), "byte"));
  }
  if (o.sdcard.empty() != o.divmmcROM.empty()) {
    fmt::print(out, "Error: -sdcard and -divmmc-rom must both be given together\n");
    return failNow();
  }
  if (!o.sdcard.empty() && !attachDivMMCCard(m, o, out)) return failNow();

  if (wantNextBootChain(model, nextStartOptions(o)) && m.memory.isNext()) {
    if (startNext ? !startNext() : !attachNextAtStart(m, o, out)) return failNow();
  }

  // The model that runs (a known model whose ROMs did not load runs as the
  // fallback) is watched starting up from here on.
  const std::string_view runs = fallback.empty() || !findModel(model) ? model : std::string_view(fallback);
  (void)WatchBootAnew(m, runs);

  if (!o.bin.empty()) loadBinary(m, o, runs, said);
  if (!o.scr.empty()) {
    // Read and checked now; shown once the machine has started up, so that
    // its start-up neither clears it nor draws in its mode.
    auto f = ReadSCR(o.scr);
    Result<void> ok = f ? CanShowSCR(m, *f) : Result<void>(Fail(f.error()));
    if (!ok) {
      said.refuse(fmt::format("Error loading screen {}: {}", o.scr, ok.error()), o.scr, "screen", ok.error().Message());
    } else {
      ShowSCRWhenStarted(m, std::move(*f), runs, o.scr);
      fmt::print(out, "Loaded screen: {}\n", o.scr);
    }
  }

  // The banner names the model that runs.
  printBanner(m, o, runs, out);

  MediaOutcome done;
  done.fallback = fallback;
  done.notes = std::move(said.notes);
  if (!o.script.empty()) {
    auto script = ParseScriptFile(o.script);
    if (!script) {
      fmt::print(out, "Error parsing script: {}\n", script.error());
      return {true, 1, true};
    }
    const std::size_t n = script->Actions.size();
    done.script = NewScheduler(std::move(*script), ".", "tarvo", std::string(model));
    fmt::print(out, "Loaded script: {} ({})\n", o.script, CountOf(n, "action"));
  }
  std::fflush(out);
  return done;
}

}  // namespace tarvo
