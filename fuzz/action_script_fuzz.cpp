// Action-script files: read into actions, whose words then go through the
// argument readers that take words as they are written.
#include "app/scripts/scheduler.hpp"
#include "app/scripts/screen_text.hpp"
#include "app/scripts/script.hpp"
#include "fuzz/fuzz_target.hpp"

TARVO_FUZZ_TARGET(action_script) {
  auto s = tarvo::parseScript(fuzz::AsText(data, size), "s.kov");
  if (!s) return 0;
  i64 last = -1;
  // The barriers whose words are read without a machine.
  auto sc = tarvo::NewScheduler({}, ".", "tarvo", "48k");
  sc->cfg.Quiet = true;
  for (const tarvo::Action& a : s->Actions) {
    if (!tarvo::isScriptVerb(a.Verb) || a.Frame < 0 || a.Line < 1) __builtin_trap();
    if (tarvo::isBarrierVerb(a.Verb)) {
      last = -1;
    } else {
      if (a.Frame < last) __builtin_trap();  // each stretch runs in order
      last = a.Frame;
    }
    if (!a.Args.empty()) {
      auto rows = tarvo::parseRowSpec(a.Args[0]);
      if (rows && (rows->first < 0 || rows->second > 23 || rows->first > rows->second)) __builtin_trap();
    }
    if (a.Verb == "wait-screen" && sc->beginWaitScreen(a) && (sc->waitScreenRow < 0 || sc->waitScreenRow > 23))
      __builtin_trap();
    if (a.Verb == "wait-attr") (void)sc->beginWaitAttr(a);
    if (a.Verb == "wait-tape-done") (void)sc->beginWaitTapeDone(a);
    if (a.Verb == "wait-stop") (void)sc->beginWaitStop(a);
    (void)tarvo::textArgument(a.Args);
    (void)tarvo::parseAttrSpec(a.Args);
    for (const auto& w : a.Args) {
      auto n = tarvo::parseOffset(w);
      if (n && *n < 0) __builtin_trap();
    }
  }
  return 0;
}
