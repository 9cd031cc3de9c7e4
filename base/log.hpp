// The program's log: plain lines for traces and background tasks.
//
// Lines go to logOut() (standard output once the start-up code has pointed the
// writers at the streams; discarded before that), or to a sink set in its
// place, as tests do to read them. Lines may come from any thread; each line
// is written whole.
//
//   tarvo::Logf("Audio: started at {} Hz", 44100);
#pragma once

#include <functional>
#include <string_view>

#include <fmt/format.h>

namespace tarvo {

// Receives one line, without its newline. Called under the log's lock.
using LogSink = std::function<void(std::string_view line)>;

// Sends every later line to sink instead of logOut(); an empty sink restores logOut().
void SetLogSink(LogSink sink);

// Writes one line to the log.
void LogLine(std::string_view line);

template <class... Args>
void Logf(fmt::format_string<Args...> f, Args&&... args) {
  LogLine(fmt::format(f, std::forward<Args>(args)...));
}

}  // namespace tarvo
