// TZX images into the tape player: data blocks for the trap, one flat pulse
// list for the pulse engine, block boundaries and stop points.
#include <fmt/format.h>

#include "app/tape/tape.hpp"
#include "pkg/tap/tap.hpp"
#include "pkg/tzx/tzx.hpp"

namespace tarvo {

namespace {

constexpr int kStopGapMs = 1000;

// A turbo block saved at the ROM's own timings, which the ROM's loader reads
// like a standard-speed block (the pilot's length aside).
bool romTimings(const tzx::Block& b) {
  return b.ID == 0x11 && b.PilotPulse == 2168 && b.SyncPulse1 == 667 && b.SyncPulse2 == 735 && b.DataPulse0 == 855 &&
         b.DataPulse1 == 1710 && b.BitsInLastByte == 8 && b.PilotLength >= 256;
}

TapeBlock tapeBlockOf(const tzx::Block& b) {
  TapeBlock tb;
  tb.Data = b.Data;
  tb.Standard = b.ID == 0x10 || romTimings(b);
  if (b.Data.size() >= 2) {
    if (auto d = tap::DecodeBlock(b.Data)) {
      tb.IsHeader = d->IsHeader;
      tb.HeaderType = d->Type;
      tb.HeaderName = d->Name;
      tb.DataLength = d->DataLength;
    }
  }
  return tb;
}

// Pulses a block adds before any gap, counted without making them.
u64 pulsesOf(const tzx::Block& b) {
  switch (b.ID) {
    case 0x10: return b.Data.empty() ? 0 : 8063 + 2 + u64{b.Data.size()} * 16;
    case 0x11:
    case 0x14: return u64{b.PilotLength} + (b.PilotLength != 0 ? 2 : 0) + u64{b.Data.size()} * 16;
    case 0x12: return b.PilotLength;
    case 0x13: return b.Pulses.size();
    default: return 0;
  }
}

}  // namespace

Result<void> TapePlayer::loadTZX(std::span<const u8> image) {
  st.Blocks.clear();
  st.Pulses.clear();
  st.BlockBoundaries.clear();
  st.StopPoints.clear();
  st.StopPointsIf48K.clear();
  st.blockPulses.clear();
  tzx::Decoded d = tzx::Decode(image);
  auto partial = [](std::size_t n, const Error& e) {
    return Fail(Wrap(fmt::format("TZX file loaded partially ({} block(s))", n), e));
  };
  // The expanded pulse list is bounded before anything is made (three
  // pulses at most for each gap).
  u64 total = 0;
  for (const tzx::Block& b : d.blocks) total += pulsesOf(b) + 3;
  if (total > kMaxTZXPulses) return partial(0, Errorf("TZX tape needs more than {} pulses", kMaxTZXPulses));

  for (const tzx::Block& b : d.blocks) {
    switch (b.ID) {
      case 0x10:
      case 0x11:
      case 0x14: {
        st.BlockBoundaries.push_back(static_cast<int>(st.Pulses.size()));
        const int first = static_cast<int>(st.Pulses.size());
        const std::vector<int> p = b.ID == 0x10 ? genPulses(b.Data) : genCustomPulses(b);
        st.Pulses.insert(st.Pulses.end(), p.begin(), p.end());
        st.blockPulses.push_back({first, static_cast<int>(st.Pulses.size())});
        st.Blocks.push_back(tapeBlockOf(b));
        if (b.Pause != 0) addTZXPause(b.Pause);
        break;
      }
      case 0x12:
        st.BlockBoundaries.push_back(static_cast<int>(st.Pulses.size()));
        st.Pulses.insert(st.Pulses.end(), b.PilotLength, b.PilotPulse);
        break;
      case 0x13:
        st.BlockBoundaries.push_back(static_cast<int>(st.Pulses.size()));
        st.Pulses.insert(st.Pulses.end(), b.Pulses.begin(), b.Pulses.end());
        break;
      case 0x20:
        st.BlockBoundaries.push_back(static_cast<int>(st.Pulses.size()));
        if (b.Pause != 0) {
          addTZXPause(b.Pause);
        } else {
          addTZXPause(kStopGapMs);
          st.StopPoints.insert(static_cast<int>(st.Pulses.size()) - 1);
        }
        break;
      case 0x2A: st.StopPointsIf48K.insert(static_cast<int>(st.Pulses.size())); break;
      default: break;
    }
  }
  if (d.error) return partial(d.blocks.size(), *d.error);
  return {};
}

std::vector<int> TapePlayer::genCustomPulses(const tzx::Block& b) {
  std::vector<int> out;
  out.reserve(b.PilotLength + 2 + b.Data.size() * 16);
  out.assign(b.PilotLength, b.PilotPulse);
  if (b.PilotLength != 0) out.insert(out.end(), {b.SyncPulse1, b.SyncPulse2});
  for (std::size_t i = 0; i < b.Data.size(); i++) {
    const bool last = i + 1 == b.Data.size();
    const int bits = last ? std::min<int>(b.BitsInLastByte, 8) : 8;
    for (int k = 0; k < bits; k++) {
      const int len = (b.Data[i] >> (7 - k) & 1) ? b.DataPulse1 : b.DataPulse0;
      out.insert(out.end(), {len, len});
    }
  }
  return out;
}

}  // namespace tarvo
