// The DIAGNOSTICS report: a one-page description of a running machine (its
// frame, registers and flags, memory layout and paging, on a Next its
// registers and devices, the top of the stack, the tape, the floppy drive,
// the SD card slots) and a few checks that say "ok" or "CHECK: " and the
// problem. It only reads the machine.
//
//   bar.showInfo("DIAGNOSTICS", diagnosticsText(m, "48k", "snapshots"));
//
// Runs on the window thread, holding the machine's lock.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/bar/info_reports.hpp"
#include "app/machine/machine.hpp"
#include "base/types.hpp"
#include "z80/cpu.hpp"

namespace tarvo {

// The report for the machine; modelKey is the model ticked in the Machine
// menu (empty: "unknown"), snapshotsDir the snapshots folder, bootCard the
// boot chain's card in slot 1.
[[nodiscard]] std::string diagnosticsText(Tarvo& m, std::string_view modelKey, const std::string& snapshotsDir,
                                          const CardSlot& bootCard = {});

// infoLine(label, "ok") when ok, else with "CHECK: " and the problem.
[[nodiscard]] std::string diagCheck(std::string_view label, bool ok, std::string_view problem);
// The region of an address: ROM, screen, attributes, printer buffer, system
// variables or RAM.
[[nodiscard]] std::string_view diagWhere(u16 address);
// "TVS (the -format option is auto)" for an empty or "auto" format, else the
// format in capitals and " (the -format option)".
[[nodiscard]] std::string snapshotFormatWord(const Tarvo& m);
[[nodiscard]] std::string_view yesNo(bool flag);
// The four register lines of the CPU section.
[[nodiscard]] std::vector<std::string> diagRegs(const z80::Z80& cpu);
// The three Next sections, each with a blank line before and after; nothing
// on another machine.
[[nodiscard]] std::vector<std::string> nextDiagnosticsLines(Tarvo& m);
// What the Next's ROM area 0x0000-0x3FFF holds now, in words; none on any
// other model.
[[nodiscard]] std::optional<std::string> nextROMWhat(Tarvo& m);

// Words of the Next's registers.
[[nodiscard]] std::string nextCPUSpeedWord(u8 speed);
[[nodiscard]] std::string nextTimingWord(u8 reg03);
[[nodiscard]] std::string nextLayerOrderWord(u8 reg15);
[[nodiscard]] std::string nextTimexWord(u8 mode);

}  // namespace tarvo
