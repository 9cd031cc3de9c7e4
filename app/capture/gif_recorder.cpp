// The recorder: frames captured at the end of emulated frames, a task per
// finished recording, and the results queue the window loop announces.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/capture/capture_internal.hpp"
#include "app/capture/gif.hpp"
#include "base/file.hpp"

namespace tarvo {

namespace {

// 50 pictures, one every 2 emulated frames, each shown for 4 hundredths of a second, make the two
// seconds of a menu recording.
constexpr int kDefaultWant = 50, kDefaultEvery = 2;

// Writes bytes whole through a temporary file in the target's folder, renamed
// over the target, so that a failed write leaves an existing file as it was.
Result<void> writeWhole(const std::string& path, std::span<const u8> bytes) {
  const std::filesystem::path target(path);
  const std::filesystem::path parent = target.parent_path();
  if (!parent.empty()) {
    if (auto made = makeFolders(parent.string()); !made) return Fail(made.error());
  }
  // The temporary file sits beside the target because rename cannot cross file systems. For
  // out/demo.gif it is out/.demo.gif.XXXXXX, and mkstemp replaces the X's in the string itself.
  std::string tmp = (parent / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(tmp.data());
  if (fd < 0) return Failf("create {}: {}", tmp, ErrnoText(errno));
  int failed = 0;
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes with some still to go is turned into EIO, as repeating it could loop for
    // ever.
    if (n <= 0) {
      failed = n < 0 ? errno : EIO;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // mkstemp makes the file readable by its owner only; this opens it for reading by others.
  if (failed == 0 && ::fchmod(fd, 0644) != 0) failed = errno;
  // The descriptor is closed even after a failure, and the first error is the one kept. Closing
  // may itself report a write error, so the rename waits for it.
  if (::close(fd) != 0 && failed == 0) failed = errno;
  if (failed == 0 && std::rename(tmp.c_str(), path.c_str()) != 0) failed = errno;
  if (failed != 0) {
    ::unlink(tmp.c_str());
    return Failf("write {}: {}", path, ErrnoText(failed));
  }
  return {};
}

// The background task of one recording.
void encodeAndWrite(gifRecorder& r, int delay, const std::shared_ptr<ShotResults>& results) {
  auto bytes = encodeGIF(r.frames, delay);
  // The pictures are no longer needed once encoded, so they are released before the file is
  // written.
  r.frames.clear();
  if (!r.path.empty()) {
    std::optional<Error> outcome;
    if (!bytes) {
      outcome = bytes.error();
    } else if (auto written = writeWhole(r.path, *bytes); !written) {
      outcome = written.error();
    }
    // An empty outcome is pushed on success too, so the script can tell finished from still
    // running.
    if (r.done) r.done->TryPush(std::move(outcome));
    return;
  }
  ShotResult res;
  if (!bytes) {
    res.Err = bytes.error();
  } else if (auto path = writeScreenshotFile(r.dir, r.machine, r.started, "gif", *bytes); !path) {
    res.Err = path.error();
  } else {
    res.Path = *path;
  }
  if (results) results->TryPush(std::move(res));  // a full queue drops it
}

}  // namespace

shotState::~shotState() {
  // Waits for encodings still running; destroying a thread that was not joined would end the
  // program.
  for (task& t : tasks_) t.thread.join();
}

void shotState::Frame() { shotFrame(m_); }

bool shotState::encoding() const {
  return std::ranges::any_of(tasks_, [](const task& t) { return !t.finished->load(); });
}

// Joining here hardly waits, because setting finished is the last thing a task does.
void shotState::reap() {
  std::erase_if(tasks_, [](task& t) {
    if (!t.finished->load()) return false;
    t.thread.join();
    return true;
  });
}

void shotState::launch(std::unique_ptr<gifRecorder> r, int delay) {
  reap();
  auto finished = std::make_shared<std::atomic<bool>>(false);
  // The task owns the recording and shares the results queue and the flag, and has no reference to
  // the machine. results is null when no menu recording was ever started.
  std::thread thread([r = std::move(r), delay, results = results, finished]() mutable {
    encodeAndWrite(*r, delay, results);
    // The recording is released before the flag is set, so encoding() turns false only after its
    // memory is gone.
    r.reset();
    finished->store(true);
  });
  tasks_.push_back({std::move(thread), std::move(finished)});
}

shotState& machineShots(Tarvo& m) {
  if (auto* s = dynamic_cast<shotState*>(m.shots.get())) return *s;
  // The constructor takes the calling thread as home, so the first call decides which thread gives
  // notices.
  m.shots = std::make_unique<shotState>(m);
  return static_cast<shotState&>(*m.shots);
}

bool StartGIF(Tarvo& m, const std::string& dir, bool border, ShotTime now) {
  shotState& s = machineShots(m);
  // Only a recording still collecting frames refuses a new one; one being encoded has already left
  // rec.
  if (s.rec) return false;
  if (!s.results) s.results = std::make_shared<ShotResults>();
  // want, every and zoom stay 0, which shotFrame replaces with its defaults.
  auto r = std::make_unique<gifRecorder>();
  r->border = border;
  r->machine = ShotMachineName(m);
  r->started = now;
  r->dir = dir;
  s.rec = std::move(r);
  return true;
}

Result<std::shared_ptr<GIFDone>> StartScriptGIF(Tarvo& m, const std::string& path, int frames, int every, int zoom) {
  shotState& s = machineShots(m);
  if (s.rec) return Failf("a GIF is being recorded already");
  auto r = std::make_unique<gifRecorder>();
  r->machine = ShotMachineName(m);
  r->started = std::chrono::system_clock::now();
  r->want = frames;
  r->every = every;
  r->zoom = zoom;
  r->path = path;
  r->done = std::make_shared<GIFDone>();
  // The caller and the recording share the queue, so the outcome can be read after the recording
  // is gone.
  auto done = r->done;
  s.rec = std::move(r);
  return done;
}

void shotFrame(Tarvo& m) {
  auto* s = dynamic_cast<shotState*>(m.shots.get());
  if (s == nullptr) return;
  // Comes before the check for a recording, so results are announced when nothing is being
  // recorded.
  if (std::this_thread::get_id() == s->home) announceShots(m);
  if (!s->rec) return;
  gifRecorder& r = *s->rec;
  const int step = r.every > 0 ? r.every : kDefaultEvery;
  const int want = r.want > 0 ? r.want : kDefaultWant;
  const int zoom = r.zoom > 0 ? r.zoom : 1;
  // Two hundredths of a second for each emulated frame, so every = 3 gives a delay of 6.
  const int delay = r.every > 0 ? 2 * r.every : 4;
  // The first capture falls on tick 0; with step 3 the next are on 3 and 6. A due tick without a
  // picture adds no frame, so the recording runs longer.
  if (r.tick % step == 0) {
    if (auto pic = ShotImage(m, r.border, NextPictureOf(m).get())) {
      r.frames.push_back(zoom == 1 ? std::move(*pic) : fitFrame(*pic, zoom * pic->width, zoom * pic->height));
    }
  }
  r.tick++;
  // Moving rec out leaves the slot free for a new recording. The task now owns what r refers to,
  // so r must not be used after this.
  if (static_cast<int>(r.frames.size()) >= want) s->launch(std::move(s->rec), delay);
}

void announceShots(Tarvo& m) {
  auto* s = dynamic_cast<shotState*>(m.shots.get());
  if (s == nullptr || !s->results) return;
  // The queue is emptied first, so results that arrive while notices are given wait for the next
  // call.
  std::vector<ShotResult> now;
  while (auto r = s->results->TryPop()) now.push_back(std::move(*r));
  for (const ShotResult& r : now) {
    if (r.Err) {
      m.notice(fmt::format("The GIF could not be saved: {}", *r.Err));
    } else {
      m.notice(fmt::format("Saved {}", std::filesystem::path(r.Path).filename().string()));
    }
  }
}

}  // namespace tarvo
