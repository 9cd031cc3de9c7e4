// The information reports: short texts about one machine's media and files,
// shown in the bar's text window (appMenuBar::showInfo) and echoed on
// standard output. TAPE INFO, DISK INFO, CARD INFO and SNAPSHOT INFO are
// built anew from the machine and from what lies on disk at each call.
//
//   bar.showInfo("TAPE INFO", tapeInfoText(m));
//
// A report is lines joined with "\n": "## " starts a section heading, a
// blank line separates sections, rows come from infoLine. None of them fails:
// a file that cannot be read becomes a row saying so, or no row.
//
// Everything runs on the window thread, holding the machine's lock.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/machine/machine.hpp"
#include "app/snapshot/library.hpp"
#include "app/tape/tape_summary.hpp"
#include "pkg/snapshot/names.hpp"

namespace tarvo {

// A row: two blanks, the label in a 16-character column (one blank after a
// longer label), then the value.
[[nodiscard]] std::string infoLine(std::string_view label, std::string_view value);
// A name of more than 50 bytes as "..." and its last 47 bytes; shorter ones
// unchanged.
[[nodiscard]] std::string infoPath(std::string_view path);

// "fast", "accurate" or "turbo"; empty for another mode.
[[nodiscard]] std::string_view tapeModeWord(TapeMode mode);
// ASCII letters in capitals (a format word: "tvs" -> "TVS").
[[nodiscard]] std::string upperASCII(std::string_view s);

// The tape report of a tape summary (none: no tape loaded) and the machine's
// first program (empty: none yet).
[[nodiscard]] std::string tapeInfoText(const std::optional<TapeSummary>& tape, std::string_view firstProgram);
[[nodiscard]] std::string tapeInfoText(Tarvo& m);

// The floppy report of the machine's drive.
[[nodiscard]] std::string diskInfoText(Tarvo& m);

// One card slot's section; the image is only read, and closed before the
// call returns.
[[nodiscard]] std::vector<std::string> cardSlotText(int slot, const std::string& path, bool writeProtected);
// A card slot: the image (empty: no card) and whether the machine may write
// to it.
struct CardSlot {
  std::string path;
  bool writeProtected = false;
};
// The card in slot 2, as the DivMMC holds it.
[[nodiscard]] CardSlot secondCardOf(Tarvo& m);
// The SD card report of the machine's two slots; bootCard is the boot
// chain's card in slot 1.
[[nodiscard]] std::string cardInfoText(Tarvo& m, const CardSlot& bootCard);

// One snapshot file as a row: "none yet" when the file cannot be examined,
// else its shortened path, size in KB and modification time in zone.
struct SnapshotFileRow {
  std::string row;
  bool exists = false;
};
[[nodiscard]] SnapshotFileRow snapshotFileLine(std::string_view label, const std::string& path,
                                               const snapshot::TimeZone& zone = snapshot::LocalZone());
// The snapshots folder dir joined with name by "/".
[[nodiscard]] std::string snapshotPath(std::string_view dir, std::string_view name);
// The entries of a listing that have timestamped names, in listing order.
[[nodiscard]] std::vector<snapshotFile> timestampedSnapshots(const std::vector<snapshotFile>& listing);
// The snapshot report for the snapshots folder dir; times shown in zone.
[[nodiscard]] std::string snapshotInfoText(const Tarvo& m, const std::string& dir,
                                           const snapshot::TimeZone& zone = snapshot::LocalZone());

}  // namespace tarvo
