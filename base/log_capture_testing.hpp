// Test helper: captures the log's standard-output lines while it lives.
//
//   test::LogCapture out;
//   ...;
//   EXPECT_EQ(out.text(), "Loaded tape: x.tap\n");
#pragma once

#include <cstdio>
#include <string>

#include "base/log_writers.hpp"

namespace tarvo::test {

struct LogCapture {
  std::FILE* f = std::tmpfile();
  LogCapture() { pointLogWriters(f, nullptr); }
  ~LogCapture() {
    pointLogWriters(nullptr, nullptr);
    std::fclose(f);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  // Everything written so far.
  std::string text() {
    std::fflush(f);
    std::rewind(f);
    std::string s;
    for (int c; (c = std::fgetc(f)) != EOF;) s.push_back(char(c));
    return s;
  }
};

}  // namespace tarvo::test
