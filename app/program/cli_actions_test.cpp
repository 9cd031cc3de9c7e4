/*
 * Runs tables of option values through the parsers and compares results and exact error texts,
 * then passes whole argument lists to checkCommandLine. Those later tests write to memory streams,
 * which have to be closed before their text is read. The card checks are passed in as functions,
 * so the conflicts between options can be tested without a bootable card.
 */
#include "app/program/cli_actions.hpp"

#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>
#include <unistd.h>

#include "app/cli/next_cache_flag.hpp"
#include "app/program/run_gui.hpp"
#include "base/result_testing.hpp"
#include "base/temp_dir_testing.hpp"

namespace tarvo {
namespace {

TEST(NextFirmwareAction, WordsAndConflicts) {
  struct Case {
    std::string value;
    bool setup;
    std::string want, err;
  };
  const Case cases[] = {
      {"", false, "", ""},
      {"", true, "setup", ""},
      {" Check ", false, "check", ""},
      {"CLEANUP", false, "cleanup", ""},
      {"setup", true, "setup", ""},
      {"check", true, "", "-next-setup is -next-firmware setup; it cannot be given with -next-firmware check"},
      {" Cleanup", true, "", "-next-setup is -next-firmware setup; it cannot be given with -next-firmware cleanup"},
      {" reboot ", false, "", "-next-firmware \" reboot \": it is one of setup, check or cleanup"},
      {"reboot", true, "", "-next-firmware \"reboot\": it is one of setup, check or cleanup"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    auto r = nextFirmwareAction(c.value, c.setup);
    tarvo::test::ExpectResult(r, c.want, c.err);
  }
}

TEST(NextBootCacheFlag, ModesAndTheirError) {
  struct Case {
    std::string value;
    std::optional<nextCacheMode> want;
  };
  const Case cases[] = {
      {"auto", nextCacheMode::autoMode},
      {" off ", nextCacheMode::off},
      {"refresh\t", nextCacheMode::refresh},
      {"x", {}},
      {"Auto", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // Each row starts from refresh, which is not the initial mode, so a rejected value that reset
    // the mode to off would show up below.
    ASSERT_TRUE(applyNextBootCacheFlag("refresh").has_value());
    auto r = applyNextBootCacheFlag(c.value);
    if (c.want) {
      ASSERT_TRUE(r.has_value());
      EXPECT_EQ(currentNextCacheMode(), *c.want);
    } else {
      ASSERT_FALSE(r.has_value());
      // The raw value can stand between the quotes because the rejected rows hold nothing that
      // trimming or quoting would change.
      EXPECT_EQ(r.error().Message(), "-next-boot-cache \"" + c.value + "\": it is auto, off or refresh");
      EXPECT_EQ(currentNextCacheMode(), nextCacheMode::refresh);
    }
  }
}

// Output streams kept in memory for one run of the checks.
struct captured {
  char* outBuf = nullptr;
  char* errBuf = nullptr;
  std::size_t outLen = 0, errLen = 0;
  ConsoleStreams io;
  captured() {
    // open_memstream keeps the two addresses and brings the pointer and length up to date on a
    // flush or close, so this object must not be copied or moved while the streams are open.
    io.out = open_memstream(&outBuf, &outLen);
    io.err = open_memstream(&errBuf, &errLen);
  }
  // The buffers come from malloc and outlive their streams, so they are freed here, after take has
  // closed the streams.
  ~captured() {
    std::free(outBuf);
    std::free(errBuf);
  }
  // Call it once per object: closing the streams is what makes the buffers and lengths final, and
  // they cannot be closed twice.
  std::pair<std::string, std::string> take() {
    std::fclose(io.out);
    std::fclose(io.err);
    return {std::string(outBuf, outLen), std::string(errBuf, errLen)};
  }
};

// Boot files that are always found, and cards that always pass.
NextCardChecks everyCardBoots() {
  NextCardChecks c;
  c.locate = [](std::string_view) {
    return std::tuple<NextBootFiles, bool, std::string>{{"boot", "", "", "boot/next-card.img"}, true, ""};
  };
  c.verify = [](const std::string&) -> Result<void> { return {}; };
  return c;
}

TEST(CheckCommandLine, ConflictsOfThePrimaryMachine) {
  const test::TempDir dir("card");
  // The card file is empty, which is enough because the verify function of everyCardBoots accepts
  // a card without reading it.
  const std::string card = dir.Write("card.img", std::string_view());
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;
  };
  const std::string cardConflict =
      "Error: -multi names an SD card for this Next: it cannot be used with -sdcard or -next-classic\n";
  const std::string autorunConflict =
      "Error: -autorun puts its own tape in the machine and runs it from a cold start: it cannot be used with -tape "
      "or -snapshot\n";
  // What counts is which machine is the primary. In "48k,next" it is the second, so the autorun
  // list ",p.bas" gives it a file and -tape conflicts; in "next,48k" it is the first, whose entry
  // is empty, and the same options pass. The card rows work the same way.
  const Case cases[] = {
      {{"-multi=48k,next/" + card, "-next-classic"}, 2, cardConflict},
      {{"-multi=next/" + card, "-sdcard=x.img"}, 2, cardConflict},
      // The primary Next has no card of its own: no conflict.
      {{"-multi=next,next/" + card, "-next-classic", "-version"}, 0, ""},
      {{"-autorun=p.bas", "-snapshot=s.z80"}, 2, autorunConflict},
      {{"-multi=3", "-autorun=,p.bas,", "-tape=t.tap", "-version"}, 0, ""},
      {{"-multi=next,48k", "-autorun=,p.bas", "-tape=t.tap"}, 0, ""},
      {{"-multi=48k,next", "-autorun=,p.bas", "-tape=t.tap"}, 2, autorunConflict},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    captured cap;
    auto r = checkCommandLine(c.args, "tarvo", cap.io, everyCardBoots());
    auto [out, err] = cap.take();
    EXPECT_EQ(err, c.err);
    // The result holds either an exit code or a plan to start from; a plan is right only for a row
    // that wants 0.
    if (auto* code = std::get_if<int>(&r))
      EXPECT_EQ(*code, c.code);
    else
      EXPECT_EQ(0, c.code);
  }
}

TEST(CheckCommandLine, PlanForTheWindow) {
  captured cap;
  auto r = checkCommandLine(
      std::vector<std::string>{"-multi=48k,next", "-model=128k", "-listen=5000", "-layout=grid", "-scale=2"}, "tarvo",
      cap.io, builtinCardChecks());
  auto [out, err] = cap.take();
  EXPECT_EQ(out + err, "");
  auto* plan = std::get_if<StartPlan>(&r);
  ASSERT_NE(plan, nullptr);
  // The index counts from 0, so this is the second machine. Its model comes from -multi and wins
  // over -model=128k.
  EXPECT_EQ(plan->primary, 1u);
  EXPECT_EQ(plan->model, "next");
  // One port for each machine, counted up from -listen: 5000, then 5001.
  EXPECT_EQ(plan->ports, (std::vector<int>{5000, 5001}));
  // Without -autorun the list still has an empty entry for each machine.
  EXPECT_EQ(plan->autoruns, (std::vector<std::string>{"", ""}));
  EXPECT_EQ(plan->layoutCaption, "Grid");
  // The set holds the options given, in sorted order whatever their order in the arguments. The
  // dzrpBreak checked below is not among them, so its true is a default.
  EXPECT_EQ(plan->opts.explicitOptions, (std::set<std::string>{"layout", "listen", "model", "multi", "scale"}));
  EXPECT_EQ(plan->opts.scale, 2);
  EXPECT_TRUE(plan->opts.dzrpBreak);
}

}  // namespace
}  // namespace tarvo
