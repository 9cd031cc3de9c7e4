/*
 * Keeps one boot-cache mode for the whole process in an atomic integer, so threads can read it
 * while another sets it. The option's word is parsed first and stored as the enum's number.
 */
#include "app/cli/next_cache_flag.hpp"

#include "app/cli/option_text.hpp"
#include "base/quote.hpp"

namespace tarvo {
namespace {

std::atomic<int> cacheMode{int(nextCacheMode::off)};

}  // namespace

Result<nextCacheMode> parseNextCacheMode(std::string_view text) {
  std::string_view t = TrimSpace(text);
  if (t == "auto") return nextCacheMode::autoMode;
  if (t == "off") return nextCacheMode::off;
  if (t == "refresh") return nextCacheMode::refresh;
  // The error quotes the trimmed text, without its surrounding blanks.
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
