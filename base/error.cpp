/*
 * Builds and walks chains of errors, each link owning its cause through a shared pointer, and
 * holds the failure path of the assertion macros.
 */
#include "base/error.hpp"

#include <cstdio>
#include <cstdlib>

#include "base/assert.hpp"

namespace tarvo {

std::string Error::Message() const {
  std::string out = text_;
  for (const Error* c = cause_.get(); c != nullptr; c = c->cause_.get()) {
    out += ": ";
    out += c->text_;
  }
  return out;
}

Error Wrap(std::string context, Error cause) {
  Error e(std::move(context));
  // The cause is const once wrapped, so copies of an error can share it.
  e.cause_ = std::make_shared<const Error>(std::move(cause));
  return e;
}

bool Is(const Error& err, const ErrorKind& kind) {
  for (const Error* e = &err; e != nullptr; e = e->Cause()) {
    // Kinds match by address, so equal text is not enough; a link without a kind never matches.
    if (e->Kind() == &kind) return true;
  }
  return false;
}

namespace detail {
void AssertFailed(const char* cond, const char* file, int line, const char* msg) {
  std::fprintf(stderr, "%s:%d: assertion failed: %s%s%s\n", file, line, cond, msg ? ": " : "", msg ? msg : "");
  std::fflush(stderr);
  std::abort();
}
}  // namespace detail

}  // namespace tarvo
