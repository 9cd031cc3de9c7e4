// The program's log: plain lines for traces and background tasks.
//
// Until the start-up code points it somewhere, the log discards every line;
// once the window program starts it writes to standard output. Lines may come
// from any thread; each line is written whole.
//
//   tarvo::SetLogSink(tarvo::StdoutLogSink());
//   tarvo::Logf("Audio: started at {} Hz", 44100);
#pragma once

#include <functional>
#include <string_view>

#include <fmt/format.h>

namespace tarvo {

// Receives one line, without its newline. Called under the log's lock.
using LogSink = std::function<void(std::string_view line)>;

// Sends every later line to sink; an empty sink discards them.
void SetLogSink(LogSink sink);
// A sink that prints each line to standard output.
LogSink StdoutLogSink();

// Writes one line to the log.
void LogLine(std::string_view line);

template <class... Args>
void Logf(fmt::format_string<Args...> f, Args&&... args) {
  LogLine(fmt::format(f, std::forward<Args>(args)...));
}

}  // namespace tarvo
