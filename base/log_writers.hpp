// The program's two output writers, logOut (standard output) and logErr
// (standard error), through which subsystems print their log lines. They
// discard everything until the start-up code points them at the standard
// streams as its first step.
#pragma once

#include <cstdio>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace tarvo {

class Writer {
 public:
  virtual ~Writer() = default;
  virtual void Write(std::string_view text) = 0;
};

// The process-wide writers. They stay valid for the life of the process.
Writer& logOut();
Writer& logErr();

// Points logOut and logErr at two C streams (null: discard again). Called on
// the main thread before any task starts.
void pointLogWriters(std::FILE* out, std::FILE* err);

template <class... Args>
void Fprintf(Writer& w, fmt::format_string<Args...> f, Args&&... args) {
  w.Write(fmt::format(f, std::forward<Args>(args)...));
}

}  // namespace tarvo
