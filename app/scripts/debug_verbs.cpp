// The verbs that hand a command line to the machine's debugger and let a
// machine the debugger holds run on. They come with the debugger's command
// runner; until then they refuse.
#include "app/scripts/scheduler.hpp"

namespace tarvo {

Result<void> Scheduler::doDebug(Tarvo&, const Action&) {
  return Failf("running debugger commands is not in this build yet");
}

Result<void> Scheduler::doResume(Tarvo&, const Action&) {
  return Failf("letting the debugger's machine go is not in this build yet");
}

}  // namespace tarvo
