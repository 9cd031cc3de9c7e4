// The console's snapshot diagnostics: a plain-text report on one machine,
// headed "SNAPSHOT DIAGNOSTICS", written to the log's standard output. It
// checks that the snapshot's processor record comes out little-endian, then
// describes the processor, the paging, where PC is in the 48K ROM, the top of
// the stack, and the R register, which it tests by running up to ten
// instructions of the machine.
//
//   NewDebugSnapshot(m).RunFullDiagnostics();
//
// Also here: the 48K ROM's routine labels (romRoutineLabels) and the
// byte-order self-test that the window's diagnostics report shares.
//
// Runs on the window thread, from the key handler, before the machine's
// frame of the same turn; it takes no lock.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "app/machine/machine.hpp"
#include "base/types.hpp"

namespace tarvo {

// The 48K ROM's well-known entry points, address -> label.
[[nodiscard]] const std::map<u16, std::string_view>& romRoutineLabels();

struct ROMRoutine {
  u16 address = 0;
  std::string_view label;
  bool found = false;
};
// The label row with the greatest address at or below pc (whichever ROM is
// paged in).
[[nodiscard]] ROMRoutine nearestROMRoutine(u16 pc);

// The canonical hex-dump line ("%08x  xx xx ... |chars|\n") of up to 16
// bytes at offset.
[[nodiscard]] std::string hexDumpLine(std::span<const u8> bytes, u32 offset = 0);

// Whether a processor record with AF 0x1234, BC 0x5678 and PC 0xABCD encodes
// little-endian (34 12 78 56 ...) and decodes back to the same values.
[[nodiscard]] bool snapshotByteOrderOK();

class DebugSnapshot {
 public:
  explicit DebugSnapshot(Tarvo& m) : m(m) {}
  // The whole report, in order, between its heading and its end lines.
  void RunFullDiagnostics();
  // The sections.
  void TestEndianness();
  void AnalyzeCPUState();
  void AnalyzeMemoryState();
  void CheckROMLocation();
  void CheckStackContents();
  // Runs up to ten instructions while the machine's running flag is set.
  void AnalyzeRRegister();

 private:
  Tarvo& m;
};

[[nodiscard]] inline DebugSnapshot NewDebugSnapshot(Tarvo& m) { return DebugSnapshot(m); }

}  // namespace tarvo
