// The program's log: one process-wide sink behind a lock.
#include "base/log.hpp"

#include <mutex>
#include <string>
#include <utility>

#include "base/log_writers.hpp"

namespace tarvo {

namespace {

struct LogState {
  std::mutex mu;
  LogSink sink;
};

LogState& state() {
  static LogState s;
  return s;
}

}  // namespace

void SetLogSink(LogSink sink) {
  auto& s = state();
  std::lock_guard lock(s.mu);
  s.sink = std::move(sink);
}

void LogLine(std::string_view line) {
  auto& s = state();
  std::lock_guard lock(s.mu);
  if (s.sink) {
    s.sink(line);
    return;
  }
  std::string text(line);
  text += '\n';
  logOut().Write(text);
}

}  // namespace tarvo
