// The Next's whole-machine state and the pieces of its boot that a restore
// ends, as the machine holds them for the Next's code. The Next's hardware
// installs the state holder; its boot chain and settle watch derive from the
// classes below. The snapshot code reaches them only through here.
//
// Ownership and threading: the machine owns what sits in its slots (Tarvo::
// nextState, next, nextSettle); everything runs on the thread that runs the
// machine's frames, under the machine's lock.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/types.hpp"

namespace tarvo {

// The whole Next machine as one state stream of the object-graph serializer,
// under the Next's state policy.
class NextStateHolder {
 public:
  virtual ~NextStateHolder() = default;
  // The stream (the payload of a snapshot's Next chunk).
  [[nodiscard]] virtual Result<std::vector<u8>> StateBytes() = 0;
  // Decodes the whole machine from such a stream; the serializer's errors,
  // among them its layout refusal, come back unchanged.
  [[nodiscard]] virtual Result<void> Restore(std::span<const u8> stream) = 0;
};

// The Next's boot chain as the rest of the program sees it.
class NextBootChain {
 public:
  virtual ~NextBootChain() = default;
  bool cachePending = false;  // a boot-cache save is due
  // The image of the slot-1 card and whether it was opened write-protected.
  [[nodiscard]] virtual std::string cardPath() const { return {}; }
  [[nodiscard]] virtual bool cardProtected() const { return false; }
};

// The Next's settle watch (what it watches is its own).
class NextSettleWatch {
 public:
  virtual ~NextSettleWatch() = default;
};

}  // namespace tarvo
