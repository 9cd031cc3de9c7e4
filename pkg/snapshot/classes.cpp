/*
 * Sorts model keys and own-format headers into machine classes, carries a clash of two classes as
 * an error, and names the format of a snapshot file. A mismatch travels inside a tarvo::Error as
 * plain text, so the sentence built by Error() is also the key AsMismatch looks up, and a change
 * of wording or class name changes both at once. Format detection tries extension, leading bytes
 * and size in turn, and the first answer wins.
 */
#include "pkg/snapshot/classes.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace snapshot {

std::string_view machineClass::String() const {
  switch (value) {
    case 1: return "48K";
    case 2: return "128K";
    case 3: return "+3";
    case 4: return "Next";
    case 5: return "TS2068";
    default: return "machine";
  }
}

machineClass classOfModelKey(std::string_view key) {
  if (key == "48k" || key == "spanish48k") return kClass48K;
  if (key == "128k" || key == "plus2" || key == "spanish128k" || key == "spanishplus2") return kClass128K;
  if (key == "plus2a" || key == "plus3" || key == "spanishplus3") return kClassPlus3;
  if (key == "next") return kClassNext;
  if (key == "ts2068") return kClassTS2068;
  return kClassNone;
}

machineClass classOfHeader(const SnapshotHeader& h) {
  // The Next goes first because its flag may stand beside others: flags 0x42 with model 1 would
  // otherwise end as 128K.
  if ((h.Flags & kFlagNext) || h.Model == kModelNext) return kClassNext;
  if (h.Flags & kFlagTS2068) return kClassTS2068;
  if ((h.Flags & kFlagPlus3) || h.Model > 2) return kClassPlus3;
  if ((h.Flags & kFlag128K) || h.Model == 1 || h.Model == 2) return kClass128K;
  return kClass48K;
}

std::string snapshotMismatch::Error() const {
  return fmt::format("the snapshot is of a {} and this machine is a {}", Snapshot.String(), Machine.String());
}

tarvo::Error snapshotMismatch::AsError() const { return tarvo::Error(ErrSnapshotMismatch, Error()); }

std::optional<snapshotMismatch> AsMismatch(const tarvo::Error& err) {
  for (const tarvo::Error* e = &err; e != nullptr; e = e->Cause()) {
    if (e->Kind() != &ErrSnapshotMismatch) continue;
    // The classes come back from the text AsError wrote.
    for (int a = 1; a <= 5; ++a) {
      for (int b = 0; b <= 5; ++b) {
        const snapshotMismatch m{machineClass{a}, machineClass{b}};
        if (m.Error() == e->Text()) return m;
      }
    }
  }
  return std::nullopt;
}

std::string DetectSnapshotFormat(const std::string& path) {
  if (path.size() >= 4) {
    std::string ext = path.substr(path.size() - 4);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    for (std::string_view f : {"sna", "z80", "tvs", "szx", "rzx"})
      if (ext == "." + std::string(f)) return std::string(f);
  }
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return "";
  // Zero-filled, so a file shorter than a magic compares unequal to it: the single byte 1 passes
  // every memcmp and ends as "z80".
  std::array<char, 10> head{};
  const ssize_t n = ::read(fd, head.data(), head.size());
  struct stat st {};
  const bool sized = ::fstat(fd, &st) == 0;
  ::close(fd);
  if (n <= 0) return "";
  if (std::memcmp(head.data(), "ZXST", 4) == 0) return "szx";
  if (std::memcmp(head.data(), "RZX!", 4) == 0) return "rzx";
  if (std::memcmp(head.data(), "TARVO", 5) == 0) return "tvs";
  if (sized && (st.st_size == 49179 || st.st_size == 131103 || st.st_size == 147487)) return "sna";
  return "z80";
}

}  // namespace snapshot
