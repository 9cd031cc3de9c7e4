/*
 * Builds the text of the tape, floppy disk, SD card and snapshot reports from the machine and from
 * files as they are at the moment of the call. Each report gathers its rows in a vector, with
 * infoLine aligning label and value, and joinLines turns them into one string at the end. When
 * there is no tape, drive, disk or card slot to describe, a fixed text is returned early instead.
 * Nothing is kept between calls, so a report shown for long can fall behind the machine.
 */
#include "app/bar/info_reports.hpp"

#include <chrono>
#include <filesystem>
#include <system_error>

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include "app/card/divmmc.hpp"
#include "app/disk/fdc.hpp"
#include "base/text.hpp"
#include "kovui/text.hpp"
#include "pkg/nextcard/nextcard.hpp"

namespace tarvo {

namespace {

constexpr std::string_view kNoTape =
    "## Tape\n\nNo tape is loaded.\n\nDrop a .tap or .tzx file on the window, or start with -tape.";
constexpr std::string_view kNoDrive =
    "## Floppy disk\n\nThis model has no floppy drive.\n\nThe +3 and the Spanish +3 have one.";
constexpr std::string_view kEmptyDrive =
    "## Floppy disk\n\nDrive A: is empty.\n\nLoad Disk... or Insert Blank Disk puts a disk in it.";
constexpr std::string_view kNoSlots =
    "## SD cards\n\nThis machine has no card slots.\n\nA ZX Spectrum Next booting NextZXOS has two.";

// Puts line feeds between the lines only, so the text has none at its end; an empty list gives an
// empty string.
std::string joinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); i++) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

// Rounds up, so a small file does not read as 0 KB: 1 byte gives 1, 1024 give 1 and 1025 give 2.
// Only 0 bytes give 0.
i64 kilobytes(i64 bytes) { return (bytes + 1023) / 1024; }

// The size of the file at path; nothing when it cannot be examined.
std::optional<i64> fileSize(const std::string& path) {
  // The error_code overload reports failure without throwing; the caller then just leaves the size
  // row out.
  std::error_code ec;
  const auto n = std::filesystem::file_size(path, ec);
  if (ec) return std::nullopt;
  return static_cast<i64>(n);
}

// The reason of a failed open without the path it names.
std::string openReason(const Error& err, const std::string& path) {
  // The File row above already shows the path, so the prefix would repeat it. A message of another
  // form is passed on whole.
  std::string text = err.Message();
  const std::string prefix = "open " + path + ": ";
  if (text.starts_with(prefix)) text.erase(0, prefix.size());
  return text;
}

}  // namespace

// Values start after 18 columns: two of indent and 16 of label. A label of 16 or more would leave
// no gap, so it gets a single space instead, as "Load Timestamped" with exactly 16 does. An empty
// label makes a continuation row under the value above.
std::string infoLine(std::string_view label, std::string_view value) {
  if (label.size() >= 16) return fmt::format("  {} {}", label, value);
  return fmt::format("  {:<16}{}", label, value);
}

std::string_view tapeModeWord(TapeMode mode) {
  switch (mode) {
    case kTapeFast: return "fast";
    case kTapeAccurate: return "accurate";
    case kTapeTurbo: return "turbo";
    default: return "";
  }
}

// Changes only the bytes a to z, whatever the locale, so other bytes, such as those of UTF-8 text,
// stay as they are.
std::string upperASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return out;
}

// Keeps the end of a long path, where the file name is, and counts bytes. The result is at most 50
// long: a path of 60 loses its first 13 and becomes three dots and the last 47.
std::string infoPath(std::string_view path) {
  if (path.size() <= 50) return std::string(path);
  return "..." + std::string(path.substr(path.size() - 47));
}

// ---- tape ----

std::string tapeInfoText(const std::optional<TapeSummary>& tape, std::string_view firstProgram) {
  if (!tape) return std::string(kNoTape);
  const TapeSummary& t = *tape;
  std::vector<std::string> lines{"## Tape", ""};
  lines.push_back(infoLine("File", infoPath(t.file)));
  lines.push_back(infoLine("Mode", tapeModeWord(t.mode)));
  lines.push_back(
      infoLine("State", fmt::format("{}, at block {} of {}", t.playing ? "playing" : "stopped", t.block, t.blocks)));
  if (!firstProgram.empty()) lines.push_back(infoLine("First program", firstProgram));
  lines.push_back(infoLine("Size", fmt::format("{} in {}", CountOf(t.bytes, "byte"), CountOf(t.blocks, "block"))));
  lines.insert(lines.end(), {"", "## Blocks", ""});
  // Lines that already have the two-space indent are kept, and others receive it, so the block
  // list lines up with the rows above.
  for (const std::string& l : t.lines) lines.push_back(l.starts_with("  ") ? l : "  " + l);
  return joinLines(lines);
}

// Checks for a tape before asking the machine for its first program, which is needed only when
// there is a report to put it in.
std::string tapeInfoText(Tarvo& m) {
  const auto tape = tapeSummaryOf(m);
  if (!tape) return std::string(kNoTape);
  return tapeInfoText(tape, m.FirstProgram());
}

// ---- floppy disk ----

std::string diskInfoText(Tarvo& m) {
  // fdcOf is asked only when the machine has a controller. A missing drive and an empty drive then
  // get different texts.
  FDC765* fdc = m.io.hasFDC ? fdcOf(m.io) : nullptr;
  if (!fdc) return std::string(kNoDrive);
  if (!fdc->diskPresent()) return std::string(kEmptyDrive);
  const std::string file = fdc->diskFilename();
  std::vector<std::string> lines{"## Floppy disk, drive A:", ""};
  lines.push_back(infoLine("File", file.empty() ? "none: a blank disk, not saved yet" : infoPath(file)));
  // A disk can be present without a disk object; the format is then the fixed standard one rather
  // than read from the object.
  if (fdc->disk)
    lines.push_back(infoLine("Format", fmt::format("{}, {}", CountOf(fdc->disk->NumTracks, "track"),
                                                   fdc->disk->NumSides == 2 ? "two sides" : "one side")));
  else
    lines.push_back(infoLine("Format", "40 tracks, one side (the +3's standard format)"));
  lines.push_back(infoLine("Changes", fdc->diskModified() ? "unsaved: in memory, not in the file yet"
                                                          : "none since it was loaded or saved"));
  // A blank disk that was never saved has no file, so neither its size nor a change behind the
  // machine's back can be checked. That change is separate from the Changes row, which is about
  // edits held in memory.
  if (!file.empty()) {
    if (const auto size = fileSize(file))
      lines.push_back(infoLine("File size", fmt::format("{} KB", kilobytes(*size))));
    if (fdc->diskFileChanged()) lines.push_back(infoLine("On disk", "the file has changed since it was loaded"));
  }
  if (std::string first = m.FirstProgram(); !first.empty()) lines.push_back(infoLine("First program", first));
  lines.insert(lines.end(), {"", "The disk is held in memory while the machine uses it;",
                             "Save Disk writes it to the file, and Manage Disks... has the rest."});
  return joinLines(lines);
}

// ---- SD cards ----

CardSlot secondCardOf(Tarvo& m) {
  // Without a DivMMC the default slot has an empty path, which cardInfoText shows as Empty.
  const DivMMC* div = DivMMCOf(m);
  if (!div) return {};
  return {SecondCardPath(m), div->card2.protected_};
}

// Looks deeper step by step: open the file, read the volume, count its files, check that it boots.
// A step that fails adds its reason and ends the section, keeping the rows found so far, so a
// later step can rely on the earlier ones.
std::vector<std::string> cardSlotText(int slot, const std::string& path, bool writeProtected) {
  std::vector<std::string> lines{fmt::format("## Slot {}", slot), "", infoLine("File", infoPath(path))};
  auto img = nextcard::OpenImage(path);  // closed when img goes out of scope
  if (!img) {
    lines.push_back(infoLine("State", "the file cannot be read: " + openReason(img.error(), path)));
    return lines;
  }
  // Whole megabytes, rounded down, unlike the kilobyte figures.
  lines.push_back(infoLine("Size", fmt::format("{} MB", (*img)->Size() / 1048576)));
  lines.push_back(infoLine("Writing", writeProtected ? "write-protected" : "can be written to"));
  auto vol = nextcard::Open(**img);
  if (!vol) {
    lines.push_back(infoLine("Contents", "not a FAT32 card Tarvo can read: " + vol.error().Message()));
    return lines;
  }
  i64 files = 0, bytes = 0;
  // Folders are not counted. Sizes are summed in bytes and rounded once, so two files of 100 bytes
  // make 1 KB, not 2.
  vol->Root.Walk([&](const std::string&, const nextcard::Node& n) {
    if (n.IsDir()) return;
    files++;
    bytes += n.Size;
  });
  lines.push_back(infoLine("Contents", fmt::format("{}, {} KB", CountOf(files, "file"), kilobytes(bytes))));
  const auto boots = nextcard::VerifyCard(**img);
  const std::string verdict = boots ? "yes" : "no: " + boots.error().Message();
  // A long reason is wrapped at 50 columns; only the first piece carries the label, and the others
  // align beneath it.
  const auto pieces = kovui::WrapText(verdict, 50, "");
  for (std::size_t i = 0; i < pieces.size(); i++) lines.push_back(infoLine(i == 0 ? "Boots a Next" : "", pieces[i]));
  return lines;
}

// The first slot comes from the caller and the second from the machine itself. Both divMMC and
// next must be set, or the machine counts as having no slots.
std::string cardInfoText(Tarvo& m, const CardSlot& bootCard) {
  if (!m.io.divMMC || !m.next) return std::string(kNoSlots);
  const CardSlot& one = bootCard;
  const CardSlot two = secondCardOf(m);
  std::vector<std::string> lines = cardSlotText(1, one.path, one.writeProtected);
  lines.push_back("");
  if (!two.path.empty()) {
    for (std::string& l : cardSlotText(2, two.path, two.writeProtected)) lines.push_back(std::move(l));
  } else {
    lines.insert(lines.end(), {"## Slot 2", "", "  Empty."});
  }
  lines.insert(lines.end(), {"", "What a card holds is read from its file as it is now: a machine",
                             "that is writing to it may be a moment ahead of what is shown."});
  return joinLines(lines);
}

// ---- snapshots ----

SnapshotFileRow snapshotFileLine(std::string_view label, const std::string& path, const snapshot::TimeZone& zone) {
  // A file that stat cannot examine still yields a printable row, with exists false so that the
  // caller can choose to skip it.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {infoLine(label, "none yet"), false};
  using namespace std::chrono;
  const snapshot::Instant when{seconds(st.st_mtim.tv_sec) + nanoseconds(st.st_mtim.tv_nsec)};
  // The file's time is turned into the date and time of the given zone and printed to the minute:
  // a time of day of 47,100 seconds reads 13:05.
  const snapshot::CivilTime c = snapshot::civil({when, &zone});
  const auto hm = hh_mm_ss<seconds>(c.timeOfDay);
  const std::string time = fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", int(c.date.year()), unsigned(c.date.month()),
                                       unsigned(c.date.day()), hm.hours().count(), hm.minutes().count());
  return {infoLine(label, fmt::format("{}, {} KB, {}", infoPath(path), kilobytes(st.st_size), time)), true};
}

std::string snapshotPath(std::string_view dir, std::string_view name) {
  return std::string(dir) + "/" + std::string(name);
}

// Keeps the order of the listing, which matters because snapshotInfoText takes the first entry as
// the newest.
std::vector<snapshotFile> timestampedSnapshots(const std::vector<snapshotFile>& listing) {
  std::vector<snapshotFile> out;
  for (const snapshotFile& f : listing)
    if (f.Timestamped) out.push_back(f);
  return out;
}

std::string snapshotInfoText(const Tarvo& m, const std::string& dir, const snapshot::TimeZone& zone) {
  // An unset format and "auto" both mean tvs here; the result also names the file in the quick
  // save hint below.
  const std::string f = m.snapshotFormat.empty() || m.snapshotFormat == "auto" ? "tvs" : m.snapshotFormat;
  std::vector<std::string> lines{"## Here", ""};
  lines.push_back(infoLine("Folder", dir + "/ (Manage Snapshots lists what is in it)"));
  lines.push_back(infoLine("Saves in", upperASCII(f) + ", unless Save As says another"));
  bool anyQuick = false;
  // Every saved format has its own quick save file, so several rows can appear. Formats without a
  // file are skipped, and one hint stands in when none has any.
  for (std::string_view ext : snapshot::kSavedFormats) {
    SnapshotFileRow r =
        snapshotFileLine(fmt::format("Quick save .{}", ext), snapshotPath(dir, snapshot::quickSaveName(ext)), zone);
    if (!r.exists) continue;
    anyQuick = true;
    lines.push_back(std::move(r.row));
  }
  if (!anyQuick)
    lines.push_back(
        infoLine("Quick save", "none yet: Quick Save writes " + snapshotPath(dir, snapshot::quickSaveName(f))));
  const auto stamped = timestampedSnapshots(listSnapshots(dir, zone));
  if (stamped.empty()) {
    lines.push_back(infoLine("Timestamped", "none yet"));
  } else {
    lines.push_back(infoLine("Timestamped", fmt::format("{} saved; the newest", stamped.size())));
    // The empty label puts the newest file's details under the count. This row is shown even if
    // the file vanished after the listing; it then reads "none yet".
    lines.push_back(snapshotFileLine("", stamped.front().Path, zone).row);
  }
  lines.insert(lines.end(), {
                                "",
                                "## Loading",
                                "",
                                infoLine("From a file", "drop a .tvs, .sna, .z80 or .szx file on the window,"),
                                infoLine("", "or start with -snapshot (a .rzx plays the same way)"),
                                infoLine("Quick Load", "reads the quick save back, in any of the formats"),
                                infoLine("The machine", "one of its kind (48K, 128K or +3) is made for it,"),
                                infoLine("", "and is the one that starts when none is running"),
                                "",
                                "## Saving",
                                "",
                                infoLine("Quick Save", "writes " + dir + "/quicksave.<format>"),
                                infoLine("Timestamped", "writes " + dir + "/snapshot_<date>_<time>.<format>"),
                                infoLine("Save As", "the format (.tvs, .sna or .z80), then the name"),
                                infoLine("Load Timestamped", "the newest ten, and More... for the rest"),
                                "",
                                "Run Diagnostics reports on the running machine.",
                            });
  return joinLines(lines);
}

}  // namespace tarvo
