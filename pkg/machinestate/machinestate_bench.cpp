// Encode and Decode of a graph shaped like a Next: about 2 MiB of memory
// pages in fixed byte arrays and a few thousand small records (sprites,
// palettes, timers, a copper list).
#include <benchmark/benchmark.h>

#include "pkg/machinestate/machinestate.hpp"

namespace {

struct Sprite {
  u16 x = 0;
  u16 y = 0;
  u8 pattern = 0;
  u8 attr = 0;
  bool visible = false;
};
constexpr auto StateRecord(const Sprite*) {
  using machinestate::Field;
  return machinestate::Record("bench.Sprite", Field("x", &Sprite::x), Field("y", &Sprite::y),
                              Field("pattern", &Sprite::pattern), Field("attr", &Sprite::attr),
                              Field("visible", &Sprite::visible));
}

struct Timer {
  bool running = false;
  u8 control = 0;
  u16 count = 0;
  i64 due = 0;
};
constexpr auto StateRecord(const Timer*) {
  using machinestate::Field;
  return machinestate::Record("bench.Timer", Field("running", &Timer::running), Field("control", &Timer::control),
                              Field("count", &Timer::count), Field("due", &Timer::due));
}

// The pages are nested fixed arrays of 256 * 8192 = 2097152 bytes held inside the object itself,
// so a Devices is made on the heap here; as a local it could overflow the stack.
struct Devices {
  std::array<std::array<u8, 8192>, 256> pages{};  // 2 MiB
  std::array<u8, 256> regs{};
  std::array<std::array<u16, 256>, 8> palettes{};
  std::array<Sprite, 128> sprites{};
  std::array<u8, 16384> patterns{};
  std::vector<u16> copper;
  std::vector<Timer> timers;
  std::unique_ptr<Timer> frame;
  u64 cycles = 0;
  float volume = 0;
};
constexpr auto StateRecord(const Devices*) {
  using machinestate::Field;
  return machinestate::Record("bench.Devices", Field("pages", &Devices::pages), Field("regs", &Devices::regs),
                              Field("palettes", &Devices::palettes), Field("sprites", &Devices::sprites),
                              Field("patterns", &Devices::patterns), Field("copper", &Devices::copper),
                              Field("timers", &Devices::timers), Field("frame", &Devices::frame),
                              Field("cycles", &Devices::cycles), Field("volume", &Devices::volume));
}

// Builds the same graph on every call: the generator starts from a fixed seed and is drawn from in
// a fixed order, so both benchmarks work on equal data and stream_bytes can be compared between
// runs.
std::unique_ptr<Devices> machine() {
  auto d = std::make_unique<Devices>();
  u32 seed = 12345;
  // A linear congruential step; the product wraps modulo 2^32 because seed is unsigned. Callers
  // that narrow the result shift it right first, since the low bits of such a generator repeat
  // after very short periods.
  auto next = [&] { return seed = seed * 1103515245 + 12345; };
  // Half the pages hold code-like bytes, the rest stay mostly clear.
  for (size_t p = 0; p < d->pages.size(); p += 2)
    for (size_t i = 0; i < d->pages[p].size(); i++) d->pages[p][i] = u8(next() >> 24 & 0x3F);
  for (auto& r : d->regs) r = u8(next() >> 16);
  for (auto& pal : d->palettes)
    for (auto& c : pal) c = u16(next() >> 20);
  // A braced list is evaluated left to right, so the four draws land in x, y, pattern and attr in
  // that order. The shift by 23 leaves 9 bits, so x ranges from 0 to 511.
  for (auto& s : d->sprites) s = {u16(next() >> 23), u16(next() >> 24), u8(next() >> 25), u8(next() >> 26), true};
  for (auto& b : d->patterns) b = u8(next() >> 24);
  d->copper.resize(1024);
  for (auto& c : d->copper) c = u16(next() >> 16);
  d->timers.resize(2048);
  for (auto& t : d->timers) t = {true, u8(next() >> 24), u16(next() >> 16), i64(next())};
  d->frame = std::make_unique<Timer>();
  return d;
}

// The graph's size in memory, the measure of the rates.
i64 stateBytes(const Devices& d) {
  // sizeof(Devices) counts the vectors and the pointer only as handles, so what they own is added:
  // 1024 * 2 = 2048 bytes of copper, the 2048 timers and the one frame.
  return i64(sizeof(Devices) + d.copper.size() * sizeof(u16) + d.timers.size() * sizeof(Timer) + sizeof(Timer));
}

void BM_Encode(benchmark::State& st) {
  auto d = machine();
  machinestate::Policy p;
  std::vector<u8> out;
  out.reserve(4 << 20);
  for (auto _ : st) {
    // Encode appends, so without this the streams would pile up. clear keeps the capacity, so the
    // vector does not grow during the timing as long as a stream fits in the reserved 4 MiB.
    out.clear();
    if (!p.Encode(out, d.get())) st.SkipWithError("encode failed");
    benchmark::DoNotOptimize(out.data());
  }
  st.SetBytesProcessed(i64(st.iterations()) * stateBytes(*d));
  st.counters["stream_bytes"] = double(out.size());
}
BENCHMARK(BM_Encode)->Unit(benchmark::kMillisecond);

void BM_Decode(benchmark::State& st) {
  auto d = machine();
  machinestate::Policy p;
  std::vector<u8> stream;
  if (!p.Encode(stream, d.get())) st.SkipWithError("encode failed");
  // One target serves all iterations: the first Decode has to create the frame timer, later ones
  // overwrite the one already there.
  auto into = std::make_unique<Devices>();
  for (auto _ : st) {
    if (!p.Decode(stream, into.get())) st.SkipWithError("decode failed");
    benchmark::DoNotOptimize(into->cycles);
  }
  st.SetBytesProcessed(i64(st.iterations()) * stateBytes(*d));
}
BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond);

}  // namespace
