// The wire log's lines and the logging connection.
#include "pkg/dzrp/wirelog.hpp"

#include <mutex>

#include <fmt/format.h>

#include "pkg/dzrp/registers.hpp"

namespace dzrp {
namespace {

// The process-wide logger that SetSessionLogger names, under its own lock.
struct LoggerSlot {
  std::mutex mu;
  Logger logger;
};
// The slot is a function-local static, so it is built on first use and a logger may be set even
// while other statics are still being built.
LoggerSlot& slot() {
  static LoggerSlot s;
  return s;
}

// Reads the little-endian length, so 05 00 00 00 gives 5. The caller must have checked that four
// bytes are there. The top byte is widened first so that its shift stays unsigned.
u32 lengthField(std::span<const u8> f) {
  return static_cast<u32>(f[0] | f[1] << 8 | f[2] << 16 | static_cast<u32>(f[3]) << 24);
}

}  // namespace

void SetSessionLogger(Logger logger) {
  std::lock_guard lock(slot().mu);
  slot().logger = std::move(logger);
}

Logger sessionLogger() {
  std::lock_guard lock(slot().mu);
  return slot().logger;
}

std::string hexdump(std::span<const u8> bytes) {
  if (bytes.empty()) return "(empty)";
  constexpr size_t kShown = 32;
  std::string s;
  for (size_t i = 0; i < bytes.size() && i < kShown; i++) {
    if (i > 0) s += ' ';
    s += fmt::format("{:02X}", bytes[i]);
  }
  if (bytes.size() > kShown) s += fmt::format(" ... ({} bytes)", bytes.size());
  return s;
}

std::string commandLine(u8 seq, u8 id, std::span<const u8> payload) {
  return fmt::format("dzrp <- {:<24} seq={:>2} len={:<4} {}", cmdName(id), seq, payload.size(), hexdump(payload));
}

std::string frameLine(std::span<const u8> f) {
  // The length field does not count its own four bytes: a 10-byte frame states 6.
  if (f.size() <= 4 || lengthField(f) != f.size() - 4) return {};
  // Sequence number 0 with a known notification id marks a notification; anything else is logged
  // as a response.
  if (f[4] == 0 && f.size() >= 6 && isKnownNtf(f[5]))
    return fmt::format("dzrp -> {:<24}        len={:<4} {}", ntfName(f[5]), f.size() - 6, hexdump(f.subspan(6)));
  return fmt::format("dzrp -> {:<24} seq={:>2} len={:<4} {}", "RESP", f[4], f.size() - 5, hexdump(f.subspan(5)));
}

tarvo::Result<void> logConn::Write(std::span<const u8> bytes) {
  // Logging comes first, so the line appears even when the write then fails.
  if (logger) {
    if (std::string line = frameLine(bytes); !line.empty()) logger(line);
  }
  return inner.Write(bytes);
}

}  // namespace dzrp
