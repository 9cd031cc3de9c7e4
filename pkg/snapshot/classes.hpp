// The classes of machine a snapshot can need, the error that refuses a
// snapshot of another class, and the naming of a file's snapshot format.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "pkg/snapshot/format.hpp"

namespace snapshot {

// 0 no class (never refused, never refuses; no machine has it), 1 48K, 2
// 128K, 3 +3 (+2A and +3), 4 Next, 5 TS2068. The TS2068 is a class of its
// own: its ROMs, ports and frame are not the 48K's, so a 48K's snapshot does
// not run on it nor its snapshot on a 48K.
struct machineClass {
  int value = 0;
  // "machine", "48K", "128K", "+3", "Next" or "TS2068"; any value outside
  // 1-5 is "machine".
  [[nodiscard]] std::string_view String() const;
  friend bool operator==(machineClass, machineClass) = default;
};
inline constexpr machineClass kClassNone{0}, kClass48K{1}, kClass128K{2}, kClassPlus3{3}, kClassNext{4},
    kClassTS2068{5};

// The class of a model key: "48k" and "spanish48k" 48K; "128k", "plus2",
// "spanish128k", "spanishplus2" 128K; "plus2a", "plus3", "spanishplus3" +3;
// "next" Next; "ts2068" TS2068; any other key none.
[[nodiscard]] machineClass classOfModelKey(std::string_view key);
// The class an own-format header names: flag 0x40 or model 5 Next; flag 0x80
// TS2068; flag 0x04 or model above 2 +3; flag 0x02 or model 1 or 2 128K; else
// 48K.
[[nodiscard]] machineClass classOfHeader(const SnapshotHeader& h);

// A snapshot of one class given to a machine of another.
inline constexpr tarvo::ErrorKind ErrSnapshotMismatch{"snapshot class mismatch"};
struct snapshotMismatch {
  machineClass Snapshot, Machine;
  // "the snapshot is of a %s and this machine is a %s".
  [[nodiscard]] std::string Error() const;
  // The same text as an error of kind ErrSnapshotMismatch.
  [[nodiscard]] tarvo::Error AsError() const;
};

// The mismatch that err is, or wraps; nothing for any other error.
[[nodiscard]] std::optional<snapshotMismatch> AsMismatch(const tarvo::Error& err);

// The format of a snapshot file: "tvs", "sna", "z80", "szx" or "rzx" by the
// extension, else by the first bytes ("ZXST", "RZX!", "TARVO"), else by the
// size (49,179, 131,103 or 147,487 bytes "sna", any other "z80"); empty when
// the file cannot be opened or is empty.
[[nodiscard]] std::string DetectSnapshotFormat(const std::string& path);

}  // namespace snapshot
