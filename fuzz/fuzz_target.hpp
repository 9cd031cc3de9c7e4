// One fuzz target: a function of arbitrary bytes that must never crash, hang,
// leak or touch memory it does not own, whatever the bytes are.
//
//   TARVO_FUZZ_TARGET(bdf) {
//     (void)bdf::Parse(AsText(data, size));
//     return 0;
//   }
//
// Built for libFuzzer, the macro defines the fuzzer's entry point; built for
// the replay test, it defines fuzz::Target_<name>, listed in targets.hpp, so
// that the kept inputs run in every ordinary test run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/targets.hpp"

#ifdef TARVO_FUZZ_REPLAY
#define TARVO_FUZZ_TARGET(name) int fuzz::Target_##name(const std::uint8_t* data, std::size_t size)
#else
#define TARVO_FUZZ_TARGET(name) extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
#endif

namespace fuzz {

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The input cut at every byte sep, for targets that take several strings.
inline std::vector<std::string> Split(std::string_view text, char sep) {
  std::vector<std::string> out;
  std::size_t from = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == sep) {
      out.emplace_back(text.substr(from, i - from));
      from = i + 1;
    }
  }
  return out;
}

}  // namespace fuzz
