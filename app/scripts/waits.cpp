// The barriers that wait for the machine: wait-boot, wait-screen, wait-attr,
// wait-mem and wait-tape-done (wait-stop lives with the debugger's verbs,
// gif with the recorder's).
//
// Every timed wait has one shape. It begins when its verb is at the head of
// the script and its words are right, and is polled in that same tick. A
// poll tests the condition first; when it holds, the wait ends. Otherwise
// the tick is counted, and once Elapsed reaches Timeout the wait warns and
// ends all the same. So a limit of T tests the condition on T ticks in a
// row, and a limit of 0 or 1 tests it once. Ending rebases the timeline on
// the current frame and moves past the barrier.
#include <fmt/ranges.h>

#include "app/debugger/debugger.hpp"
#include "app/scripts/scheduler.hpp"
#include "app/scripts/screen_text.hpp"
#include "app/scripts/words_internal.hpp"
#include "app/typing/boot_watch.hpp"
#include "base/quote.hpp"
#include "base/text.hpp"
#include "pkg/debug/engine.hpp"

namespace tarvo {

namespace {

// The limit of a wait whose words give none.
constexpr i64 kWaitFrames = 250;
constexpr std::string_view kTimeoutWord = "timeout=";

// The limit after "timeout=": "invalid timeout %q: %v".
Result<i64> timeoutOffset(std::string_view word) {
  word.remove_prefix(kTimeoutWord.size());
  auto n = parseOffset(word);
  if (!n) return Failf("invalid timeout {}: {}", Quote(word), n.error());
  return *n;
}

// How a machine that has started already began, for the boot wait's line.
std::string_view startedText(StartedBy how) {
  switch (how) {
    case StartedBy::Snapshot: return "from a snapshot";
    case StartedBy::BootCache: return "from its settled boot cache";
    case StartedBy::Program: return "running the code it was given";
    case StartedBy::ROM: break;
  }
  return "from its ROM";
}

}  // namespace

Result<std::pair<int, int>> parseRowSpec(std::string_view word) {
  if (word == "all") return std::pair{0, kScreenRows - 1};
  const std::size_t dash = word.find('-');
  if (dash == std::string_view::npos) {
    const auto r = scriptwords::decimal(word);
    if (!r || *r < 0 || *r >= kScreenRows) return Failf("bad row {}", Quote(word));
    return std::pair{int(*r), int(*r)};
  }
  const auto a = scriptwords::decimal(word.substr(0, dash)), b = scriptwords::decimal(word.substr(dash + 1));
  if (!a || !b || *a < 0 || *b >= kScreenRows || *b < *a) return Failf("bad row range {}", Quote(word));
  return std::pair{int(*a), int(*b)};
}

void Scheduler::pollBoot(Tarvo& m) {
  // The machine's boot watch decides; it has watched since the machine
  // started (or was reset), so a wait that begins while the machine starts
  // up ends when that start-up is seen, whatever the machine does next, and
  // one that begins later ends at once. The watch looks at every frame the
  // machine runs (several a tick while a typist types); the settled frame is
  // the tick that first saw its last change, counted from the wait's start.
  // A machine that started running (a snapshot, a boot cache, code given to
  // run) runs no start-up of its ROM: the wait ends at once, and says why.
  const bootWatch& w = WatchBoot(m, cfg.Model);
  if (m.startedBy != StartedBy::ROM) {
    rebase = frame;
    progress("boot ready at frame {} (the machine started {}: no start-up of its ROM to wait for); rebasing timeline",
             frame, startedText(m.startedBy));
    waiting.reset();
    next++;
    return;
  }
  const i64 change = w.Booted() ? w.boot.readyFrame : w.boot.lastChange;
  if (!waiting) {
    waiting = bootWaiting{.from = frame, .lastChange = change};
    progress("waiting for boot (model={})", w.model);
  }
  if (change != waiting->lastChange) {
    waiting->lastChange = change;
    waiting->settled = frame - waiting->from;
  }
  if (!w.Booted()) return;
  rebase = frame;
  progress("boot ready at frame {} (settled ~{}); rebasing timeline", frame, waiting->settled);
  waiting.reset();
  next++;
}

Result<void> Scheduler::beginWaitScreen(const Action& a) {
  constexpr std::string_view usage = "usage: wait-screen <row> <text> [timeout=<frames>]";
  std::span<const std::string> words = a.Args;
  if (words.size() < 2) return Failf("{}", usage);
  const auto row = scriptwords::screenRow(words[0]);
  if (!row) return std::unexpected(row.error());
  i64 timeout = kWaitFrames;
  if (words.back().starts_with(kTimeoutWord)) {
    const auto t = timeoutOffset(words.back());
    if (!t) return std::unexpected(t.error());
    timeout = *t;
    words = words.first(words.size() - 1);
  }
  if (words.size() < 2) return Failf("{}", usage);
  waitScreenActive = true;
  waitScreenRow = *row;
  waitScreenText = textArgument(words.subspan(1));
  waitScreenElapsed = 0;
  waitScreenTimeout = timeout;
  waitScreenLine = a.Line;
  progress("waiting for {} on row {} (timeout {})", Quote(waitScreenText), waitScreenRow, CountOf(timeout, "frame"));
  return {};
}

void Scheduler::pollWaitScreen(Tarvo& m) {
  const std::string got = scriptwords::rightTrimmed(ReadScreenRow(m, int(waitScreenRow)));
  if (got.find(waitScreenText) != std::string::npos) {
    progress("wait-screen matched {} on row {} at frame {}; rebasing timeline", Quote(waitScreenText), waitScreenRow,
             frame);
  } else if (++waitScreenElapsed < waitScreenTimeout) {
    return;
  } else {
    warn("line {}: wait-screen TIMED OUT after {} waiting for {} on row {} (got {})", waitScreenLine,
         CountOf(waitScreenTimeout, "frame"), Quote(waitScreenText), waitScreenRow, Quote(got));
  }
  endWait(waitScreenActive);
}

Result<void> Scheduler::beginWaitAttr(const Action& a) {
  const std::span<const std::string> words = a.Args;
  if (words.size() < 2) return Failf("usage: wait-attr <rowspec> <colourspec> [count=N] [timeout=<frames>]");
  const auto rows = parseRowSpec(words[0]);
  if (!rows) return std::unexpected(rows.error());
  // Read from the end, so that of two count= or timeout= words the first
  // one written is the one that stays.
  i64 count = 1, timeout = kWaitFrames;
  std::size_t end = words.size();
  for (; end > 1; end--) {
    const std::string_view w = words[end - 1];
    if (w.starts_with("count=")) {
      const auto n = scriptwords::decimal(w.substr(6));
      if (!n || *n < 1) return Failf("invalid count {}", Quote(w));
      count = *n;
    } else if (w.starts_with(kTimeoutWord)) {
      const auto n = parseOffset(w.substr(kTimeoutWord.size()));
      if (!n) return Failf("invalid timeout {}", Quote(w));
      timeout = *n;
    } else {
      break;
    }
  }
  const auto spec = words.subspan(1, end - 1);
  if (spec.empty()) return Failf("no colour spec given");
  const auto match = parseAttrSpec(spec);
  if (!match) return std::unexpected(match.error());
  waitAttrActive = true;
  waitAttrMatch = *match;
  waitAttrRowStart = rows->first;
  waitAttrRowEnd = rows->second;
  waitAttrCount = count;
  waitAttrElapsed = 0;
  waitAttrTimeout = timeout;
  waitAttrLine = a.Line;
  waitAttrDesc = fmt::format("rows {}-{} [{}] count>={}", rows->first, rows->second, fmt::join(spec, " "), count);
  progress("waiting for attributes {} (timeout {})", waitAttrDesc, CountOf(timeout, "frame"));
  return {};
}

void Scheduler::pollWaitAttr(Tarvo& m) {
  const int cells = CountAttrMatches(m, waitAttrMatch, int(waitAttrRowStart), int(waitAttrRowEnd));
  if (cells >= waitAttrCount) {
    progress("wait-attr matched {} ({}) at frame {}; rebasing timeline", waitAttrDesc, CountOf(cells, "cell"), frame);
  } else if (++waitAttrElapsed < waitAttrTimeout) {
    return;
  } else {
    warn("line {}: wait-attr TIMED OUT after {} waiting for {} (best {}/{} cells)", waitAttrLine,
         CountOf(waitAttrTimeout, "frame"), waitAttrDesc, cells, waitAttrCount);
  }
  endWait(waitAttrActive);
}

Result<void> Scheduler::beginWaitMem(Tarvo& m, const Action& a) {
  std::span<const std::string> words = a.Args;
  i64 timeout = kWaitFrames;
  if (!words.empty() && words.back().starts_with(kTimeoutWord)) {
    const auto t = timeoutOffset(words.back());
    if (!t) return std::unexpected(t.error());
    timeout = *t;
    words = words.first(words.size() - 1);
  }
  auto c = memCondition(m, words);
  if (!c) return Failf("usage: wait-mem <symbol|addr> [type] <op> <value> [timeout=<frames>]: {}", c.error());
  waitMemActive = true;
  waitMemView = c->view;
  waitMemCond = debug::Condition{.Cond = c->cond};
  waitMemCond.Seed(Engine(m).ViewReader(waitMemView), waitMemView);
  waitMemElapsed = 0;
  waitMemTimeout = timeout;
  waitMemLine = a.Line;
  waitMemDesc = c->desc;
  progress("waiting for {} (timeout {})", waitMemDesc, CountOf(timeout, "frame"));
  return {};
}

void Scheduler::pollWaitMem(Tarvo& m) {
  // The reader is made again each tick: the paging may have changed.
  const debug::ByteReader reader = Engine(m).ViewReader(waitMemView);
  const debug::StopCond& c = waitMemCond.Cond;
  const bool matched = c.Op == debug::StopOp::Changes ? waitMemCond.Fired(reader, waitMemView)
                                                      : waitMemView.holds(c.Op, c.Value, c.Text, reader);
  const std::string value = waitMemView.Format(reader);
  if (matched) {
    progress("wait-mem matched {} (value {}) at frame {}; rebasing timeline", waitMemDesc, value, frame);
  } else if (++waitMemElapsed < waitMemTimeout) {
    return;
  } else {
    warn("line {}: wait-mem TIMED OUT after {} waiting for {} (value {})", waitMemLine,
         CountOf(waitMemTimeout, "frame"), waitMemDesc, value);
  }
  endWait(waitMemActive);
}

Result<void> Scheduler::beginWaitTapeDone(const Action& a) {
  i64 timeout = kWaitFrames;
  if (!a.Args.empty()) {
    if (!a.Args[0].starts_with(kTimeoutWord)) return Failf("usage: wait-tape-done [timeout=<frames>]");
    const auto t = timeoutOffset(a.Args[0]);
    if (!t) return std::unexpected(t.error());
    timeout = *t;
  }
  waitTapeDoneActive = true;
  waitTapeDoneElapsed = 0;
  waitTapeDoneTimeout = timeout;
  waitTapeDoneLine = a.Line;
  return {};
}

void Scheduler::pollWaitTapeDone(Tarvo& m) {
  if (!m.tapePlaying()) {
    progress("wait-tape-done satisfied at frame {}; rebasing timeline", frame);
  } else if (++waitTapeDoneElapsed < waitTapeDoneTimeout) {
    return;
  } else {
    warn("line {}: wait-tape-done TIMED OUT after {}", waitTapeDoneLine, CountOf(waitTapeDoneTimeout, "frame"));
  }
  endWait(waitTapeDoneActive);
}

}  // namespace tarvo
