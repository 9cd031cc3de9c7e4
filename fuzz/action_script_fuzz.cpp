// Action-script files: read into actions, whose words then go through the
// argument readers that take words as they are written.
#include "app/scripts/screen_text.hpp"
#include "app/scripts/script.hpp"
#include "fuzz/fuzz_target.hpp"

TARVO_FUZZ_TARGET(action_script) {
  auto s = tarvo::parseScript(fuzz::AsText(data, size), "s.kov");
  if (!s) return 0;
  i64 last = -1;
  for (const tarvo::Action& a : s->Actions) {
    if (!tarvo::isScriptVerb(a.Verb) || a.Frame < 0 || a.Line < 1) __builtin_trap();
    if (tarvo::isBarrierVerb(a.Verb)) {
      last = -1;
    } else {
      if (a.Frame < last) __builtin_trap();  // each stretch runs in order
      last = a.Frame;
    }
    (void)tarvo::textArgument(a.Args);
    (void)tarvo::parseAttrSpec(a.Args);
    for (const auto& w : a.Args) {
      auto n = tarvo::parseOffset(w);
      if (n && *n < 0) __builtin_trap();
    }
  }
  return 0;
}
