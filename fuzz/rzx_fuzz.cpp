// An RZX recording: decoded whole or refused.
#include "fuzz/fuzz_target.hpp"
#include "pkg/rzx/rzx.hpp"

TARVO_FUZZ_TARGET(rzx) {
  auto f = rzx::Decode(std::span<const u8>(data, size));
  if (f)
    for (const rzx::Block& b : f->Blocks)
      if (const auto* rec = std::get_if<rzx::RecordingBlock>(&b))
        for (const rzx::Frame& fr : rec->Frames) (void)fr.PortReads.size();
  return 0;
}
