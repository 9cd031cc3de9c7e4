// The whole Next machine as a state stream: what snapshots and boot caches
// save of a Next and give back. The stream is the object-graph serializer's
// (pkg/machinestate) under the Next's state policy, made and read by the
// state holder that the Next's hardware installs in the machine's nextState
// slot.
#pragma once

#include <span>
#include <vector>

#include "base/error.hpp"
#include "base/types.hpp"

namespace tarvo {

class Tarvo;

// The machine's Next state stream. Fails with "the state is the Next's; this
// machine is not one" on another machine, "this Next's hardware keeps no
// state stream" on a Next without a state holder, else with the holder's
// error.
[[nodiscard]] Result<std::vector<u8>> NextStateBytes(Tarvo& m);
// Decodes the whole Next machine from a stream. The same refusal on another
// machine; otherwise the serializer's errors, its layout refusal among them.
[[nodiscard]] Result<void> RestoreNextState(Tarvo& m, std::span<const u8> stream);

}  // namespace tarvo
