// Speed of the own snapshot format: building an image in memory and
// restoring it, for a 128K and for a +3 with a disk in its drive.
#include <cstdio>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include "app/machine/floppy.hpp"
#include "app/machine/machine.hpp"
#include "app/snapshot/own.hpp"

namespace tarvo {
namespace {

// Sends standard output (the snapshot code's progress lines) to /dev/null
// while it lives.
class Quiet {
 public:
  Quiet() {
    std::fflush(stdout);
    saved_ = ::dup(1);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::close(null);
  }
  ~Quiet() {
    std::fflush(stdout);
    ::dup2(saved_, 1);
    ::close(saved_);
  }
  Quiet(const Quiet&) = delete;
  Quiet& operator=(const Quiet&) = delete;

 private:
  int saved_ = -1;
};

class BenchFloppy final : public FloppyController {
 public:
  u8 ReadStatus() override { return 0x80; }
  u8 ReadData() override { return 0xFF; }
  void WriteData(u8) override {}
  FloppyState State() const override { return state; }
  void SetState(const FloppyState& s) override { state = s; }
  std::span<u8> diskImage() override { return image; }
  bool usesDSK() const override { return false; }
  void useFlatImage() override {}
  Result<std::vector<u8>> serializedDSK() const override { return std::vector<u8>{}; }
  void useDSK(const ParsedDisk&) override {}

  FloppyState state;
  std::vector<u8> image = std::vector<u8>(kFlatDiskBytes, 0);
};

// A machine of 32 KB (128K) or 64 KB (+3) of ROM, its RAM filled with a mix
// of runs and noise as programs leave it.
std::unique_ptr<Tarvo> benchMachine(bool plus3) {
  auto m = NewTarvo(kAudioBackendSilent);
  std::vector<u8> rom(plus3 ? 65536 : 32768);
  u32 x = 12345;
  auto next = [&] { return x = x * 1103515245 + 12345; };
  for (auto& b : rom) b = u8(next() >> 16);
  (void)m->LoadROMBytes(rom);
  for (auto& bank : m->memory.ram)
    for (size_t i = 0; i < bank.size(); i++) bank[i] = (i & 0x400) ? u8(next() >> 16) : u8(i >> 6);
  if (plus3) {
    m->io.makeFDC = [] { return std::make_unique<BenchFloppy>(); };
    m->io.EnableFDC();
    auto* f = dynamic_cast<BenchFloppy*>(m->io.fdc.get());
    for (size_t i = 0; i < f->image.size(); i++) f->image[i] = (i & 0x1000) ? u8(next() >> 16) : 0xE5;
    f->state.diskPresent = true;
  }
  return m;
}

void BM_SnapshotBytes(benchmark::State& state) {
  Quiet quiet;
  auto m = benchMachine(state.range(0) != 0);
  for (auto _ : state) benchmark::DoNotOptimize(SnapshotBytes(*m));
}
BENCHMARK(BM_SnapshotBytes)->Arg(0)->Arg(1)->ArgName("plus3")->Unit(benchmark::kMillisecond);

void BM_LoadSnapshotData(benchmark::State& state) {
  Quiet quiet;
  auto m = benchMachine(state.range(0) != 0);
  const auto img = SnapshotBytes(*m).value();
  for (auto _ : state) benchmark::DoNotOptimize(LoadSnapshotData(*m, img));
}
BENCHMARK(BM_LoadSnapshotData)->Arg(0)->Arg(1)->ArgName("plus3")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarvo
