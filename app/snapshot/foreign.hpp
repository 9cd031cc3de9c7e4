// Foreign snapshots (SNA, Z80, SZX): the machine copied into the neutral
// snapshot::MachineState and back, and the file operations that join that
// exchange to the codecs.
//
// HOWTO:
//   if (auto ok = SaveZ80(m, "game"); !ok) ...   // game.z80
//   if (auto ok = LoadSZX(m, "game.szx"); !ok) ...
//
// The loaders do not test the snapshot's class against the machine
// (LoadSnapshotFormat does that first). A decoding failure leaves the
// machine untouched; a load leaves the pause, running and model flags alone.
// Threading: the caller keeps the machine from running frames meanwhile.
#pragma once

#include <string>

#include "base/error.hpp"
#include "pkg/snapshot/machine_state.hpp"

namespace tarvo {

class Tarvo;

// The machine as a neutral state: its model (+3 paging, 128K paging, else
// 48K), registers, RAM banks with the screen shadow over the shown bank,
// paging latches and border.
[[nodiscard]] snapshot::MachineState toMachineState(Tarvo& m);
// Puts the state into the machine: ends any RZX playback, sets the
// registers (the processor is no longer halted; WZ and the cycle count stay),
// replaces the RAM banks and stores the paging latches and lock without
// paging. The state's model is not used.
void fromMachineState(Tarvo& m, const snapshot::MachineState& st);
// Applies the stored paging values with the lock lifted for the moment (on a
// +2A/+3 0x1FFD first, for its ROM choice and special paging, then 0x7FFD)
// and copies the shown bank into the screen shadow.
void resyncAfterLoad(Tarvo& m);

// ".sna" or ".z80" appended unless the path ends so (exact case); written
// through a temporary file renamed over the target. Encoder refusals are
// "encode .sna: %w" and "encode .z80: %w". Neither format has a TS2068, whose
// file would come back as a 48K's: a TS2068 is refused with "the .sna format
// has no TS2068: save it as .tvs" (".z80" likewise).
[[nodiscard]] Result<void> SaveSNA(Tarvo& m, const std::string& path);
[[nodiscard]] Result<void> SaveZ80(Tarvo& m, const std::string& path);

// Decoder refusals are "decode .sna: %w", "decode .z80: %w", "decode .szx: %w".
// An SNA file shorter than 49,180 bytes is a 48K file, any other a 128K file.
[[nodiscard]] Result<void> LoadSNA(Tarvo& m, const std::string& path);
[[nodiscard]] Result<void> LoadZ80(Tarvo& m, const std::string& path);
[[nodiscard]] Result<void> LoadSZX(Tarvo& m, const std::string& path);

// The longest foreign snapshot file read.
inline constexpr size_t kMaxForeignSnapshot = 16 * 1024 * 1024;

}  // namespace tarvo
