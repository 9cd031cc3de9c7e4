/*
 * Turns the text of -next-boot-cache into a mode and keeps the last accepted one in an atomic
 * shared by the whole process. Applying the flag parses first and stores after, so a rejected
 * value leaves the earlier mode in force; before the first store the mode is off.
 */
#include "app/next_cache_flag.hpp"

#include "base/quote.hpp"

namespace tarvo {
namespace {

std::atomic<int> cacheMode{int(nextCacheMode::off)};

std::string_view trimBlanks(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

Result<nextCacheMode> parseNextCacheMode(std::string_view text) {
  std::string_view t = trimBlanks(text);
  // The match is case-sensitive: "Auto" fails, while "refresh\t" passes once trimmed.
  if (t == "auto") return nextCacheMode::autoMode;
  if (t == "off") return nextCacheMode::off;
  if (t == "refresh") return nextCacheMode::refresh;
  return Failf("-next-boot-cache {}: it is auto, off or refresh", Quote(t));
}

Result<void> applyNextBootCacheFlag(std::string_view value) {
  auto m = parseNextCacheMode(value);
  if (!m) return Fail(m.error());
  cacheMode.store(int(*m));
  return {};
}

nextCacheMode currentNextCacheMode() { return nextCacheMode(cacheMode.load()); }

}  // namespace tarvo
