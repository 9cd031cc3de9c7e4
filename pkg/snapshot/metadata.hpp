// The JSON sidecar beside a saved snapshot: the machine in readable form and
// a checksum of every chunk's payload.
//
// Encode writes two-space indentation, no trailing newline, the keys in a
// fixed order and optional members left out where they are empty or zero.
// Parse reads what Encode writes and tolerates missing members; a member of
// the wrong type fails the whole sidecar.
#pragma once

#include <array>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/types.hpp"

namespace snapshot {

struct CPUMetadata {
  std::string pc, sp, af, bc, de, hl, ix, iy;  // "%04X"
  std::string i, r;                            // "%02X"
  bool iff1 = false, iff2 = false;
  int im = 0;
  bool halted = false;
  u64 cycles = 0;
};

struct MemoryMetadata {
  std::string model;
  int rom_bank = 0, ram_bank_top = 0, screen_bank = 0;
  bool paging_locked = false;
  int special_mode = 0;              // left out when 0
  std::string port_7ffd, port_1ffd;  // "%02X"
};

struct IOMetadata {
  int border_color = 0;
  bool speaker = false;
  int ay_register = 0;   // left out when 0
  std::string keyboard;  // eight "%02X" joined by blanks
};

struct FDCMetadata {
  bool present = true;
  bool disk_present = false, disk_modified = false;
  std::string disk_filename;     // left out when empty
  std::optional<u64> disk_size;  // only with a disk in
  int track = 0, head = 0, sector = 0;
};

struct AudioMetadata {
  bool enabled = false;
  float master_volume = 0, beeper_volume = 0, ay_volume = 0;
  bool speaker = false;
  std::array<std::string, 16> ay_registers;  // "%02X"
};

struct DebugMetadata {
  i64 cycleCount = 0, frameCount = 0;
  std::optional<bool> paused;  // read: only when the sidecar holds a boolean
  bool running = false;
};

struct SnapshotMetadata {
  int version = 3;
  std::string timestamp;  // RFC 3339
  std::string model;
  std::string emulator = "Tarvo";
  std::string emulator_version = "1.0";
  CPUMetadata cpu;
  MemoryMetadata memory;
  IOMetadata io;
  std::optional<FDCMetadata> fdc;
  std::optional<AudioMetadata> audio;
  std::map<std::string, std::string> checksums;
  std::map<std::string, u64> chunk_sizes;
  DebugMetadata debug;
};

// The sidecar's text.
[[nodiscard]] std::string EncodeMetadata(const SnapshotMetadata& m);
// A sidecar read back; fails with the JSON reader's message.
[[nodiscard]] tarvo::Result<SnapshotMetadata> ParseMetadata(std::string_view text);
// Whether text is a sidecar this program wrote: a JSON object whose
// "emulator" is "Tarvo" and that has "checksums".
[[nodiscard]] bool IsOwnSidecar(std::string_view text);

// The path of a snapshot's sidecar: a final ".tvs" (exact case) removed and
// ".json" appended.
[[nodiscard]] std::string SidecarPath(std::string_view snapshotPath);

// RFC 3339 in the local time zone: up to nine fraction digits, trailing
// zeros dropped, and the zone's offset ("Z" at UTC).
[[nodiscard]] std::string FormatTimestamp(std::timespec t);
// "2024-03-15 14:25:01" from an RFC 3339 text, in the offset it carries;
// nothing when the text is not RFC 3339.
[[nodiscard]] std::optional<std::string> DisplayTimestamp(std::string_view rfc3339);

}  // namespace snapshot
