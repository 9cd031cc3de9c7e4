/*
 * Keeps one process-wide writer for output and one for errors, each made on first use and silent
 * until pointLogWriters gives it a C stream.
 */
#include "base/log_writers.hpp"

#include <atomic>

namespace tarvo {
namespace {

// Writes to a C stream, or discards while it has none.
class StreamWriter final : public Writer {
 public:
  void Write(std::string_view text) override {
    // Loaded once, so the null check and both calls use the same stream even if Point runs
    // meanwhile.
    std::FILE* f = file_.load(std::memory_order_acquire);
    if (f && !text.empty()) {
      std::fwrite(text.data(), 1, text.size(), f);
      std::fflush(f);
    }
  }
  void Point(std::FILE* f) { file_.store(f, std::memory_order_release); }

 private:
  std::atomic<std::FILE*> file_{nullptr};
};

StreamWriter& outWriter() {
  static StreamWriter w;
  return w;
}
StreamWriter& errWriter() {
  static StreamWriter w;
  return w;
}

}  // namespace

Writer& logOut() { return outWriter(); }
Writer& logErr() { return errWriter(); }

void pointLogWriters(std::FILE* out, std::FILE* err) {
  outWriter().Point(out);
  errWriter().Point(err);
}

}  // namespace tarvo
