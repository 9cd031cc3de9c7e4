// The boot cache in use, on a Next attached from stand-in boot files with
// the Next's own state holder (the whole machine): the firmware stand-in
// hands over to a ROM 0 that waits in the Browser's idle loop.
#include "app/next/boot/boot_cache.hpp"

#include <filesystem>

#include <gtest/gtest.h>
#include <stdlib.h>

#include "app/next/boot/boot_testing.hpp"
#include "app/next/boot/chain.hpp"
#include "app/next/devices_testing.hpp"
#include "app/next/settle.hpp"
#include "app/next/state.hpp"

namespace tarvo {
namespace {

namespace fs = std::filesystem;

// Far more frames than the boot and the settle watch's 50 frames at rest
// take.
constexpr int kBootFrames = 400;

class BootCache : public testing::Test {
 protected:
  void SetUp() override {
    test::writeBootFiles(files_.Path(), firmware_);
    ::setenv("TARVO_NEXT_CACHE", cache_.Path().c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("TARVO_NEXT_CACHE");
    nextBootCache() = {};
  }
  void mode(int m) {
    nextBootCache().mode = m;
    nextBootCache().logf = [this](std::string_view l) { log.emplace_back(l); };
  }
  // A machine attached from the files whose reset service has taken its
  // turn.
  std::unique_ptr<NextRig> start(int issue = 0) {
    auto r = std::make_unique<NextRig>();
    if (issue) {
      EXPECT_TRUE(r->nx.memory.SetNextIssue(issue));
    }
    auto wp = attachNextBootChain(*r->m, nextcard::In(files_.Path()), false, false);
    EXPECT_TRUE(wp) << wp.error().Message();
    r->m->nextReset->Service();
    return r;
  }
  // Runs frames until the processor waits in ROM 0's idle loop and no
  // settle watch is left: the firmware's boot, the hand-over and NextZXOS
  // coming to rest.
  static void bootToRest(NextRig& r) {
    for (int i = 0; i < kBootFrames && !(nextAtIdlePrompt(*r.m) && !r.m->nextSettle); i++) r.m->RunFrame();
    EXPECT_TRUE(nextAtIdlePrompt(*r.m)) << "PC 0x" << std::hex << r.m->cpu.PC;
    EXPECT_EQ(r.m->nextSettle, nullptr);
  }
  std::vector<std::string> cacheFiles() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(cache_.Path())) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  bool logged(std::string_view start) const {
    return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.starts_with(start); });
  }
  std::string report() {
    std::FILE* f = std::tmpfile();
    reportNextCaches(f, files_.Path());
    std::rewind(f);
    std::string s;
    for (int c; (c = std::fgetc(f)) != EOF;) s.push_back(char(c));
    std::fclose(f);
    return s;
  }

  const std::vector<u8> firmware_ = test::firmwareBootROM();
  test::TempDir files_{"boot-files"}, cache_{"boot-cache"};
  std::vector<std::string> log;
};

TEST_F(BootCache, OffLogsNothingAndWritesNothing) {
  mode(kCacheOff);
  auto r = start();
  bootToRest(*r);
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(cacheFiles().empty());
}

TEST_F(BootCache, FirstStartMakesBothThenTheSecondStartsSettled) {
  mode(kCacheAuto);
  auto r = start();
  EXPECT_TRUE(log.empty());  // nothing about absent caches
  bootToRest(*r);
  ASSERT_EQ(log.size(), 2u) << testing::PrintToString(log);
  EXPECT_TRUE(log[0].starts_with("Next boot cache (hand-over) made at frame ")) << log[0];
  EXPECT_TRUE(log[1].starts_with("Next boot cache (settled) made at frame ")) << log[1];
  EXPECT_EQ(cacheFiles().size(), 2u);

  log.clear();
  auto again = start();
  ASSERT_EQ(log.size(), 1u) << testing::PrintToString(log);
  EXPECT_TRUE(log[0].starts_with("Next started from the settled cache: ")) << log[0];
  EXPECT_TRUE(log[0].ends_with(" frames of boot skipped")) << log[0];
  // The copy of the firmware in RAM, which a fresh machine lacks.
  EXPECT_EQ(again->m->memory.Read(test::kFirmwareInRAM), firmware_[0]);
  EXPECT_EQ(again->m->cpu.PC, r->m->cpu.PC);
  EXPECT_FALSE(again->m->onNextHandOver);
  EXPECT_EQ(again->m->nextSettle, nullptr);
}

TEST_F(BootCache, AChangedStartUpFileRestoresTheHandOverAndMakesANewSettled) {
  mode(kCacheAuto);
  bootToRest(*start());
  log.clear();
  const std::string cfg = "browser settings\n";
  const nextcard::File file{"nextzxos/browser.cfg", std::vector<u8>(cfg.begin(), cfg.end())};
  ASSERT_TRUE(nextcard::AddTree({}, nextcard::In(files_.Path()).Card, std::span(&file, 1), nullptr));
  auto r = start();
  ASSERT_EQ(log.size(), 2u) << testing::PrintToString(log);
  EXPECT_TRUE(log[0].starts_with("Next boot cache (settled) is out of date: ")) << log[0];
  EXPECT_NE(log[0].find("start-up file"), std::string::npos) << log[0];
  EXPECT_TRUE(log[1].starts_with("Next started from the hand-over cache: ")) << log[1];
  ASSERT_NE(r->m->nextSettle, nullptr);
  bootToRest(*r);
  ASSERT_EQ(log.size(), 3u) << testing::PrintToString(log);
  EXPECT_TRUE(log[2].starts_with("Next boot cache (settled) made at frame ")) << log[2];
}

TEST_F(BootCache, RefreshNeverRestoresAndWritesBothAgain) {
  mode(kCacheAuto);
  bootToRest(*start());
  log.clear();
  mode(kCacheRefresh);
  auto r = start();
  EXPECT_TRUE(log.empty()) << testing::PrintToString(log);
  bootToRest(*r);
  ASSERT_EQ(log.size(), 2u) << testing::PrintToString(log);
  EXPECT_TRUE(log[0].starts_with("Next boot cache (hand-over) made")) << log[0];
  EXPECT_TRUE(log[1].starts_with("Next boot cache (settled) made")) << log[1];
}

TEST_F(BootCache, AStateThatCannotBePutBackIsDeletedAndTheFirmwareBoots) {
  mode(kCacheAuto);
  bootToRest(*start());
  log.clear();
  auto r = std::make_unique<NextRig>();
  // A holder of the machine's own layout that cannot take any state.
  struct Refusing final : NextStateStream {
    explicit Refusing(std::string layout) : layout(std::move(layout)) {}
    Result<std::vector<u8>> StateBytes() override { return Failf("no"); }
    Result<void> Restore(std::span<const u8>) override { return Failf("machinestate: cut short"); }
    Result<void> Check(std::span<const u8>) override { return Failf("machinestate: cut short"); }
    std::string Layout() override { return layout; }
    std::string layout;
  };
  auto* own = dynamic_cast<NextStateStream*>(r->m->nextState.get());
  ASSERT_NE(own, nullptr);
  r->m->nextState = std::make_unique<Refusing>(own->Layout());
  ASSERT_TRUE(attachNextBootChain(*r->m, nextcard::In(files_.Path()), false, false));
  r->m->nextReset->Service();
  ASSERT_GE(log.size(), 1u);
  EXPECT_EQ(log[0],
            "Next boot cache (settled) could not be put back: machinestate: cut short; starting from the firmware");
  EXPECT_EQ(cacheFiles().size(), 1u);  // the hand-over cache stays
  EXPECT_TRUE(bool(r->m->onNextHandOver));
  EXPECT_TRUE(r->m->memory.bootROMEnabled());
}

// The probe key is the key of a fresh Next: the running machine's key but
// for the board issue (5 when unset) and with the same state layout.
TEST_F(BootCache, TheProbeKeyIsTheKeyOfAFreshNext) {
  const std::string f = files_.Path();
  const std::string boot = f + "/nextboot.rom", div = f + "/enNxtmmc.rom", card = f + "/next-card.img";
  auto probe = nextCacheProbeKey(f, boot, div, card);
  ASSERT_TRUE(probe) << probe.error().Message();
  EXPECT_EQ(probe->Layout.size(), 64u);
  EXPECT_EQ(probe->Issue, "5");
  EXPECT_FALSE(probe->Patches);
  for (int issue : {0, 4}) {
    auto r = start(issue);
    auto key = nextCacheKeyFor(*r->m, f, boot, div, card);
    ASSERT_TRUE(key) << key.error().Message();
    EXPECT_EQ(key->Layout, probe->Layout);
    nextcache::Key want = *probe;
    want.Issue = issue ? std::to_string(issue) : "5";
    EXPECT_EQ(*key, want) << issue;
  }
}

// The key names the machine's kept ROM switches in order; a cache made
// under other switches is out of date in "the ROM patches".
TEST_F(BootCache, AChangedPatchListMakesTheCachesOutOfDate) {
  mode(kCacheAuto);
  const std::vector<std::string> made{"rom bank 0 sha256:aa", "rom bank 1 sha256:bb"};
  auto r = std::make_unique<NextRig>();
  r->nx.romPatchKeys = made;
  ASSERT_TRUE(attachNextBootChain(*r->m, nextcard::In(files_.Path()), false, false));
  auto key = nextCacheKeyFor(*r->m, "", nextcard::In(files_.Path()).BootROM, nextcard::In(files_.Path()).DivMMCROM,
                             nextcard::In(files_.Path()).Card);
  ASSERT_TRUE(key) << key.error().Message();
  EXPECT_EQ(key->Patches, made);
  r->m->nextReset->Service();
  bootToRest(*r);
  ASSERT_EQ(cacheFiles().size(), 2u);

  const std::vector<std::vector<std::string>> others{{}, {made[1], made[0]}, {made[0]}};
  for (const auto& patches : others) {
    log.clear();
    auto again = std::make_unique<NextRig>();
    again->nx.romPatchKeys = patches;
    ASSERT_TRUE(attachNextBootChain(*again->m, nextcard::In(files_.Path()), false, false));
    again->m->nextReset->Service();
    ASSERT_EQ(log.size(), 2u) << testing::PrintToString(log);
    EXPECT_EQ(log[0], "Next boot cache (settled) is out of date: the ROM patches") << patches.size();
    EXPECT_EQ(log[1], "Next boot cache (hand-over) is out of date: the ROM patches") << patches.size();
  }
}

TEST_F(BootCache, ReportSaysWhatDiffersAndCountsDamagedFilesThatPruningDeletes) {
  mode(kCacheAuto);
  EXPECT_NE(report().find("none yet"), std::string::npos);
  bootToRest(*start(4));
  const std::string damaged = cache_.Path() + "/junk.zxnc";
  test::writeFile(damaged, std::vector<u8>(40, 'x'));
  const std::string text = report();
  EXPECT_NE(text.find("  hand-over out of date, differs in: the board issue"), std::string::npos) << text;
  EXPECT_NE(text.find("  settled   out of date, differs in: the board issue"), std::string::npos) << text;
  EXPECT_NE(text.find("  1 more for other firmware or damaged (-next-firmware cleanup removes them)\n"),
            std::string::npos)
      << text;

  std::FILE* out = std::tmpfile();
  ASSERT_TRUE(pruneNextCaches(files_.Path(), out));
  std::fclose(out);
  EXPECT_FALSE(fs::exists(damaged));
}

}  // namespace
}  // namespace tarvo
