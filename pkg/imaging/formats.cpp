/*
 * Keeps one process-wide list of picture formats behind a mutex. Registering replaces the entry of
 * the same name in its old position or appends a new one, and both searches scan from the front.
 */
#include "pkg/imaging/formats.hpp"

#include <algorithm>
#include <deque>
#include <mutex>

namespace imaging {
namespace {

struct Registry {
  std::mutex mu;
  std::deque<Format> formats;  // a deque keeps handed-out pointers valid
};

Registry& registry() {
  static Registry reg;
  return reg;
}

}  // namespace

void RegisterFormat(Format format) {
  Registry& reg = registry();
  std::lock_guard lock(reg.mu);
  for (Format& f : reg.formats) {
    if (f.name == format.name) {
      f = std::move(format);
      return;
    }
  }
  reg.formats.push_back(std::move(format));
}

// The first match wins: with signatures "BM" and "BMP" registered in that order, the longer one is
// not reached.
const Format* Sniff(std::span<const u8> bytes) {
  Registry& reg = registry();
  std::lock_guard lock(reg.mu);
  for (const Format& f : reg.formats) {
    // An empty signature would match every input, so such a format is found by name only.
    if (f.signature.empty() || bytes.size() < f.signature.size()) continue;
    if (std::equal(f.signature.begin(), f.signature.end(), bytes.begin(),
                   [](char s, u8 b) { return static_cast<u8>(s) == b; })) {
      return &f;
    }
  }
  return nullptr;
}

const Format* Lookup(std::string_view name) {
  Registry& reg = registry();
  std::lock_guard lock(reg.mu);
  for (const Format& f : reg.formats) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

}  // namespace imaging
