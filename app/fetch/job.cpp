/*
 * Runs the setup of the boot files as a job whose progress and result can be read from another
 * thread. The window calls Start, polls State and may Cancel; runNextSetup calls Run on its own
 * thread and prints instead. Both ways go through Run, which records each report under the mutex.
 */
#include "app/fetch/job.hpp"

#include <fmt/format.h>

#include "base/text.hpp"

namespace tarvo {

firmwareJob::~firmwareJob() {
  // Cancel comes first so that Join needn't wait for a whole download. The task uses this object,
  // so it must end before the members go.
  Cancel();
  Join();
}

Result<void> firmwareJob::Run(const fetch::CancelToken& ctx, const nextcard::Progress& progress) {
  Result<void> r = run(ctx, opts, [&](nextcard::Stage s, i64 done, i64 total) {
    {
      std::lock_guard l(mu);
      state.Stage = s;
      state.Done = done;
      state.Total = total;
    }
    // Called after the lock is released, so a slow callback doesn't hold up State and may call it.
    if (progress) progress(s, done, total);
  });
  std::lock_guard l(mu);
  // Set under the same lock as Err, so whoever sees Finished also sees the result.
  state.Finished = true;
  if (r) {
    state.Err.reset();
  } else {
    state.Err = r.error();
  }
  return r;
}

void firmwareJob::Start() {
  fetch::CancelToken token;
  {
    std::lock_guard l(mu);
    // A new source for each start, made before the thread so that a Cancel right after Start
    // reaches it. An earlier task must be joined by then: assigning over a joinable std::thread
    // ends the program.
    cancel.emplace();
    token = cancel->Token();
  }
  task_ = std::thread([this, token] { (void)Run(token, nullptr); });
}

void firmwareJob::Cancel() {
  std::optional<fetch::CancelSource> c;
  {
    std::lock_guard l(mu);
    c = cancel;
  }
  if (c) c->Cancel();
}

firmwareState firmwareJob::State() const {
  std::lock_guard l(mu);
  return state;
}

void firmwareJob::Join() {
  // Does nothing if no task was started or it is already joined.
  if (task_.joinable()) task_.join();
}

nextcard::Options firmwareOptions(const std::string& folder, std::string_view distURL, std::string_view bootURL) {
  nextcard::Options o;
  o.Dir = folder;
  o.DistributionURL = std::string(TrimSpace(distURL));
  o.BootROMURL = std::string(TrimSpace(bootURL));
  return o;
}

std::unique_ptr<firmwareJob> newFirmwareJob(const std::string& folder, std::string_view distURL,
                                            std::string_view bootURL, firmwareRunFunc run) {
  nextcard::Options o = firmwareOptions(folder, distURL, bootURL);
  if (!run)
    run = [](const fetch::CancelToken& ctx, const nextcard::Options& opts, const nextcard::Progress& p) {
      return nextcard::Setup(ctx, opts, p);
    };
  return std::make_unique<firmwareJob>(std::move(o), std::move(run));
}

void setupPrinter::operator()(nextcard::Stage stage, i64 done, i64 total) {
  if (static_cast<int>(stage) != lastStage_) {
    lastStage_ = static_cast<int>(stage);
    // No tenth equals -1, so a new stage prints its first line even at 0%.
    lastTenth_ = -1;
    fmt::print(w_, "{}...\n", nextcard::String(stage));
  }
  // Prints once per tenth: 7 of 70 MB gives 1 and prints 10%, 13 MB gives 1 again and prints
  // nothing. A total of 0 is skipped, which also avoids dividing by it.
  if (total >= 1 && done * 10 / total != lastTenth_) {
    lastTenth_ = done * 10 / total;
    fmt::print(w_, "  {:3d}%  {:.1f} of {:.1f} MB\n", done * 100 / total, static_cast<double>(done) / (1 << 20),
               static_cast<double>(total) / (1 << 20));
  }
}

Result<void> runNextSetup(const std::string& folder, std::string_view distURL, std::string_view bootURL, std::FILE* w,
                          firmwareRunFunc run) {
  const std::string dist = std::string(TrimSpace(distURL)).empty() ? std::string(nextcard::kDistributionURL)
                                                                   : std::string(TrimSpace(distURL));
  const std::string boot =
      std::string(TrimSpace(bootURL)).empty() ? std::string(nextcard::kBootROMURL) : std::string(TrimSpace(bootURL));
  fmt::print(w, "Next boot files: {}, {} and {}, kept in {}\n", kFirmwareNames[0], kFirmwareNames[1], kFirmwareNames[2],
             folder);
  fmt::print(w, "  distribution (about 70 MB): {}\n", dist.empty() ? "none given" : dist);
  fmt::print(w, "  boot ROM: {}\n", boot.empty() ? "none given" : boot);
  fmt::print(w,
             "  what is already there is kept; about 2.2 GB of disk is used while the card is built, 1.1 GB "
             "afterwards\n");
  std::fflush(w);
  auto job = newFirmwareJob(folder, dist, boot, std::move(run));
  setupPrinter printer(w);
  if (auto r = job->Run(fetch::CancelToken(),
                        [&](nextcard::Stage s, i64 d, i64 t) {
                          printer(s, d, t);
                          std::fflush(w);
                        });
      !r)
    return r;
  fmt::print(w, "Verified. -model=next now boots NextZXOS from {}\n", folder);
  return {};
}

}  // namespace tarvo
