/*
 * Drives the firmware job, the command-line setup and the progress printer with run functions of
 * the tests' own, so no boot file is fetched. The job's task and the test thread meet through
 * State: the task reports progress, and the test polls for it before it cancels. Printed text is
 * caught in memory and compared with the expected lines.
 */
#include "app/fetch/job.hpp"

#include <chrono>
#include <cstdio>
#include <thread>

#include <gtest/gtest.h>

#include "base/memstream_testing.hpp"

namespace tarvo {
namespace {

using nextcard::Stage;

using Captured = test::MemStream;

TEST(FirmwareJob, ACancelledStartedJobFinishesWithTheCancellationError) {
  auto job = newFirmwareJob(
      "/nowhere", "", "",
      [](const fetch::CancelToken& ctx, const nextcard::Options&, const nextcard::Progress& p) -> Result<void> {
        // A Done other than 0 tells the polling test thread that the task has reached this point.
        p(Stage::Distribution, 5, 10);
        // Loops until Sleep returns false, which the test counts on Cancel to bring about.
        while (ctx.Sleep(std::chrono::milliseconds(5))) {
        }
        return Fail(fetch::Cancelled());
      });
  EXPECT_FALSE(job->State().Finished);
  EXPECT_EQ(job->State().Stage, Stage::BootROM);
  job->Start();
  // Gives up after 5000 waits of 1 ms, so a job that reports nothing fails the test instead of
  // hanging it.
  for (int i = 0; i < 5000 && job->State().Done == 0; i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(job->State().Stage, Stage::Distribution);
  job->Cancel();
  for (int i = 0; i < 5000 && !job->State().Finished; i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const firmwareState st = job->State();
  ASSERT_TRUE(st.Finished);
  ASSERT_TRUE(st.Err);
  EXPECT_TRUE(Is(*st.Err, ErrCancelled));
  job->Join();
}

TEST(FirmwareJob, AddressesLoseTheirBlanksAndCancelBeforeStartDoesNothing) {
  auto job = newFirmwareJob("/d", "  http://a/d.zip \n", "\thttp://b/boot.rom ");
  EXPECT_EQ(job->opts.Dir, "/d");
  EXPECT_EQ(job->opts.DistributionURL, "http://a/d.zip");
  EXPECT_EQ(job->opts.BootROMURL, "http://b/boot.rom");
  job->Cancel();
  EXPECT_FALSE(job->State().Finished);
}

TEST(SetupPrinter, EachStageOnceWithAtMostElevenLinesAndNoneWithoutATotal) {
  Captured out;
  setupPrinter p(out.f());
  // Steps of 1/64 of the total: the 10% line comes at the seventh step, 114688 of 1048576 bytes,
  // which is 10.9%.
  for (i64 d = 0; d <= 1 << 20; d += 1 << 14) p(Stage::Distribution, d, 1 << 20);
  p(Stage::Verifying, 0, 0);
  const std::string text = out.Text();
  EXPECT_TRUE(text.starts_with("Downloading the distribution...\n    0%  0.0 of 1.0 MB\n   10%  0.1 of 1.0 MB\n"))
      << text;
  EXPECT_TRUE(text.ends_with("  100%  1.0 of 1.0 MB\nVerifying...\n")) << text;
  // Two stage names and the eleven lines from 0% to 100%; a total of 0 adds no percentage.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1 + 11 + 1);
}

TEST(RunNextSetup, PrintsWhatItDoesAndTheVerifiedLine) {
  Captured out;
  auto r = runNextSetup("/boot files", " http://d/dist.zip ", "", out.f(),
                        [](const fetch::CancelToken&, const nextcard::Options& o, const nextcard::Progress& p) {
                          EXPECT_EQ(o.BootROMURL, "");
                          p(Stage::Verifying, 0, 0);
                          return Result<void>{};
                        });
  ASSERT_TRUE(r);
  EXPECT_EQ(out.Text(),
            "Next boot files: nextboot.rom, enNxtmmc.rom and next-card.img, kept in /boot files\n"
            "  distribution (about 70 MB): http://d/dist.zip\n"
            "  boot ROM: none given\n"
            "  what is already there is kept; about 2.2 GB of disk is used while the card is built, 1.1 GB afterwards\n"
            "Verifying...\n"
            "Verified. -model=next now boots NextZXOS from /boot files\n");
}

}  // namespace
}  // namespace tarvo
