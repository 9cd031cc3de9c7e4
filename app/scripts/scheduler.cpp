// The scheduler's turn: the stop wait at the head of the script, then the
// actions that are due; the handler table; time offsets.
#include "app/scripts/scheduler.hpp"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "base/log_writers.hpp"
#include "base/quote.hpp"
#include "base/text.hpp"

namespace tarvo {

namespace {

constexpr std::string_view kBarrierVerbs[] = {"wait-boot", "wait-screen", "wait-attr", "wait-mem",
                                              "wait-tape-done", "wait-stop", "gif"};

constexpr int kFramesPerSecond = 50;

}  // namespace

bool isBarrierVerb(std::string_view verb) {
  for (std::string_view b : kBarrierVerbs) {
    if (b == verb) return true;
  }
  return false;
}

Scheduler::Scheduler(Script s, ScheduleConfig c) : script(std::move(s)), cfg(std::move(c)) {}

std::unique_ptr<Scheduler> NewScheduler(Script script, ScheduleConfig cfg) {
  auto s = std::make_unique<Scheduler>(std::move(script), std::move(cfg));
  s->handlers.emplace("debug", [](Scheduler& sc, Tarvo& m, const Action& a) { return sc.doDebug(m, a); });
  s->handlers.emplace("resume", [](Scheduler& sc, Tarvo& m, const Action& a) { return sc.doResume(m, a); });
  return s;
}

void Scheduler::progress(std::string_view text) const {
  if (!cfg.Quiet) Fprintf(logOut(), "{}\n", text);
}

void Scheduler::warn(std::string_view text) const {
  if (!cfg.Quiet) Fprintf(logErr(), "script warning: {}\n", text);
}

void Scheduler::Tick(Tarvo& m) {
  const std::vector<Action>& acts = script.Actions;
  if (!waitStopActive && next < acts.size() && acts[next].Verb == "wait-stop") {
    if (auto ok = beginWaitStop(acts[next]); !ok) {
      warn(fmt::format("line {}: wait-stop: {}", acts[next].Line, ok.error().Message()));
      next++;
    }
  }
  if (waitStopActive) {
    pollWaitStop(m);
  } else {
    runDue(m);
  }
  frame++;
}

void Scheduler::runDue(Tarvo& m) {
  const std::vector<Action>& acts = script.Actions;
  const i64 r = frame - rebase;
  size_t end = next;
  while (end < acts.size() && !isBarrierVerb(acts[end].Verb) && acts[end].Frame <= r) end++;
  const size_t count = end - next;
  if (count > 1 && acts[next].Frame == acts[end - 1].Frame)
    warn(fmt::format("frame {}: {} actions scheduled on the same frame; firing all in order", r, count));
  while (next < end) {
    const Action& a = acts[next++];
    const auto h = handlers.find(a.Verb);
    if (h == handlers.end()) continue;
    if (auto ok = h->second(*this, m, a); !ok) warn(fmt::format("line {}: {}: {}", a.Line, a.Verb, ok.error().Message()));
  }
}

Result<i64> parseOffset(std::string_view text) {
  const std::string word = ToLower(TrimSpace(text));
  std::string_view num = word;
  double scale = 1;
  if (num.ends_with("ms")) {
    num.remove_suffix(2);
    scale = kFramesPerSecond / 1000.0;
  } else if (num.ends_with('s')) {
    num.remove_suffix(1);
    scale = kFramesPerSecond;
  } else if (num.ends_with('f')) {
    num.remove_suffix(1);
  }
  // An optional sign, digits, fraction and exponent; no "inf", "nan" or hex.
  const bool plus = num.starts_with('+');
  if (plus) num.remove_prefix(1);
  const bool digitsOnly = !num.empty() && num.find_first_not_of("0123456789.eE+-") == std::string_view::npos;
  double v = 0;
  const auto [p, ec] = std::from_chars(num.data(), num.data() + num.size(), v, std::chars_format::general);
  if (!digitsOnly || (plus && num.starts_with('-')) || ec != std::errc() || p != num.data() + num.size())
    return Failf("invalid offset {}", Quote(text));
  if (v < 0) return Failf("negative offset {}", Quote(text));
  const double frames = std::round(v * scale);
  // Past any frame count a run can reach.
  if (!(frames < 0x1p62)) return Failf("invalid offset {}", Quote(text));
  return static_cast<i64>(frames);
}

}  // namespace tarvo
