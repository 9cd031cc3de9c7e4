// Test helper: a stream in memory for code that writes to a FILE*.
//
//   test::MemStream out;
//   runIt(out.f());
//   EXPECT_EQ(out.Text(), "Done\n");
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include <stdio.h>

namespace tarvo::test {

class MemStream {
 public:
  MemStream() : f_(open_memstream(&buf_, &len_)) {}
  ~MemStream() {
    std::fclose(f_);
    std::free(buf_);
  }
  MemStream(const MemStream&) = delete;
  MemStream& operator=(const MemStream&) = delete;
  std::FILE* f() { return f_; }
  // Everything written so far.
  std::string Text() {
    std::fflush(f_);
    return std::string(buf_, len_);
  }

 private:
  char* buf_ = nullptr;
  size_t len_ = 0;
  std::FILE* f_;
};

}  // namespace tarvo::test
