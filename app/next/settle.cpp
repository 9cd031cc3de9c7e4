/*
 * Decides whether the machine waits in the Browser's idle loop and has come to rest. The settle
 * watch counts consecutive frames at rest, takes a reference picture early in the run and compares
 * it with a later one. A frame that is not at rest, or a picture that differs too much, starts the
 * count again. Whether it settles or gives up, the watch leaves the machine's slot before it calls
 * back.
 */
#include "app/next/settle.hpp"

#include <array>
#include <cstring>

#include "app/card/divmmc.hpp"
#include "app/card/sdcard.hpp"
#include "app/machine/companions.hpp"
#include "app/machine/tape.hpp"
#include "app/next/devices.hpp"

namespace tarvo {

namespace {

constexpr std::array<u8, 6> kIdleLoop{0x76, 0x21, 0x3B, 0x5C, 0xCB, 0x6E};
constexpr u16 kLastStart = 0x3FF9;  // the search's last start
constexpr u16 kInLoop = 8;

// The first test is needed because the subtraction is done in int: an address below the loop gives
// a negative difference, which would pass as well.
bool inLoop(u16 pc, u16 at) { return pc >= at && pc - at <= kInLoop; }

bool cardBusy(const SDCard* c) {
  // An empty card slot counts as idle.
  if (!c) return false;
  return !c->cmdBuf.empty() || !c->pending.empty() || c->multiBlock || c->wr.state != 0 || !c->wr.buf.empty() ||
         c->wr.multi;
}

// The firmware still runs the machine: configuration mode or the boot ROM.
bool beforeHandOver(Tarvo& m) {
  const NextDevices* nx = NextOf(m);
  return !nx || nx->memory.nextCfg.active || m.memory.bootROMEnabled();
}

}  // namespace

std::optional<u16> locateBrowserIdleLoop(Tarvo& m) {
  for (u32 a = 0; a <= kLastStart; a++) {
    if (m.memory.Read(u16(a)) != kIdleLoop[0]) continue;
    bool all = true;
    for (u32 i = 1; i < kIdleLoop.size() && all; i++) all = m.memory.Read(u16(a + i)) == kIdleLoop[i];
    if (all) return u16(a);
  }
  return std::nullopt;
}

bool nextAtIdlePrompt(Tarvo& m) {
  if (!m.next) return false;
  auto at = locateBrowserIdleLoop(m);
  return at && inLoop(m.cpu.PC, *at);
}

bool nextQuiet(Tarvo& m) {
  if (m.turboActive || m.autorun || m.nexRun) return false;
  if (m.io.nextResetRequest != 0) return false;
  if (m.tape && m.tape->Playing()) return false;
  if (const NextDevices* nx = NextOf(m)) {
    if (nx->dma.enabled || nx->dma.busy || nx->dma.stolen != 0) return false;
  }
  if (const DivMMC* div = DivMMCOf(m)) {
    if (div->pending != 0) return false;
    if (cardBusy(div->sd.get()) || cardBusy(div->sd2.get())) return false;
  }
  return true;
}

double sameShare(const RGBAImage& a, const RGBAImage& b) {
  if (a.width != b.width || a.height != b.height || a.width <= 0 || a.height <= 0) return 0;
  const size_t n = size_t(a.width) * size_t(a.height);
  // Keeps the comparison inside both buffers when one is shorter than its bounds say.
  if (a.pixels.size() < n * 4 || b.pixels.size() < n * 4) return 0;
  size_t same = 0;
  for (size_t i = 0; i < n; i++) same += std::memcmp(&a.pixels[i * 4], &b.pixels[i * 4], 4) == 0;
  return double(same) / double(n);
}

bool nextSettleWatch::atRest() {
  if (!zx.next || beforeHandOver(zx)) return false;
  if (!haveAddr) {
    if (frames < nextScan) return false;
    // Set before the search, so a failed one also waits its turn. An address once found is kept,
    // and later frames check only the program counter against it.
    nextScan = frames + kSettleScanEvery;
    auto at = locateBrowserIdleLoop(zx);
    if (!at) return false;
    idleAddr = *at;
    haveAddr = true;
  }
  return inLoop(zx.cpu.PC, idleAddr) && nextQuiet(zx);
}

std::unique_ptr<NextSettleWatch> nextSettleWatch::leave() {
  // The slot may hold another watch by now, which must not be taken out.
  if (zx.nextSettle.get() != this) return nullptr;
  return std::move(zx.nextSettle);
}

void nextSettleWatch::step() {
  frames++;
  if (frames > kSettleMaxFrames) {
    // Moved to a local and called last, when the slot is already empty, so the callback can put a
    // new watch there.
    auto gaveUp = std::move(onGaveUp);
    auto self = leave();  // this watch lives until the call returns
    if (gaveUp) gaveUp();
    return;
  }
  if (!atRest()) {
    idle = 0;
    ref.reset();
    return;
  }
  idle++;
  if (idle == kSettleRefFrame) {
    ref = zx.DecodeDisplay();
  } else if (idle == kSettleCompareFrame) {
    // Up to 2% of the pixels may differ between frames 10 and 50 of the run, so a small moving
    // detail does not prevent settling.
    const bool same = ref && sameShare(*ref, zx.DecodeDisplay()) >= kSettleSameShare;
    ref.reset();
    if (!same) {
      idle = 0;
      return;
    }
    auto settled = std::move(onSettled);
    const i64 at = zx.frameCount;
    auto self = leave();
    if (settled) settled(at);
  }
}

}  // namespace tarvo
