// GIF recording: a machine records an animated GIF of what it shows, frame by
// frame inside its emulated frames. A menu recording runs two seconds and is
// written into the screenshots folder under a screenshot name; a script
// recording goes to a path of its own with its own frame count, step and zoom.
// When the frames are in, a background task fits them to one size, chooses a
// palette of at most 256 colours, encodes the GIF and writes it; the result
// comes back through a small queue and is announced as a notice.
//
// HOWTO:
//   if (!StartGIF(m, "screenshots", false, std::chrono::system_clock::now())) m.notice("busy");
//   m.RunFrame();                    // each frame captures through shotFrame
//   announceShots(m);                // once per turn of the window loop
//   auto done = StartScriptGIF(m, "out/demo.gif", 25, 3, 2);   // (*done)->TryPop() when finished
//
// The recorder sits in the machine's screenshot slot (Tarvo::shots) as a
// shotState. Recordings are started on the window thread; whoever starts one
// on a machine that another thread may be running holds the machine's lock.
// Frames are captured by the thread that runs the machine's frames, under its
// lock; notices are given only on the thread that made the machine's
// shotState (the window thread), so results captured elsewhere wait in the
// queue for the window loop's announceShots. The encoder tasks are threads
// that the shotState joins when it goes, so a machine outlives its tasks.
//
// Sections (file that defines them):
//   gif_recorder.cpp  shotState, machineShots, StartGIF, StartScriptGIF,
//                     shotFrame, announceShots, the encoder task
//   gif_encode.cpp    fitFrame, gifPalette, medianCut, encodeGIF
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/capture/capture.hpp"
#include "app/machine/companions.hpp"
#include "app/machine/machine.hpp"
#include "base/error.hpp"
#include "base/types.hpp"

namespace tarvo {

// A small queue between threads that never waits: a push to a full queue is
// refused, a pop from an empty one gives none.
template <class T, std::size_t N>
class BoundedQueue {
 public:
  bool TryPush(T v) {
    std::lock_guard lock(mu_);
    if (items_.size() >= N) return false;
    items_.push_back(std::move(v));
    return true;
  }
  std::optional<T> TryPop() {
    std::lock_guard lock(mu_);
    if (items_.empty()) return std::nullopt;
    T v = std::move(items_.front());
    items_.pop_front();
    return v;
  }

 private:
  std::mutex mu_;
  std::deque<T> items_;
};

// The outcome of a menu recording: the written path (empty on failure) or
// the error.
struct ShotResult {
  ShotFormat Format = ShotFormat::GIF;
  std::string Path;
  std::optional<Error> Err;
};
using ShotResults = BoundedQueue<ShotResult, 8>;
// A script recording's outcome: none on success, else the error.
using GIFDone = BoundedQueue<std::optional<Error>, 1>;

// One recording in progress.
struct gifRecorder {
  bool border = false;
  std::string machine;  // the machine field for the file name
  ShotTime started;
  std::vector<RGBAImage> frames;
  int tick = 0;                   // emulated frames seen since the start
  int want = 0;                   // frames to capture; 0 or less: 50
  int every = 0;                  // capture every n-th frame; 0 or less: 2
  int zoom = 0;                   // whole-number scale; 0 or less: 1
  std::string path;               // a script recording's target; empty for a menu recording
  std::string dir;                // a menu recording's screenshots folder
  std::shared_ptr<GIFDone> done;  // a script recording's outcome
};

// A machine's screenshot state, held in its screenshot slot.
class shotState final : public ScreenshotCompanion {
 public:
  explicit shotState(Tarvo& m) : home(std::this_thread::get_id()), m_(m) {}
  ~shotState() override;
  void Frame() override;

  std::unique_ptr<gifRecorder> rec;      // the recording in progress, or none
  std::shared_ptr<ShotResults> results;  // made by the first menu recording
  std::thread::id home;                  // the thread that gives notices

  // Hands a full recording to a task of its own.
  void launch(std::unique_ptr<gifRecorder> r, int delay);
  // Whether a finished recording is still being encoded or written.
  [[nodiscard]] bool encoding() const;

 private:
  struct task {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };
  void reap();
  Tarvo& m_;
  std::vector<task> tasks_;
};

// gif_recorder.cpp
// The machine's shotState, installed in its screenshot slot when empty.
[[nodiscard]] shotState& machineShots(Tarvo& m);
// Starts a menu recording of two seconds into dir; false when one is
// collecting frames already.
[[nodiscard]] bool StartGIF(Tarvo& m, const std::string& dir, bool border, ShotTime now);
// Starts a script recording without border into path; the queue its outcome
// arrives on, or "a GIF is being recorded already".
[[nodiscard]] Result<std::shared_ptr<GIFDone>> StartScriptGIF(Tarvo& m, const std::string& path, int frames, int every,
                                                              int zoom);
// Once at the end of every emulated frame: announces results (on the window
// thread), captures a frame when due, hands a full recording to its task.
void shotFrame(Tarvo& m);
// Gives the notice of every result that is waiting now.
void announceShots(Tarvo& m);

// gif_encode.cpp
// A picture of w x h, opaque, black where the source does not reach: the
// source scaled by the whole factor that makes it exactly fill, else centred
// at scale 1.
[[nodiscard]] RGBAImage fitFrame(const RGBAImage& src, int w, int h);

// One colour of the frames (red << 16 | green << 8 | blue) and its pixels.
struct colourCount {
  u32 rgb = 0;
  u64 n = 0;
};
// A box of medianCut: colours [start, start + count) of the list.
struct colourBox {
  std::size_t start = 0, count = 0;
};
// Cuts the colours (sorted by value) into up to target boxes, reordering the
// list in place; boxes in the order they were made.
[[nodiscard]] std::vector<colourBox> medianCut(std::vector<colourCount>& colours, int target);

struct GIFPalette {
  std::vector<u32> colours;           // red << 16 | green << 8 | blue
  std::unordered_map<u32, u8> index;  // each colour of the frames to its entry
};
// Exact and sorted by value for 256 colours or fewer, else the count-weighted
// means of medianCut's boxes.
[[nodiscard]] GIFPalette gifPalette(const std::vector<RGBAImage>& frames);
// The GIF of the frames, each with delay hundredths of a second, looping for
// ever; "there are no frames to make a GIF of" without frames.
[[nodiscard]] Result<std::vector<u8>> encodeGIF(const std::vector<RGBAImage>& frames, int delay);

}  // namespace tarvo
