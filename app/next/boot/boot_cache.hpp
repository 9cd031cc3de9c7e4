// The boot cache in use: when a boot chain is attached, the reset service's
// next turn starts the Next from a cache made from the same boot files
// ("settled", then "hand-over"), or arranges for the caches to be made while
// this boot runs: "hand-over" when the firmware hands over, "settled" when
// NextZXOS comes to rest in its Browser (the settle watch). The files are
// pkg/nextcache's.
//
// HOWTO (start-up, once, before any machine starts):
//   nextBootCache().mode = kCacheAuto;                // from -next-boot-cache
//   nextBootCache().logf = [](std::string_view l) { ... print l and a line break ... };
// then attachNextBootChain sets the chain's cachePending and the reset
// service calls startNextBootCache.
//
// Threading: the settings are written once at start-up and only read
// afterwards. Starting and arming run on the thread that runs the machine's
// frames, under its lock; the report and pruning in command-line actions.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "app/machine/machine.hpp"
#include "base/error.hpp"
#include "pkg/nextcache/nextcache.hpp"
#include "pkg/nextcard/nextcard.hpp"

namespace tarvo {

inline constexpr int kCacheOff = 0, kCacheAuto = 1, kCacheRefresh = 2;

struct nextBootCacheSettings {
  int mode = kCacheOff;
  std::string dir;  // always empty: the default folder
  // Prints a log line (a line break follows it); null: lines are dropped.
  std::function<void(std::string_view)> logf;

  template <class... Args>
  void say(fmt::format_string<Args...> f, Args&&... args) const {
    if (logf) logf(fmt::format(f, std::forward<Args>(args)...));
  }
};

// The process's one set of settings.
[[nodiscard]] nextBootCacheSettings& nextBootCache();

// $TARVO_NEXT_CACHE when non-empty, else tarvo/next-cache in the per-user
// configuration folder.
[[nodiscard]] Result<std::string> nextCacheDir();
// 64 lower-case hexadecimal digits.
[[nodiscard]] std::string sha256Hex(std::span<const u8> bytes);

// The key of a running Next made from the three boot files (the folder is
// not used): the ROMs' digests, the card's firmware and start-up files, the
// board issue (5 when unset), the program's version and the state's layout.
[[nodiscard]] Result<nextcache::Key> nextCacheKeyFor(Tarvo& m, const std::string& folder, const std::string& bootROM,
                                                     const std::string& divMMCROM, const std::string& card);
// The same key for a freshly made machine.
[[nodiscard]] Result<nextcache::Key> nextCacheProbeKey(const std::string& folder, const std::string& bootROM,
                                                       const std::string& divMMCROM, const std::string& card);

// Marks a freshly attached chain for the boot cache's turn unless the mode
// is off or the machine keeps no state stream.
void armNextBootCache(Tarvo& m);
// The boot cache's turn at the reset service: restore a usable cache, else
// arm the making of both.
void startNextBootCache(Tarvo& m);
// Arms the making of the caches: the hand-over cache at the firmware's
// hand-over (then the settle watch), or the settle watch at once.
void armNextCacheMaking(Tarvo& m, const std::string& folder, bool scratch, bool handOver, bool settled,
                        const nextcache::Key& key);

// The -next-firmware check report of the caches for the boot files in
// filesFolder.
void reportNextCaches(std::FILE* out, const std::string& filesFolder);
// Deletes the caches no usable boot-file folder of the search can use, and
// leftover temporary files.
[[nodiscard]] Result<void> pruneNextCaches(std::string_view filesValue, std::FILE* out);

}  // namespace tarvo
