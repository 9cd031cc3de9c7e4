// The whole Next machine as a state stream: what snapshots and boot caches
// save of a Next and give back. The stream is the object-graph serializer's
// (pkg/machinestate) under the Next's state policy, made and read by the
// state holder that the Next's hardware installs in the machine's nextState
// slot.
//
// HOWTO:
//   std::vector<u8> out;
//   if (auto ok = SaveNextState(m, out); !ok) ...   // refused on a non-Next or while a tape loads
//   auto bytes = NextStateBytes(m);                  // the same into a fresh buffer
//   if (auto ok = RestoreNextState(m, *bytes); !ok) ...   // the machine is unchanged on failure
//
// Threading: on the thread that runs the machine's frames, under its lock.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/machine/next_state.hpp"
#include "base/error.hpp"
#include "base/types.hpp"
#include "pkg/machinestate/machinestate.hpp"

namespace tarvo {

class Tarvo;

// The state holder a Next's hardware installs: the stream, and what a
// restore and the boot cache's key need of it beyond that.
class NextStateStream : public NextStateHolder {
 public:
  // Decodes a stream into a throwaway Next made like this one, leaving the
  // machine untouched: whether Restore would take the stream whole. The
  // serializer's errors come back unchanged.
  [[nodiscard]] virtual Result<void> Check(std::span<const u8> stream) = 0;
  // The fingerprint of the state's layout in hexadecimal (the serializer's,
  // under the Next's state policy).
  [[nodiscard]] virtual std::string Layout() = 0;
};

// The state holder of a Next's hardware over the machine m (installed by
// AttachNext): the whole machine as the serializer's roots.
[[nodiscard]] std::unique_ptr<NextStateHolder> newNextStateHolder(Tarvo& m);

// The policy of the Next's state: the machine's fields that belong to the
// host, the session or the program around it (sound wrapper, tape, runners,
// boot chain, slot-2 file, run flags, renderer, turbo loading), the DivMMC's
// memory views of configuration mode, the screen's flash clock, the register
// trace and the cards' trace switches and block writes in progress. Its
// fingerprint goes into the boot cache's key.
[[nodiscard]] machinestate::Policy nextStatePolicy();

// Appends the machine's Next state to out. Fails, writing nothing, with "the
// state is the Next's; this machine is not one" on another machine and "the
// machine is not at rest (a tape is loading)" while a turbo tape load runs
// or the tape plays; "this Next's hardware keeps no state stream" on a Next
// without a NextStateStream holder; else the serializer's error.
[[nodiscard]] Result<void> SaveNextState(Tarvo& m, std::vector<u8>& out);
// SaveNextState into a fresh buffer.
[[nodiscard]] Result<std::vector<u8>> NextStateBytes(Tarvo& m);
// Decodes the whole Next machine from a stream. The same refusal on another
// machine; otherwise the serializer's errors, its layout refusal among them.
// The stream is proved whole on a throwaway Next first, so a failure leaves
// the machine as it was. On success the AY registers go back into the sound
// chip and slot 2 follows the machine's slot-2 file.
[[nodiscard]] Result<void> RestoreNextState(Tarvo& m, std::span<const u8> stream);

}  // namespace tarvo
