#include "app/next/state.hpp"

#include "app/machine/machine.hpp"

namespace tarvo {

namespace {

// The machine's state holder, or why there is none.
Result<NextStateHolder*> holderOf(Tarvo& m) {
  if (!m.memory.isNext()) return Failf("the state is the Next's; this machine is not one");
  if (!m.nextState) return Failf("this Next's hardware keeps no state stream");
  return m.nextState.get();
}

}  // namespace

Result<std::vector<u8>> NextStateBytes(Tarvo& m) {
  auto h = holderOf(m);
  if (!h) return Fail(h.error());
  return (*h)->StateBytes();
}

Result<void> RestoreNextState(Tarvo& m, std::span<const u8> stream) {
  auto h = holderOf(m);
  if (!h) return Fail(h.error());
  return (*h)->Restore(stream);
}

}  // namespace tarvo
