// The firmware job: one run of the Next's boot-file setup (nextcard::Setup),
// with its progress kept where another thread can read it, and the
// command-line setup that runs a job and prints its progress.
//
//   auto job = newFirmwareJob(dir, distURL, bootURL);
//   job->Start();                        // on a task of its own
//   if (job->State().Finished) ...       // from the window thread, every frame
//   job->Cancel();                       // any time; the setup then stops
//
// Threads: Start runs the setup on a std::thread owned by the job; State and
// Cancel may be called from any thread. The task is joined by Join, or by the
// destructor, which cancels it first. A job is used for one run only.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/error.hpp"
#include "pkg/fetch/fetch.hpp"
#include "pkg/nextcard/setup.hpp"

namespace tarvo {

// The names of the boot files, in order.
inline constexpr std::array<std::string_view, 3> kFirmwareNames{"nextboot.rom", "enNxtmmc.rom", "next-card.img"};

// A job's progress.
struct firmwareState {
  nextcard::Stage Stage = nextcard::Stage::BootROM;
  i64 Done = 0, Total = 0;   // what the setup last told for the stage
  bool Finished = false;     // the run has returned
  std::optional<Error> Err;  // its error; none on success
};

// The setup a job runs: nextcard::Setup unless a test gives another.
using firmwareRunFunc =
    std::function<Result<void>(const fetch::CancelToken&, const nextcard::Options&, const nextcard::Progress&)>;

class firmwareJob {
 public:
  firmwareJob(nextcard::Options o, firmwareRunFunc r) : opts(std::move(o)), run(std::move(r)) {}
  ~firmwareJob();
  firmwareJob(const firmwareJob&) = delete;
  firmwareJob& operator=(const firmwareJob&) = delete;

  // Runs the setup on the calling thread; progress (may be null) is told too.
  [[nodiscard]] Result<void> Run(const fetch::CancelToken& ctx, const nextcard::Progress& progress);
  // Runs the setup on a task of its own with a context Cancel stops.
  void Start();
  // Stops a started job; nothing when none was started.
  void Cancel();
  // A copy of the progress.
  [[nodiscard]] firmwareState State() const;
  // Waits for a started task to end.
  void Join();

  const nextcard::Options opts;
  const firmwareRunFunc run;

 private:
  mutable std::mutex mu;
  firmwareState state;
  std::optional<fetch::CancelSource> cancel;
  std::thread task_;
};

// The setup's options for folder with the two addresses, trimmed (empty
// means the built-in one).
[[nodiscard]] nextcard::Options firmwareOptions(const std::string& folder, std::string_view distURL,
                                                std::string_view bootURL);

// A job for folder with the two addresses (firmwareOptions); a null run
// means nextcard::Setup.
[[nodiscard]] std::unique_ptr<firmwareJob> newFirmwareJob(const std::string& folder, std::string_view distURL,
                                                          std::string_view bootURL, firmwareRunFunc run = nullptr);

// The command-line setup: prints what will be done, runs a job on this
// thread with a printer of its progress, and "Verified. ..." on success.
[[nodiscard]] Result<void> runNextSetup(const std::string& folder, std::string_view distURL, std::string_view bootURL,
                                        std::FILE* w, firmwareRunFunc run = nullptr);

// Prints each stage's name once and at most eleven percentage lines per stage.
class setupPrinter {
 public:
  explicit setupPrinter(std::FILE* w) : w_(w) {}
  void operator()(nextcard::Stage stage, i64 done, i64 total);

 private:
  std::FILE* w_;
  int lastStage_ = -1;
  i64 lastTenth_ = -1;
};

}  // namespace tarvo
