// The program's log: one process-wide sink behind a lock.
#include "app/log.hpp"

#include <cstdio>
#include <mutex>
#include <utility>

namespace tarvo {

namespace {

struct logState {
  std::mutex mu;
  LogSink sink;
};

logState& state() {
  // Built on the first call, so logging from another file's static initialiser finds a ready mutex
  // and an empty sink.
  static logState s;
  return s;
}

}  // namespace

void SetLogSink(LogSink sink) {
  auto& s = state();
  std::lock_guard lock(s.mu);
  s.sink = std::move(sink);
}

LogSink StdoutLogSink() {
  return [](std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  };
}

void LogLine(std::string_view line) {
  auto& s = state();
  std::lock_guard lock(s.mu);
  // The mutex is not recursive, so a sink must not call LogLine or SetLogSink itself.
  if (s.sink) s.sink(line);
}

}  // namespace tarvo
