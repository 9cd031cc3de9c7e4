// The wire log: one line per command read and per frame written, handed to
// a logger (the program prints them on standard error).
//
//   dzrp::SetSessionLogger([](std::string_view line) { ... });  // sessions made from now on log
//
// The logger is process-wide, set before sessions are made; each session
// takes a copy when it is made.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "pkg/dzrp/codec.hpp"

namespace dzrp {

// Receives each line of the wire log, without a line break.
using Logger = std::function<void(std::string_view line)>;

// The logger each new session takes; empty: no wire log.
void SetSessionLogger(Logger logger);
[[nodiscard]] Logger sessionLogger();

// "(empty)"; the bytes as "% X" for 1 to 32; the first 32 and " ... (%d
// bytes)" for more.
[[nodiscard]] std::string hexdump(std::span<const u8> bytes);
// "dzrp <- %-24s seq=%2d len=%-4d %s" for a command read.
[[nodiscard]] std::string commandLine(u8 seq, u8 id, std::span<const u8> payload);
// The line of a frame written: a notification or a response; none for a
// write that is not one whole frame.
[[nodiscard]] std::string frameLine(std::span<const u8> frame);

// A connection whose writes of whole frames are logged before they pass on;
// reads pass straight through. The inner connection must outlive it.
class logConn final : public Conn {
 public:
  logConn(Conn& inner, Logger logger) : inner(inner), logger(std::move(logger)) {}
  [[nodiscard]] tarvo::Result<size_t> Read(std::span<u8> out) override { return inner.Read(out); }
  [[nodiscard]] tarvo::Result<void> Write(std::span<const u8> bytes) override;

 private:
  Conn& inner;
  Logger logger;
};

}  // namespace dzrp
