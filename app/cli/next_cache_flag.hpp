// The -next-boot-cache option: whether a Next starts from the saved state of
// a booted Next. Only the mode is kept here; the cache itself belongs to the
// Next's boot chain.
#pragma once

#include <atomic>
#include <string_view>

#include "base/error.hpp"

namespace tarvo {

// 0 off, 1 auto (use a cache, make one when none was usable), 2 refresh
// (use none, make them again).
enum class nextCacheMode : int { off = 0, autoMode = 1, refresh = 2 };

// "auto", "off" or "refresh", surrounding blanks trimmed; else the error
// "-next-boot-cache %q: it is auto, off or refresh".
[[nodiscard]] Result<nextCacheMode> parseNextCacheMode(std::string_view text);

// Parses the option's value and sets the process's boot-cache mode. Fails as
// parseNextCacheMode does, leaving the mode unchanged.
[[nodiscard]] Result<void> applyNextBootCacheFlag(std::string_view value);

// The process's boot-cache mode: off until the option has been applied.
[[nodiscard]] nextCacheMode currentNextCacheMode();

}  // namespace tarvo
