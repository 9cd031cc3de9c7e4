// Memory access speed through the processor's interface (the virtual call the
// processor makes) on the 128K layout, with the screen bank (7) paged at 0xC000
// so that reads and writes cross the shadow.
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/machine/memory.hpp"
#include "app/machine/ports.hpp"

namespace tarvo {
namespace {

struct Setup {
  SpectrumScreen screen;
  std::unique_ptr<SpectrumMemory> mem = std::make_unique<SpectrumMemory>(screen);
  Setup() {
    mem->LoadROM(std::vector<u8>(32768, 0x3E));
    mem->SetPaging(0x0F);  // bank 7 at 0xC000, and the screen
  }
};

void BM_MemoryRead(benchmark::State& state) {
  Setup s;
  z80::MemoryInterface& bus = *s.mem;
  u16 a = 0;
  u32 sum = 0;
  for (auto _ : state) {
    for (int i = 0; i < 1024; i++) {
      sum += bus.Read(a);
      a = static_cast<u16>(a + 0x1F3);
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_MemoryRead);

void BM_MemoryWrite(benchmark::State& state) {
  Setup s;
  z80::MemoryInterface& bus = *s.mem;
  u16 a = 0x4000;
  u8 v = 0;
  for (auto _ : state) {
    for (int i = 0; i < 1024; i++) {
      bus.Write(a, v++);
      a = static_cast<u16>(a + 0x1F3);
    }
  }
  benchmark::DoNotOptimize(s.screen.bitmap.data());
  state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_MemoryWrite);

// One ULA port read: the decoder's path for IN A,(0xFE).
void BM_ULAPortRead(benchmark::State& state) {
  Setup s;
  SpectrumIO io(s.mem.get(), nullptr);
  z80::IOInterface& bus = io;
  u32 sum = 0;
  for (auto _ : state) {
    for (int i = 0; i < 1024; i++) sum += bus.In(static_cast<u16>(0x7FFE - (i & 7) * 0x100));
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_ULAPortRead);

}  // namespace
}  // namespace tarvo
