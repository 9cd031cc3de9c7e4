// The gif barrier: records an animated GIF of the machine's picture over a
// number of its frames and holds the script until the file is written.
//
// The recording itself is the machine's recorder's (app/capture): it
// captures at the end of the machine's frames, then hands the pictures to an
// encoder task whose outcome arrives on the completion queue. The barrier
// checks the words, guards the memory the pictures will take, starts the
// recording and polls the queue once a tick: without waiting while frames
// are captured, and for at most two minutes once the capture is over and
// only the encoder is left.
#include <chrono>
#include <thread>

#include "app/scripts/scheduler.hpp"
#include "app/scripts/words_internal.hpp"
#include "base/path.hpp"
#include "base/quote.hpp"
#include "base/text.hpp"

namespace tarvo {

namespace {

constexpr std::string_view kGIFUsage = "usage: gif <name> [frames=N] [every=N] [zoom=N]";
constexpr i64 kMaxGIFFrames = 1000, kMaxGIFEvery = 50, kMaxGIFZoom = 16;
// The pictures of a recording are all held until it is encoded.
constexpr u64 kGIFMemoryLimit = u64(512) << 20;
// Ticks a GIF barrier allows beyond the frames it captures.
constexpr i64 kGIFSlack = 250;
// How long a tick waits for the encoder once the capture is over.
constexpr std::chrono::seconds kEncodeWait{120};
constexpr std::chrono::milliseconds kEncodePoll{5};

struct gifWords {
  std::string name;
  i64 frames = 50, every = 2, zoom = 1;
};

// The words in order; the first bad one decides the error.
Result<gifWords> parseGIFWords(std::span<const std::string> words) {
  gifWords g;
  bool named = false;
  for (const std::string& w : words) {
    const std::size_t eq = w.find('=');
    if (eq == std::string::npos) {
      if (named) return Failf("{}: more than one name", kGIFUsage);
      g.name = w;
      named = true;
      continue;
    }
    const std::string_view key = std::string_view(w).substr(0, eq);
    const auto v = scriptwords::decimal(std::string_view(w).substr(eq + 1));
    if (!v) return Failf("{}: {} is not a number", kGIFUsage, w);
    if (key == "zoom") {
      if (*v < 1 || *v > kMaxGIFZoom) return Failf("zoom={}: from 1 to {}", *v, kMaxGIFZoom);
      g.zoom = *v;
    } else if (key == "every") {
      if (*v < 1 || *v > kMaxGIFEvery)
        return Failf("every={}: from 1 to {} machine frames for each frame of the GIF", *v, kMaxGIFEvery);
      g.every = *v;
    } else if (key == "frames") {
      if (*v < 1 || *v > kMaxGIFFrames) return Failf("frames={}: from 1 to {}", *v, kMaxGIFFrames);
      g.frames = *v;
    } else {
      return Failf("{}: {} is not an option", kGIFUsage, Quote(key));
    }
  }
  if (!named) return Failf("{}", kGIFUsage);
  return g;
}

bool endsWithGIF(std::string_view name) { return name.size() >= 4 && ToLower(name.substr(name.size() - 4)) == ".gif"; }

// The machine's recorder while it still captures the recording of done.
bool capturing(Tarvo& m, const std::shared_ptr<GIFDone>& done) {
  const auto* s = dynamic_cast<const shotState*>(m.shots.get());
  return s != nullptr && s->rec != nullptr && s->rec->done == done;
}

}  // namespace

Result<void> Scheduler::beginGIF(Tarvo& m, const Action& a) {
  const auto w = parseGIFWords(a.Args);
  if (!w) return std::unexpected(w.error());
  std::string name = w->name;
  if (!endsWithGIF(name)) name += ".gif";
  if (const RGBAImage pic = m.DecodeDisplay(); pic.width > 0 && pic.height > 0) {
    const u64 bytes = gifMemory(int(w->frames), int(w->zoom), pic.width, pic.height);
    if (bytes > kGIFMemoryLimit)
      return Failf("{} at zoom={} is {} MB in memory: fewer frames or a smaller zoom", CountOf(w->frames, "frame"),
                   w->zoom, bytes / (u64(1) << 20));
  }
  const std::string path = JoinPath({cfg.ShotDir, name});
  auto done = StartScriptGIF(m, path, int(w->frames), int(w->every), int(w->zoom));
  if (!done) return std::unexpected(done.error());
  gifActive = true;
  gifDone = std::move(*done);
  gifElapsed = 0;
  gifTimeout = w->frames * w->every + kGIFSlack;
  gifLine = a.Line;
  gifPath = path;
  gifDesc = fmt::format("{}, every {}, zoom={}", CountOf(w->frames, "frame"), w->every, w->zoom);
  progress("frame {} -> recording {} ({})", frame, gifPath, gifDesc);
  return {};
}

bool Scheduler::pollGIF(Tarvo& m) {
  std::optional<std::optional<Error>> result = gifDone->TryPop();
  if (!result && !capturing(m, gifDone)) {
    // Only the encoder is left: wait for it, holding the frame loop.
    const auto deadline = std::chrono::steady_clock::now() + kEncodeWait;
    while (!(result = gifDone->TryPop()) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(kEncodePoll);
    if (!result) gifElapsed = gifTimeout;
  }
  if (result) {
    if (*result)
      warn("line {}: gif: {} could not be written: {}", gifLine, gifPath, **result);
    else
      progress("frame {} -> {} ({})", frame, gifPath, gifDesc);
  } else if (++gifElapsed < gifTimeout) {
    return false;
  } else {
    // Capturing stops and nothing is written. Only this barrier's recording
    // is dropped: a recording begun from the menu since then stays.
    if (capturing(m, gifDone)) static_cast<shotState&>(*m.shots).rec.reset();
    warn("line {}: gif: TIMED OUT after {}, {} is not written", gifLine, CountOf(gifTimeout, "frame"), gifPath);
  }
  gifActive = false;
  gifDone.reset();
  rebase = frame;
  return true;
}

}  // namespace tarvo
