// The debugger's verbs of a script: debug runs one debugger command against
// the machine's engine, resume releases the debugger's hold, and wait-stop
// waits until the machine is held at a stop.
#include <fmt/format.h>

#include "app/debugger/debugger.hpp"
#include "app/scripts/scheduler.hpp"
#include "base/quote.hpp"
#include "base/text.hpp"
#include "pkg/debugcmd/exec.hpp"

namespace tarvo {

namespace {

constexpr i64 kWaitStopFrames = 250;

// Commands whose text is asked-for output, printed even in a quiet script.
bool printsResult(debugcmd::CommandKind k) {
  using K = debugcmd::CommandKind;
  return k == K::Step || k == K::Run || k == K::Regs || k == K::Mem || k == K::Dis || k == K::Info;
}

}  // namespace

Result<void> Scheduler::doDebug(Tarvo& m, const Action& a) {
  if (a.Args.empty()) return Failf("usage: debug <debugger command line>");
  const std::string line = joinWords(a.Args);
  debug::Engine& e = Engine(m);
  e.SetTarget(m.memory.isNext() ? disasm::TargetZ80N : disasm::TargetZ80);
  auto cmd = debugcmd::ParseFor(&e, line);
  if (!cmd) return Fail(Wrap("debug " + line, cmd.error()));
  auto res = debugcmd::Exec(e, *cmd);
  if (!res) return Fail(Wrap("debug " + line, res.error()));

  // A step or a run keeps the machine where it stopped until "resume".
  if (cmd->Kind == debugcmd::CommandKind::Step || cmd->Kind == debugcmd::CommandKind::Run)
    m.holdForDebug(e.LastStop().value_or(debug::StopEnded{}));

  std::string_view text = res->Text;
  while (text.ends_with('\n')) text.remove_suffix(1);
  if (!text.empty() && printsResult(cmd->Kind)) {
    out->Write(fmt::format("{}\n", text));
  } else if (!text.empty()) {
    progress("debug {}\n{}", line, text);
  } else {
    progress("debug {}", line);
  }
  return {};
}

Result<void> Scheduler::doResume(Tarvo& m, const Action&) {
  m.ResumeDebug();
  progress("frame {} -> resume", frame);
  return {};
}

Result<void> Scheduler::beginWaitStop(const Action& a) {
  i64 timeout = kWaitStopFrames;
  if (!a.Args.empty()) {
    std::string_view word = a.Args[0];
    if (word.starts_with("timeout=")) word.remove_prefix(8);
    auto n = parseOffset(word);
    if (!n) return Failf("invalid timeout {}: {}", Quote(word), n.error());
    timeout = *n;
  }
  waitStopActive = true;
  waitStopElapsed = 0;
  waitStopTimeout = timeout;
  waitStopLine = a.Line;
  progress("waiting for a stop (timeout {})", CountOf(timeout, "frame"));
  return {};
}

void Scheduler::pollWaitStop(Tarvo& m) {
  if (auto why = m.TakeDebugStop()) {
    out->Write(fmt::format("script: stopped: {} at frame {}\n{}\n", debug::StopString(why), frame,
                           debugcmd::RenderRegs(DebugView{&m}.Regs())));
  } else if (++waitStopElapsed >= waitStopTimeout) {
    expectFailures++;
    warn("line {}: wait-stop TIMED OUT after {}", waitStopLine, CountOf(waitStopTimeout, "frame"));
  } else {
    return;
  }
  endWait(waitStopActive);
}

}  // namespace tarvo
