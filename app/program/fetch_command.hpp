// -fetch: downloads something and exits without a window. "list" lists the
// recipes, an http(s) address is downloaded (and unpacked with -fetch-unpack),
// a recipe name ("python") is got in the way the user chooses.
//
//   int code = runFetch(o.fetch, stdin, stdinIsTerminal(), stdout, stderr);
//
// Exit codes: 0 done, 1 failed, 2 wrong use. Ctrl-C during the command
// cancels it instead of ending the process.
#pragma once

#include <cstdio>
#include <string>

#include "app/cli/options.hpp"
#include "pkg/fetch/fetch.hpp"
#include "pkg/fetch/recipes.hpp"
#include "pkg/fetch/ways.hpp"

namespace tarvo {

[[nodiscard]] bool stdinIsTerminal();

[[nodiscard]] int runFetch(const fetchFlags& f, std::FILE* in, bool inTerminal, std::FILE* out, std::FILE* err);

[[nodiscard]] int fetchAddress(const fetch::CancelToken& ctx, const fetchFlags& f, const std::string& address,
                               std::FILE* err);

// The computer and the program look-up are given, for tests.
[[nodiscard]] int fetchNamed(const fetch::CancelToken& ctx, const fetchFlags& f, const std::string& name, std::FILE* in,
                             bool inTerminal, std::FILE* out, std::FILE* err,
                             const fetch::Host& host = fetch::ThisHost(),
                             const fetch::LookFunc& look = fetch::HostLook);

// Prints "label..." once per label, then at most one line per tenth.
class progressPrinter {
 public:
  explicit progressPrinter(std::FILE* out) : out_(out) {}
  void operator()(const std::string& label, i64 done, i64 total);

 private:
  std::FILE* out_;
  std::string label_;
  bool printed_ = false;
  i64 tenth_ = -1;
};

}  // namespace tarvo
