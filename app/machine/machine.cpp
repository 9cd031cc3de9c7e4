// Construction of a machine, the display hand-over, the contention callbacks,
// the floating bus and the IM 2 vector fix-up.
#include "app/machine/machine.hpp"

#include <algorithm>
#include <array>

#include "app/machine/companions.hpp"
#include "app/machine/contention.hpp"
#include "app/machine/display.hpp"
#include "app/machine/tape.hpp"
#include "app/machine/tape_control.hpp"
#include "base/log_writers.hpp"
#include "pkg/debug/engine.hpp"

namespace tarvo {

void AudioSelector::UpdateSpeaker(bool level, u64 cycle) {
  if (AudioEngine* e = audio->Engine()) e->UpdateSpeaker(level ? 1 : 0, cycle);
}

std::string_view escapeMode::String() const {
  switch (value) {
    case 1: return "close";
    case 2: return "query";
    case 3: return "on";
    default: return "off";
  }
}

std::pair<escapeMode, bool> parseEscapeMode(std::string_view text) {
  if (text.empty()) return {kEscapeOff, true};
  for (escapeMode m : {kEscapeOff, kEscapeClose, kEscapeQuery, kEscapeOn})
    if (text == m.String()) return {m, true};
  return {kEscapeOff, false};
}

Tarvo::Tarvo()
    : screenOwned_(std::make_unique<SpectrumScreen>()),
      screen(*screenOwned_),
      memoryOwned_(std::make_unique<SpectrumMemory>(screen)),
      memory(*memoryOwned_),
      audio(nullptr),
      sound(nullptr),
      ioOwned_(std::make_unique<SpectrumIO>(&memory, &sound)),
      io(*ioOwned_),
      cpuWrapper(&cpu) {}

Tarvo::~Tarvo() = default;

void Tarvo::notice(std::string_view text) const {
  if (OnNotice)
    OnNotice(text);
  else
    Fprintf(logOut(), "{}\n", text);
}

std::unique_ptr<Tarvo> NewTarvo(AudioBackend backend) {
  auto m = std::make_unique<Tarvo>();
  m->audio = NewAudioWrapper(backend);
  m->sound.audio = m->audio.get();

  z80::Z80& cpu = m->cpu;
  cpu.Memory = &m->memory;
  cpu.IO = &m->io;
  cpu.SetAF(0xFFFF);
  cpu.SP = 0xFFFF;
  cpu.PC = 0;

  m->SetDisplay(nullptr);
  m->io.cpu = &m->cpuWrapper;
  m->videoRenderer = *LookupVideoRenderer("");

  m->io.tapePlayingFn = Callback<bool()>::Member<&Tarvo::tapePlaying>(m.get());
  m->io.tapeEarReadFn = Callback<void()>::Member<&Tarvo::tapeEarRead>(m.get());
  m->io.floatingBusFn = Callback<u8()>::Member<&Tarvo::floatingBusByte>(m.get());
  m->io.ts2068ReadPort = Callback<std::optional<u8>(u16)>::Member<&Tarvo::ts2068ReadPort>(m.get());
  m->io.ts2068WritePort = Callback<bool(u16, u8)>::Member<&Tarvo::ts2068WritePort>(m.get());
  m->io.onTS2068VideoModeChange = Callback<void(u8)>::Member<&Tarvo::ts2068VideoModeChange>(m.get());
  m->io.rasterTiming = Callback<nextRasterTiming()>::Member<&Tarvo::rasterTiming>(m.get());
  return m;
}

bool Tarvo::tapePlaying() { return tape && tape->Playing(); }

void Tarvo::tapeEarRead() {
  if (tape) tape->EarRead();
}

void Tarvo::Render() {
  display->UpdateWindowSize();
  if (stopped)
    if (auto* blank = dynamic_cast<BlankRenderer*>(display)) {
      blank->RenderBlank();
      return;
    }
  display->Render(paused, memory, screen, io);
}

RGBAImage Tarvo::DecodeDisplay() {
  // A Next gives its composed frame.
  if (io.next && memory.isNext()) {
    RGBAImage frame;
    if (io.next->NextFrame(frame, videoRenderer, &screen, io.borderColor)) return frame;
  }
  return videoRenderer->Decode(memory, screen);
}

void Tarvo::SetDisplay(Display* d) {
  if (d == nullptr) {
    nullDisplay_ = std::make_unique<nullDisplay>(&screen);
    d = nullDisplay_.get();
  }
  d->SetAudioManager(audio.get());
  d->SetSpectrumIO(&io);
  if (rendererSelected) d->SetVideoRenderer(videoRenderer);
  display = d;
}

Result<void> Tarvo::SelectVideoRenderer(std::string_view name) {
  auto r = LookupVideoRenderer(name);
  if (!r) return std::unexpected(r.error());
  videoRenderer = *r;
  rendererSelected = true;
  display->SetVideoRenderer(videoRenderer);
  return {};
}

namespace {

// The delay at every T-state of one frame, so that the hook asked at each
// bus T-state is a lookup (the frame-relative cycle runs past the frame only
// by the last instruction's overshoot, handled by wrapping).
template <const ContentionTiming& timing, const ContentionPattern& pattern>
struct DelayTable {
  std::array<u8, static_cast<size_t>(timing.frameLength)> delay{};
  DelayTable() {
    for (i64 t = 0; t < timing.frameLength; t++)
      delay[static_cast<size_t>(t)] = static_cast<u8>(contentionDelay(timing, t, pattern));
  }
  int at(u64 t) const { return t < delay.size() ? delay[t] : contentionDelay(timing, static_cast<i64>(t), pattern); }
};

const DelayTable<kTiming48, kPatternULA> kDelay48;
const DelayTable<kTiming128, kPatternULA> kDelay128;
const DelayTable<kTiming128, kPatternGateArray> kDelayPlus3;

}  // namespace

// Memory hooks: only the slots whose paged bank is contended wait. Port
// hooks: the processor asks at each T-state of a port cycle that the ULA can
// hold (it knows the four patterns), so each answer is the ULA's delay then.
int Tarvo::memDelay48(u16 a, u64 c) {
  if (!((memory.contendedSlots() >> (a >> 14)) & 1)) return 0;
  return kDelay48.at(c - frameOrigin);
}
int Tarvo::ioDelay48(u16, u64 c) { return kDelay48.at(c - frameOrigin); }
int Tarvo::memDelay128(u16 a, u64 c) {
  if (!((memory.contendedSlots() >> (a >> 14)) & 1)) return 0;
  return kDelay128.at(c - frameOrigin);
}
int Tarvo::ioDelay128(u16, u64 c) { return kDelay128.at(c - frameOrigin); }
int Tarvo::memDelayPlus3(u16 a, u64 c) {
  if (!((memory.contendedSlots() >> (a >> 14)) & 1)) return 0;
  return kDelayPlus3.at(c - frameOrigin);
}

// The hooks stay installed (the processor asks them past the table's end and
// other code may call them); the table spares the calls within the frame.
void Tarvo::setupContention48() {
  cpu.ContendedMemDelay = z80::DelayFn::Member<&Tarvo::memDelay48>(this);
  cpu.ContendedIODelay = z80::DelayFn::Member<&Tarvo::ioDelay48>(this);
  cpu.ContendInternalCycles = true;
  cpu.DelayTable = {kDelay48.delay.data(), kDelay48.delay.size(), &frameOrigin, memory.contendedSlotsData()};
}

void Tarvo::setupContention128() {
  cpu.ContendedMemDelay = z80::DelayFn::Member<&Tarvo::memDelay128>(this);
  cpu.ContendedIODelay = z80::DelayFn::Member<&Tarvo::ioDelay128>(this);
  cpu.ContendInternalCycles = true;
  cpu.DelayTable = {kDelay128.delay.data(), kDelay128.delay.size(), &frameOrigin, memory.contendedSlotsData()};
}

void Tarvo::setupContentionPlus3() {
  cpu.ContendedMemDelay = z80::DelayFn::Member<&Tarvo::memDelayPlus3>(this);
  cpu.ContendedIODelay = {};
  cpu.ContendInternalCycles = false;
  cpu.DelayTable = {kDelayPlus3.delay.data(), kDelayPlus3.delay.size(), &frameOrigin, memory.contendedSlotsData()};
}

void Tarvo::clearContention() {
  cpu.ContendedMemDelay = {};
  cpu.ContendedIODelay = {};
  cpu.ContendInternalCycles = true;
  cpu.DelayTable = {};
}

u8 Tarvo::floatingBusByte() {
  // The TS2068 and the +3 class have no floating bus. The byte is the one on
  // the bus at the port cycle's read, inside the step.
  if (memory.isTS2068() || memory.isPlus3()) return 0xFF;
  const i64 t = static_cast<i64>(cpu.Cycles + cpu.accessOffset - frameOrigin);
  return floatingBusAt(memory.is128K() ? kTiming128 : kTiming48, &screen, t);
}

BeamTiming Tarvo::beamTiming() const {
  if (memory.is128K() || memory.isNext()) return {228, 63};
  // The TS2068's 262 lines of 60 Hz video: 70 lines outside the picture, of
  // which 40 come before it. TODO: the split is not yet measured on a machine.
  if (memory.isTS2068()) return {224, 40};
  return {224, 64};
}

nextRasterTiming Tarvo::rasterTiming() const {
  nextRasterTiming r;
  r.t = cpu.Cycles > frameOrigin ? static_cast<i64>(cpu.Cycles - frameOrigin) : 0;
  const BeamTiming beam = beamTiming();
  r.tPerLine = beam.lineLength;
  r.firstPixelLine = beam.firstScreenLine;
  r.lines = std::max<i64>(1, cyclesPerFrame / r.tPerLine);
  return r;
}

void Tarvo::im2Accepted() {
  // The processor clears bit 0 of the vector; a device that puts an odd
  // vector on the bus makes the real chip read the word at the odd address.
  const u8 vector = io.intVector;
  if ((vector & 1) == 0) return;
  const u16 at = static_cast<u16>(cpu.I << 8 | vector);
  // During turbo frames the flat memory is the processor's.
  auto read = [this](u16 a) { return cpu.FastMem ? (*cpu.FastMem)[a] : memory.Read(a); };
  const u16 target = static_cast<u16>(read(at) | read(static_cast<u16>(at + 1)) << 8);
  cpu.PC = target;
  cpu.WZ = target;
}

}  // namespace tarvo
