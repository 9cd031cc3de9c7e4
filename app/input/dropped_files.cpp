// Dropped files by their extension, the snapshot-loading entry and the
// sentences for an inserted tape.
#include <filesystem>

#include "app/input/files.hpp"
#include "app/input/openable.hpp"
#include "app/machine/tape_control.hpp"
#include "app/typing/typist.hpp"
#include "base/log_writers.hpp"
#include "base/text.hpp"

namespace tarvo {

namespace {

// The path must have at least 4 characters: with fewer, size() - 4 wraps around and substr throws.
// Both callers check the length first. "GAME.TAP" gives ".tap".
std::string lowerExt(std::string_view path) { return ToLower(path.substr(path.size() - 4)); }

// Changes ASCII letters alone, whatever the locale, so "z80" becomes "Z80".
std::string upper(std::string_view s) {
  std::string u(s);
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return u;
}

// Only four-character extensions, dot included, can match, because lowerExt cuts exactly that
// many.
bool endsWithExt(std::string_view path, std::initializer_list<std::string_view> exts) {
  if (path.size() < 4) return false;
  const std::string e = lowerExt(path);
  for (std::string_view x : exts)
    if (e == x) return true;
  return false;
}

bool isSnapshotExt(std::string_view path) { return endsWithExt(path, {".z80", ".sna", ".tvs", ".szx"}); }
bool isMultiSnapshotPath(std::string_view path) { return endsWithExt(path, {".tms"}); }

// Without a hook the answer is false, so the machine stays paused after a load.
bool playAfterLoad(const MachineFiles& f) { return f.snapshotPlayHook && f.snapshotPlayHook(); }

// The recent list hears of a tape only once it has loaded. The note comes last because building it
// can start the typist and unpause the machine.
std::string dropTape(Tarvo& m, MachineFiles& f, const std::string& path, const std::string& name) {
  Result<int> blocks = f.media.tapes.LoadTape(m, path);
  if (!blocks) {
    Fprintf(logOut(), "Error loading tape {}: {}\n", path, blocks.error());
    if (Is(blocks.error(), ErrEmptyTape)) return "The tape " + name + " is empty: it holds no blocks to load";
    return notLoadedSentence(name, "tape");
  }
  Fprintf(logOut(), "Loaded tape: {} ({})\n", path, CountOf(*blocks, "block"));
  if (f.recentTapeHook) f.recentTapeHook(m, path);
  const bool autoload = f.tapeAutoloadHook && f.tapeAutoloadHook();
  return TapeInsertedNote(m, name, *blocks, autoload);
}

// The format is the extension without its dot. An empty return means that the cards dialog has
// taken over, so the caller has nothing to show; a real failure gets its sentence from the
// snapshot loader's Refusal.
std::string dropSnapshot(Tarvo& m, MachineFiles& f, const std::string& path, const std::string& name,
                         const std::string& format) {
  if (auto ok = openSnapshot(m, f, path, format, false); !ok) {
    // The cards dialog asks for the snapshot's cards and finishes the open.
    if (f.media.snapshots.CardsAsked(ok.error())) return "";
    Fprintf(logOut(), "Error loading snapshot {}: {}\n", path, ok.error());
    return f.media.snapshots.Refusal(name, ok.error());
  }
  if (format == "tvs") {
    Fprintf(logOut(), "Loaded snapshot: {}\n", path);
    return "The snapshot " + name + " has been restored";
  }
  const std::string capitals = upper(format);
  Fprintf(logOut(), "Loaded {} snapshot: {}\n", capitals, path);
  return "The " + capitals + " snapshot " + name + " has been restored";
}

std::string dropDisk(Tarvo& m, const std::string& path, const std::string& name) {
  FloppyDisk* drive = floppyDiskOf(m.io);
  if (!drive) {
    Fprintf(logOut(), "{}\n", kNoDriveLine);
    return std::string(kNoDriveSentence);
  }
  // A disk written to since it was read is saved, or kept, before another
  // goes in.
  if (std::string refused = saveBeforeReplacingDisk(*drive); !refused.empty()) return refused;
  if (auto ok = drive->LoadDisk(path); !ok) {
    Fprintf(logOut(), "Error loading disk {}: {}\n", path, ok.error());
    return notLoadedSentence(name, "disk");
  }
  Fprintf(logOut(), "Loaded disk: {}\n", path);
  return "The disk " + name + " has been inserted into drive A";
}

// Unless the machine is busy, the loader's message is the whole answer, for success and failure
// alike. When it is busy, a true from NEXAskReset means that the user is being asked, so nothing
// is said here; with no hook, or a false from it, the busy message is shown.
std::string dropNEX(Tarvo& m, MachineFiles& f, const std::string& path) {
  NEXPrograms::Outcome r = f.media.nex.RunNEX(m, path, false);
  if (!r.busy) return r.message;
  if (f.NEXAskReset && f.NEXAskReset(path)) return "";
  Fprintf(logOut(), "NEX not run, the Next is busy: {}\n", path);
  return r.message;
}

std::string dropRecording(Tarvo& m, MachineFiles& f, const std::string& path, const std::string& name) {
  Result<i64> total = f.media.recordings.LoadRZX(m, path);
  if (!total) {
    Fprintf(logOut(), "Error loading recording {}: {}\n", path, total.error());
    return name + " could not be played: " + total.error().Message();
  }
  // Set after the error return, so a recording that fails to load leaves the pause state to the
  // loader.
  m.paused = !playAfterLoad(f);
  Fprintf(logOut(), "Loaded RZX recording: {}\n", path);
  // The length assumes 50 frames a second and drops the remainder: 1530 frames are given as about
  // 30 seconds.
  return fmt::format("The recording {} is ready: {}, about {}", name, CountOf(*total, "frame"),
                     CountOf(*total / 50, "second"));
}

std::string dropScreen(Tarvo& m, const std::string& path, const std::string& name) {
  if (auto ok = m.screen.LoadFromFile(path); !ok) {
    Fprintf(logOut(), "Error loading screen {}: {}\n", path, ok.error());
    return notLoadedSentence(name, "screen");
  }
  Fprintf(logOut(), "Loaded screen: {}\n", path);
  return "The screen " + name + " is now on display";
}

}  // namespace

std::string loadDroppedFile(Tarvo& m, MachineFiles& f, const std::string& path) {
  // Ignores paths too short to hold a name before the extension, and guarantees the length that
  // lowerExt needs further down.
  if (path.size() <= 4) return "";
  const std::string name = std::filesystem::path(path).filename().string();
  // With the machine stopped, snapshots and multisnapshots still go through; every other file is
  // refused, unknown kinds included, so those do not reach notOpenableSentence.
  if (m.stopped && !isSnapshotExt(path) && !isMultiSnapshotPath(path))
    return "No machine is running: " + name + " has nothing to be loaded into";
  const std::string ext = lowerExt(path);
  if (ext == ".tap" || ext == ".tzx") return dropTape(m, f, path, name);
  if (ext == ".tvs" || ext == ".z80" || ext == ".sna" || ext == ".szx")
    return dropSnapshot(m, f, path, name, ext.substr(1));
  if (ext == ".tms") {
    // Unlike a single snapshot, this kind has no loader to fall back on, so a missing hook ends in
    // a sentence.
    if (!f.OpenMultisnapshot) return name + " is a multisnapshot, which only the window loads";
    f.OpenMultisnapshot(path);
    return "";
  }
  if (ext == ".dsk") return dropDisk(m, path, name);
  if (ext == ".nex") return dropNEX(m, f, path);
  if (ext == ".rzx") return dropRecording(m, f, path, name);
  if (ext == ".scr") return dropScreen(m, path, name);
  return notOpenableSentence(name);
}

std::string notLoadedSentence(std::string_view name, std::string_view kind) {
  return fmt::format("{} could not be loaded as a {}", name, kind);
}

std::string notOpenableSentence(std::string_view name) {
  std::string kinds;
  for (std::size_t i = 0; i < kOpenableExts.size(); ++i) {
    // No separator before the first kind, " and " before the last, commas between: three kinds
    // read ".a, .b and .c".
    if (i > 0) kinds += i + 1 == kOpenableExts.size() ? " and " : ", ";
    kinds += ".";
    kinds += kOpenableExts[i];
  }
  return fmt::format("{} is not a file this program opens: it opens {} files", name, kinds);
}

Result<void> openSnapshot(Tarvo& m, MachineFiles& f, const std::string& path, const std::string& format,
                          bool keepPaused) {
  // With the hook set, the pause rules are the hook's business too: nothing here touches m.paused
  // before or after it.
  if (f.OpenSnapshot) return f.OpenSnapshot(path, format, keepPaused);
  return loadSnapshotHere(m, f, path, format, keepPaused);
}

Result<void> loadSnapshotHere(Tarvo& m, MachineFiles& f, const std::string& path, const std::string& format,
                              bool keepPaused) {
  // Holds the machine while its state is being replaced. The earlier pause state is not
  // remembered, so a failed load leaves the machine running even if it was paused before.
  m.paused = true;
  Result<void> ok = f.media.snapshots.LoadSnapshotFormat(m, path, format);
  if (!ok) {
    m.paused = false;
    return ok;
  }
  // With keepPaused the true set above simply stands, and the play hook is not asked.
  if (!keepPaused) m.paused = !playAfterLoad(f);
  return {};
}

std::string TapeInsertedNote(Tarvo& m, const std::string& name, int blocks, bool autoload) {
  const char* word = blocks == 1 ? "block" : "blocks";
  // AutoloadTape is tried only when autoload is wanted. If it declines, control falls through to
  // the manual hint and m.paused is left alone.
  if (autoload && AutoloadTape(m, m.tapeControl, kDefaultTypistRunAhead)) {
    m.paused = false;
    return fmt::format("The tape {} ({} {}) is loading by itself", name, blocks, word);
  }
  std::string s = fmt::format("The tape {} is loaded and rewound ({} {})", name, blocks, word);
  // On a Next the hint is empty, and the sentence then ends after the block count without a stray
  // colon.
  if (std::string hint = tapeLoadHint(m); !hint.empty()) s += ": " + hint;
  return s;
}

// The order matters: a custom ROM is tested before the model, since its commands may differ from
// the model's own. The TS2068 and the Investronica are named beside is128K so that they get the
// LOAD "" hint even where is128K is true for them.
std::string tapeLoadHint(const Tarvo& m) {
  if (m.memory.isNext()) return "";
  if (m.customROM) return "load it with that ROM's own command";
  if (!m.memory.is128K() || m.memory.isTS2068() || isInvestronica128(m)) return "type LOAD \"\" and press Play";
  return "choose Tape Loader, then press Play";
}

}  // namespace tarvo
