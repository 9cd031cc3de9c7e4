/*
 * Checks that text written before the writers have streams, or after they are set back to null, is
 * dropped, and that text in between reaches the matching stream.
 */
#include "base/log_writers.hpp"

#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

namespace tarvo {
namespace {

TEST(LogWriters, DiscardUntilPointedAtStreams) {
  char *outBuf = nullptr, *errBuf = nullptr;
  std::size_t outLen = 0, errLen = 0;
  std::FILE* out = open_memstream(&outBuf, &outLen);
  std::FILE* err = open_memstream(&errBuf, &errLen);

  Fprintf(logOut(), "lost {}\n", 1);
  pointLogWriters(out, err);
  Fprintf(logOut(), "Disk auto-committed: {}\n", "a.dsk");
  Fprintf(logErr(), "Warning: {}\n", "late");
  pointLogWriters(nullptr, nullptr);
  Fprintf(logErr(), "lost {}\n", 2);

  // Closing brings buffer and length up to date; the buffers remain ours to free.
  std::fclose(out);
  std::fclose(err);
  EXPECT_EQ(std::string(outBuf, outLen), "Disk auto-committed: a.dsk\n");
  EXPECT_EQ(std::string(errBuf, errLen), "Warning: late\n");
  std::free(outBuf);
  std::free(errBuf);
}

}  // namespace
}  // namespace tarvo
