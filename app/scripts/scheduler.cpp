// The scheduler's clock, its handler table and the table of scripts.
#include "app/scripts/scheduler.hpp"

#include "app/typing/rom_keys.hpp"

namespace tarvo {

std::unique_ptr<Scheduler> NewScheduler(Script script, std::string shotDir, std::string shotPrefix, std::string model) {
  auto s = std::make_unique<Scheduler>();
  s->script = std::move(script);
  s->cfg = {std::move(shotDir), std::move(shotPrefix), false, std::move(model)};
  s->keyHold = 10;
  s->keyGap = 5;
  using H = Result<void> (Scheduler::*)(Tarvo&, const Action&);
  const std::pair<std::string_view, H> table[] = {
      {"shot", &Scheduler::doShot},
      {"reset", &Scheduler::doReset},
      {"tape-play", &Scheduler::doTapePlay},
      {"tape-stop", &Scheduler::doTapeStop},
      {"snapshot", &Scheduler::doSnapshot},
      {"snapshot-save", &Scheduler::doSnapshotSave},
      {"bin", &Scheduler::doBin},
      {"bin-safe", &Scheduler::doBinSafe},
      {"scr", &Scheduler::doScr},
      {"quit", &Scheduler::doQuit},
      {"dump-screen", &Scheduler::doDumpScreen},
      {"expect-screen", &Scheduler::doExpectScreen},
      {"sym", &Scheduler::doSym},
      {"expect-mem", &Scheduler::doExpectMem},
      {"dump-mem", &Scheduler::doDumpMem},
      {"debug", &Scheduler::doDebug},
      {"resume", &Scheduler::doResume},
      {"type", &Scheduler::doType},
      {"key", &Scheduler::doKey},
      {"press", &Scheduler::doPress},
      {"release", &Scheduler::doRelease},
  };
  // Each member pointer is wrapped in a callable and stored under an owned copy of its verb. Since
  // the map is filled at run time, a caller can add verbs or replace handlers afterwards.
  for (const auto& [verb, h] : table)
    s->handlers.emplace(std::string(verb), [h](Scheduler& sc, Tarvo& m, const Action& a) { return (sc.*h)(m, a); });
  return s;
}

void Scheduler::Tick(Tarvo& m) {
  // The boot wait comes before everything, even a running key queue; the
  // rest of the tick that sees the boot runs at the rebased frame.
  if (headIs("wait-boot")) {
    // While waiting stays set the tick ends here. Once the boot is seen, control falls through
    // without counting the frame, because the code below does that once.
    pollBoot(m);
    if (waiting) {
      frame++;
      return;
    }
  }
  if (keys) {
    if (!keys->Step(m.io.keyboard, ReadRomKeyboard(m))) {
      // Five set bits in every half-row mean all keys are up. Keys held by "press" are let go too,
      // so pressed is cleared to match.
      m.io.keyboard.fill(0x1F);
      keys.reset();
      pressed.clear();
      // Rebasing happens before the frame is counted. If the queue ends at frame 20, an offset of
      // 100 falls due at frame 120.
      rebase = frame;
      progress("key input complete at frame {}; rebasing timeline", frame);
    }
    frame++;
    return;
  }
  if (!runWaits(m)) runDue(m);
  frame++;
}

bool Scheduler::awaitsStop() const {
  if (waitStopActive) return true;
  for (std::size_t i = next; i < script.Actions.size(); i++)
    if (script.Actions[i].Verb == "wait-stop") return true;
  return false;
}

bool Scheduler::headIs(std::string_view verb) const {
  return next < script.Actions.size() && script.Actions[next].Verb == verb;
}

bool Scheduler::runWaits(Tarvo& m) {
  // Begins the barrier at the head when it is verb and not under way; wrong
  // words skip it without rebasing and the tick goes on.
  auto begin = [&](std::string_view verb, bool active, auto&& start) {
    if (active || !headIs(verb)) return;
    const Action& a = script.Actions[next];
    // After a skip the checks further down still run in this tick. If none of them takes the new
    // head, runDue follows; should the head be another barrier, it does nothing and the next tick
    // takes it up.
    if (auto ok = start(a); !ok) {
      warn("line {}: {}: {}", a.Line, a.Verb, ok.error());
      next++;
    }
  };
  begin("wait-screen", waitScreenActive, [&](const Action& a) { return beginWaitScreen(a); });
  if (waitScreenActive) {
    pollWaitScreen(m);
    return true;
  }
  begin("wait-attr", waitAttrActive, [&](const Action& a) { return beginWaitAttr(a); });
  if (waitAttrActive) {
    pollWaitAttr(m);
    return true;
  }
  begin("gif", gifActive, [&](const Action& a) { return beginGIF(m, a); });
  if (gifActive) {
    // The end of a recording comes back as the result of pollGIF, and the step past the barrier is
    // made here.
    if (pollGIF(m)) next++;
    return true;
  }
  begin("wait-mem", waitMemActive, [&](const Action& a) { return beginWaitMem(m, a); });
  if (waitMemActive) {
    pollWaitMem(m);
    return true;
  }
  begin("wait-tape-done", waitTapeDoneActive, [&](const Action& a) { return beginWaitTapeDone(a); });
  begin("wait-stop", waitStopActive, [&](const Action& a) { return beginWaitStop(a); });
  if (waitStopActive) {
    pollWaitStop(m);
    return true;
  }
  if (!waitTapeDoneActive) return false;
  pollWaitTapeDone(m);
  return true;
}

void Scheduler::endWait(bool& active) {
  active = false;
  // The frame is counted after this, so offsets 0 and 1 both fall due at the next tick. A wait
  // ending at frame 5 makes that tick frame 6, with r = 1.
  rebase = frame;
  next++;
}

void Scheduler::runDue(Tarvo& m) {
  const i64 r = frame - rebase;
  std::size_t end = next;
  // The scan stops at the first later offset, so the actions between two barriers must already be
  // sorted by Frame.
  while (end < script.Actions.size() && !isBarrierVerb(script.Actions[end].Verb) && script.Actions[end].Frame <= r)
    end++;
  const std::size_t due = end - next;
  // Given that order, equal first and last offsets mean all are equal. Offsets 0 and 1 that fall
  // due together after a rebase therefore give no warning.
  if (due > 1 && script.Actions[next].Frame == script.Actions[end - 1].Frame)
    warn("frame {}: {} actions scheduled on the same frame; firing all in order", r, due);
  while (next < end) {
    // The action is copied and next moved on first, so a handler that changes the script or next
    // does not disturb the action it is running.
    const Action a = script.Actions[next];
    next++;
    auto h = handlers.find(a.Verb);
    if (h == handlers.end()) {
      warn("line {}: {}: {}", a.Line, a.Verb, "no handler for this verb");
      continue;
    }
    if (auto ok = h->second(*this, m, a); !ok) warn("line {}: {}: {}", a.Line, a.Verb, ok.error());
  }
}

KeyQueue& Scheduler::keyQueue() {
  // A queue that already exists is reused, so "type" and "key" due in one tick add to the same
  // queue. From the next tick on, its presence alone makes Tick step keys instead of the script.
  if (!keys) keys = std::make_unique<KeyQueue>(keyHold > 0 ? keyHold : 10, keyGap > 0 ? keyGap : 5);
  return *keys;
}

// Machines are told apart by address, not by content. The assignment destroys any scheduler
// already held for that address.
void ScriptTable::Enter(const Tarvo& m, std::unique_ptr<Scheduler> s) { entries[&m] = std::move(s); }

Scheduler* ScriptTable::Find(const Tarvo& m) const {
  auto it = entries.find(&m);
  return it == entries.end() ? nullptr : it->second.get();
}

void ScriptTable::Forget(const Tarvo& m) { entries.erase(&m); }

bool ScriptTable::TickFront(Tarvo& front) {
  Scheduler* s = Find(front);
  if (!s) return false;
  s->Tick(front);
  // The flag is taken after the tick, so it includes keys pressed or released in it. A machine
  // without a script keeps its flag as it was.
  front.scriptKeys = s->holdsKeys();
  return s->quit;
}

}  // namespace tarvo
