/*
 * Starts a Next from a saved machine state when one matches its boot files, and otherwise arranges
 * for such states to be saved while this boot runs. armNextBootCache leaves a hook on the
 * machine's devices; when it runs, startNextBootCache builds a key from the files and the machine,
 * tries the stored stages in turn, and passes that key to armNextCacheMaking if making is needed.
 * The saving happens later, in callbacks that the machine holds with their own copies of folder,
 * key and settings. Reporting and pruning need no running machine: they compare stored keys with
 * the key of a fresh one.
 */
#include "app/next/boot/boot_cache.hpp"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <set>

#include <openssl/sha.h>

#include "app/next/boot/chain.hpp"
#include "app/next/devices.hpp"
#include "app/next/settle.hpp"
#include "app/next/state.hpp"
#include "base/file.hpp"
#include "base/version.hpp"

namespace tarvo {

namespace fs = std::filesystem;

namespace {

constexpr u64 kMaxROMBytes = 64 << 20;
// The order is the order of trial: the settled state lies further into the boot, so it skips more
// frames and goes first.
constexpr std::string_view kStages[] = {nextcache::kSettled, nextcache::kHandOver};

std::vector<std::string> asStrings(std::span<const std::string_view> names) { return {names.begin(), names.end()}; }

// Hashes the contents and not the path, so the same ROM in another folder gives the same key. A
// file that cannot be read fails the whole key.
Result<std::string> fileDigest(const std::string& path) {
  auto bytes = ReadFile(path, kMaxROMBytes);
  if (!bytes) return Fail(bytes.error());
  return sha256Hex(*bytes);
}

// The key of the files with the machine's issue, patches and layout given.
Result<nextcache::Key> keyOf(const std::string& bootROM, const std::string& divMMCROM, const std::string& card,
                             int issue, const std::vector<std::string>& patches, std::string layout) {
  nextcache::Key k;
  auto boot = fileDigest(bootROM);
  if (!boot) return Fail(boot.error());
  auto div = fileDigest(divMMCROM);
  if (!div) return Fail(div.error());
  k.BootROM = *boot;
  k.DivMMCROM = *div;
  auto img = nextcard::OpenImage(card);
  if (!img) return Fail(img.error());
  const auto required = asStrings(nextcard::SystemFiles);
  const auto optional = asStrings(nextcard::OptionalFiles);
  // Firmware covers the required files alone, Startup the optional ones too. A change to an
  // optional file therefore alters Startup but not the firmware digest, and a hand-over cache can
  // stay usable while the settled one goes out of date.
  auto fw = nextcache::ReadFiles(**img, required, {});
  if (!fw) return Fail(fw.error());
  auto startup = nextcache::ReadFiles(**img, required, optional);
  if (!startup) return Fail(startup.error());
  k.Firmware = std::move(*fw);
  k.Startup = std::move(*startup);
  // An unset issue (0) becomes "5", so it shares caches with a machine set to 5; issue 4 gives
  // "4".
  k.Issue = std::to_string(issue == 0 ? 5 : issue);
  // An empty list leaves Patches unset, which is also what a fresh machine's key has.
  if (!patches.empty()) k.Patches = patches;
  k.Version = std::string(kVersion);
  k.Layout = std::move(layout);
  return k;
}

// A null or other kind of state holder fails the cast and gives an empty layout.
std::string layoutOf(Tarvo& m) {
  auto* s = dynamic_cast<NextStateStream*>(m.nextState.get());
  return s ? s->Layout() : std::string();
}

// Failures end in a log line only: the machine runs on without a cache.
void makeCache(Tarvo& m, const std::string& folder, std::string_view stage, i64 frames, const nextcache::Key& key,
               const nextBootCacheSettings& s) {
  auto state = NextStateBytes(m);
  if (!state) {
    s.say("Next boot cache ({}) was not made: {}", stage, state.error().Message());
    return;
  }
  // Taken now because the next statement moves the bytes out of state.
  const size_t n = state->size();
  nextcache::Entry e{.Key = key, .Stage = std::string(stage), .Frames = frames, .State = std::move(*state)};
  if (auto ok = nextcache::Write(folder, e); !ok) {
    s.say("Next boot cache ({}) was not written: {}", stage, ok.error().Message());
    return;
  }
  s.say("Next boot cache ({}) made at frame {}: {} bytes", stage, frames, n);
}

// Does nothing for a scratch boot or when no settled cache is wanted. The machine owns the watch,
// so its plain pointer back to the machine suffices; key, folder and settings are copied because
// the caller's are gone by the time the watch fires.
void armSettled(Tarvo& m, const std::string& folder, bool scratch, bool settled, const nextcache::Key& key,
                const nextBootCacheSettings& s) {
  if (scratch || !settled) return;
  Tarvo* mp = &m;
  m.nextSettle = std::make_unique<nextSettleWatch>(
      m, [mp, folder, key, s](i64 at) { makeCache(*mp, folder, nextcache::kSettled, at, key, s); },
      [s] { s.say("Next boot cache: NextZXOS did not come to rest, so no settled cache was made"); });
}

std::string madeAt(nextcache::Time t) {
  const std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 print as 2024-01.
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                     tm.tm_min);
}

std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) out += (out.empty() ? "" : ", ") + w;
  return out;
}

}  // namespace

nextBootCacheSettings& nextBootCache() {
  static nextBootCacheSettings settings;
  return settings;
}

Result<std::string> nextCacheDir() {
  // An empty variable counts as unset.
  if (const char* env = std::getenv("TARVO_NEXT_CACHE"); env && *env) return std::string(env);
  auto files = nextcard::DefaultDir();  // <configuration folder>/tarvo/next
  if (!files) return Fail(files.error());
  // Swaps the last component: tarvo/next becomes tarvo/next-cache, a sibling of the boot files'
  // folder.
  return (fs::path(*files).parent_path() / "next-cache").string();
}

std::string sha256Hex(std::span<const u8> bytes) { return nextcache::SHA256Hex(bytes); }

Result<nextcache::Key> nextCacheKeyFor(Tarvo& m, const std::string&, const std::string& bootROM,
                                       const std::string& divMMCROM, const std::string& card) {
  const NextDevices* nx = NextOf(m);
  return keyOf(bootROM, divMMCROM, card, nx ? nx->memory.nextPhys.issue : 0,
               nx ? nx->romPatchKeys : std::vector<std::string>{}, layoutOf(m));
}

Result<nextcache::Key> nextCacheProbeKey(const std::string& folder, const std::string& bootROM,
                                         const std::string& divMMCROM, const std::string& card) {
  // A fresh machine with the Next's hardware: its issue unset (5), no
  // patches, and the state layout every Next has.
  auto m = NewTarvo(kAudioBackendSilent);
  AttachNext(*m);
  return nextCacheKeyFor(*m, folder, bootROM, divMMCROM, card);
}

void armNextBootCache(Tarvo& m) {
  // A Next whose hardware keeps no state stream can neither use nor make a
  // cache: it boots from the firmware without a word.
  if (!dynamic_cast<NextStateStream*>(m.nextState.get())) return;
  NextBootChain* chain = m.next.get();
  NextDevices* nx = NextOf(m);
  // Off is caught here alone: startNextBootCache treats a mode other than kCacheAuto as a request
  // to make both caches.
  if (!chain || !nx || nextBootCache().mode == kCacheOff) return;
  Tarvo* mp = &m;
  nx->startBootCache = [mp] { startNextBootCache(*mp); };
  chain->cachePending = true;
}

void startNextBootCache(Tarvo& m) {
  nextChain* chain = chainOf(m);
  if (!chain) return;
  // Cleared before anything can fail, so the early returns below leave no turn pending and the
  // firmware boots.
  chain->cachePending = false;
  const nextBootCacheSettings& s = nextBootCache();
  auto folder = nextCacheDir();
  if (!folder) {
    s.say("Next boot cache: no folder to keep it in: {}", folder.error().Message());
    return;
  }
  const nextcard::Files files = chain->files;
  auto key = nextCacheKeyFor(m, *folder, files.BootROM, files.DivMMCROM, files.Card);
  if (!key) {
    s.say("Next boot cache is not used: {}", key.error().Message());
    return;
  }
  // A chain with a scratch folder neither reads nor makes a settled cache, but it still uses and
  // makes the hand-over one.
  const bool scratch = !chain->scratchDir.empty();
  // kCacheRefresh skips the search and goes straight to making.
  if (s.mode == kCacheAuto) {
    for (std::string_view stage : kStages) {
      if (scratch && stage == nextcache::kSettled) continue;
      auto entry = nextcache::Read(*folder, stage, *key);
      if (entry) {
        if (auto ok = RestoreNextState(m, entry->State); !ok) {
          s.say("Next boot cache ({}) could not be put back: {}; starting from the firmware", stage,
                ok.error().Message());
          // With an error_code the removal does not throw, and the result is ignored: a file that
          // stays behind must not stop the boot.
          std::error_code ec;
          fs::remove(nextcache::Path(*folder, key->Firmware.Digest, stage), ec);
          // The firmware must start from a reset machine, however far the failed restore got.
          m.Reset();
          m.io.nextResetRequest = 2;
          // Leaves the search altogether: after a failed settled restore the hand-over cache is
          // not tried, and both are armed again below.
          break;
        }
        s.say("Next started from the {} cache: {} frames of boot skipped", stage, entry->Frames);
        // At rest in its Browser, the Next has started; from the hand-over
        // NextZXOS has its start-up still to run, and the boot watch sees it.
        if (stage == nextcache::kSettled) m.StartedRunning(StartedBy::BootCache);
        // The hand-over is already past in the restored state, so only the settle watch is armed,
        // and at once.
        if (stage == nextcache::kHandOver && !scratch) armNextCacheMaking(m, *folder, false, false, true, *key);
        return;
      }
      const Error& err = entry.error();
      // An absent cache is normal on a first start, so it goes unlogged.
      if (Is(err, nextcache::ErrNoCache)) continue;
      if (Is(err, nextcache::ErrStale)) {
        std::string words = err.Message();
        constexpr std::string_view kStalePrefix = "nextcache: the cache is stale: ";
        // Leaves just the reason: "nextcache: the cache is stale: the ROM patches" is logged as
        // "the ROM patches".
        if (words.starts_with(kStalePrefix)) words.erase(0, kStalePrefix.size());
        s.say("Next boot cache ({}) is out of date: {}", stage, words);
        continue;
      }
      s.say("Next boot cache ({}) is not used: {}", stage, err.Message());
    }
  }
  // Reached when no stage was restored, whether by refresh, by lack of a usable cache or by a
  // failed restore.
  armNextCacheMaking(m, *folder, scratch, true, true, *key);
}

void armNextCacheMaking(Tarvo& m, const std::string& folder, bool scratch, bool handOver, bool settled,
                        const nextcache::Key& key) {
  const nextBootCacheSettings s = nextBootCache();  // the settings of the moment of arming
  if (!handOver) {
    armSettled(m, folder, scratch, settled, key, s);
    return;
  }
  Tarvo* mp = &m;
  // Runs inside a later frame, so frameCount is read at the hand-over and not at arming. The
  // settle watch starts only from here, which puts the hand-over cache first.
  m.onNextHandOver = [mp, folder, scratch, settled, key, s] {
    makeCache(*mp, folder, nextcache::kHandOver, mp->frameCount, key, s);
    armSettled(*mp, folder, scratch, settled, key, s);
  };
}

void reportNextCaches(std::FILE* out, const std::string& filesFolder) {
  auto line = [out](const std::string& text) { fmt::print(out, "{}\n", text); };
  auto folder = nextCacheDir();
  if (!folder) {
    line(fmt::format("Boot caches: no folder to keep them in: {}", folder.error().Message()));
    return;
  }
  const nextcard::Files files = nextcard::In(filesFolder);
  auto probe = nextCacheProbeKey(*folder, files.BootROM, files.DivMMCROM, files.Card);
  if (!probe) {
    line(fmt::format("Boot caches in {}: cannot say for the files in {}: {}", *folder, filesFolder,
                     probe.error().Message()));
    return;
  }
  const auto listed = nextcache::List(*folder);
  if (listed.empty()) {
    line(fmt::format("Boot caches in {}: none yet; the first start from the firmware makes them (-next-boot-cache)",
                     *folder));
    return;
  }
  line(fmt::format("Boot caches in {}, for the firmware on {} (digest {:.12}):", *folder, files.Card,
                   probe->Firmware.Digest));
  for (std::string_view stage : kStages) {
    const nextcache::Info* last = nullptr;
    // Err is tested first, so the key of a damaged entry is not consulted. Of several matches the
    // last in the list's order wins; the pointer stays valid because listed outlives the loop.
    for (const auto& info : listed)
      if (!info.Err && info.Stage == stage && info.Key.Firmware.Digest == probe->Firmware.Digest) last = &info;
    if (!last) {
      // Nine columns is the width of "hand-over", so "settled" gets two spaces of padding.
      line(fmt::format("  {:<9} none", stage));
      continue;
    }
    // The stage is passed because the two stages depend on different parts of the key.
    const auto differs = nextcache::Key::DiffFor(stage, last->Key, *probe);
    if (!differs.empty()) {
      line(fmt::format("  {:<9} out of date, differs in: {}", stage, joined(differs)));
      continue;
    }
    line(fmt::format("  {:<9} valid: {} frames of boot skipped, {:.1f} MB, made {}", stage, last->Frames,
                     double(last->Size) / 1048576.0, madeAt(last->Created)));
  }
  int others = 0;
  // Caches for this firmware that are merely out of date are not counted here; they appeared
  // above. Two of those and one damaged file give 1.
  for (const auto& info : listed)
    if (info.Err || info.Key.Firmware.Digest != probe->Firmware.Digest) others++;
  if (others > 0)
    line(fmt::format("  {} more for other firmware or damaged (-next-firmware cleanup removes them)", others));
}

Result<void> pruneNextCaches(std::string_view filesValue, std::FILE* out) {
  auto folder = nextCacheDir();
  if (!folder) return Fail(folder.error());
  std::error_code ec;
  // A folder that does not exist, or cannot be examined, means nothing to prune and counts as
  // success.
  if (!fs::exists(*folder, ec)) return {};
  std::vector<nextcache::Key> keys;
  std::set<std::string> seen;
  for (const std::string& dir : nextFilesDirs(filesValue)) {
    // A folder listed twice is probed once, since each probe builds a machine and hashes the
    // files.
    if (!seen.insert(dir).second) continue;
    const nextcard::Files files = nextcard::In(dir);
    if (!files.Present() || !nextcard::Usable(dir)) continue;
    if (auto k = nextCacheProbeKey(*folder, files.BootROM, files.DivMMCROM, files.Card)) keys.push_back(*k);
  }
  // True keeps a cache. Issue, patches and ROM digests are left out of the comparison, so a cache
  // made on an issue 4 board survives although the probe key says 5. With no keys collected,
  // nothing is kept.
  const auto pruned = nextcache::Prune(*folder, [&](const nextcache::Info& info) {
    for (const auto& k : keys)
      if (info.Key.Firmware.Digest == k.Firmware.Digest && info.Key.Layout == k.Layout && info.Key.Version == k.Version)
        return true;
    return false;
  });
  // Printed before the error is returned, so deletions made ahead of a failure are still reported.
  if (pruned.Count > 0)
    fmt::print(out, "Deleted {} boot cache file(s) in {} that no firmware here can use\n", pruned.Count, *folder);
  if (pruned.Err) return Fail(*pruned.Err);
  return {};
}

}  // namespace tarvo
