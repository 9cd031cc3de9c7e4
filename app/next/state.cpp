#include "app/next/state.hpp"

#include "app/machine/machine.hpp"

namespace tarvo {

namespace {

bool isNext(const Tarvo& m) { return m.memory.isNext() && m.nextState; }

}  // namespace

Result<std::vector<u8>> NextStateBytes(Tarvo& m) {
  if (!isNext(m)) return Failf("the state is the Next's; this machine is not one");
  return m.nextState->StateBytes();
}

Result<void> RestoreNextState(Tarvo& m, std::span<const u8> stream) {
  if (!isNext(m)) return Failf("the state is the Next's; this machine is not one");
  return m.nextState->Restore(stream);
}

}  // namespace tarvo
