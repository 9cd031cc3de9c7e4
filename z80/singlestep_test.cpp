// The single-instruction cases in ../shared/testdata/z80/singlestep (SCF and
// CCF with and without an index prefix, the repeating block instructions and
// EXX after an index prefix): each case loads the whole processor state,
// including WZ and the flag latch Q, runs one step and compares every
// register, Q, the memory, the port traffic and the T-state count. Run once on
// the plain bus and once with zero-delay contention callbacks.
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "z80/cpu.hpp"
#include "z80/flat_bus.hpp"

namespace z80 {
namespace {

const char* const kFiles[] = {"37",    "3f",    "dd_37", "dd_3f", "fd_37", "fd_3f", "ed_b0", "ed_b1",
                              "ed_b2", "ed_b3", "ed_b8", "ed_b9", "ed_ba", "ed_bb", "dd_d9", "fd_d9"};

// Reads answer the case's "r" entries in order; writes are recorded.
class CasePorts final : public IOInterface {
 public:
  std::deque<std::pair<u16, u8>> answers;
  std::vector<std::string> traffic;
  u8 In(u16 port) override {
    u8 v = 0xFF;
    if (!answers.empty()) v = answers.front().second, answers.pop_front();
    traffic.push_back(fmt::format("r {:04x}", port));
    return v;
  }
  void Out(u16 port, u8 value) override { traffic.push_back(fmt::format("w {:04x} {:02x}", port, value)); }
};

void load(Z80& cpu, FlatMemory& mem, const nlohmann::json& s) {
  cpu.A = s["a"], cpu.F = s["f"], cpu.B = s["b"], cpu.C = s["c"];
  cpu.D = s["d"], cpu.E = s["e"], cpu.H = s["h"], cpu.L = s["l"];
  const u16 af = s["af_"], bc = s["bc_"], de = s["de_"], hl = s["hl_"];
  cpu.A_ = u8(af >> 8), cpu.F_ = u8(af), cpu.B_ = u8(bc >> 8), cpu.C_ = u8(bc);
  cpu.D_ = u8(de >> 8), cpu.E_ = u8(de), cpu.H_ = u8(hl >> 8), cpu.L_ = u8(hl);
  cpu.SetIX(s["ix"]), cpu.SetIY(s["iy"]);
  cpu.SP = s["sp"], cpu.PC = s["pc"], cpu.WZ = s["wz"];
  cpu.I = s["i"], cpu.R = s["r"], cpu.IM = s["im"];
  cpu.IFF1 = s["iff1"] != 0, cpu.IFF2 = s["iff2"] != 0;
  cpu.Q = s["q"];
  for (const auto& pair : s["ram"]) mem.bytes[u16(pair[0])] = u8(pair[1]);
}

// Every compared field, one per line, so that a mismatch names its register.
std::string show(const Z80& cpu) {
  return fmt::format(
      "a={:02x} f={:02x} b={:02x} c={:02x} d={:02x} e={:02x} h={:02x} l={:02x}\n"
      "af_={:04x} bc_={:04x} de_={:04x} hl_={:04x}\n"
      "ix={:04x} iy={:04x} sp={:04x} pc={:04x} wz={:04x}\n"
      "i={:02x} r={:02x} im={} iff1={} iff2={} q={:02x}",
      cpu.A, cpu.F, cpu.B, cpu.C, cpu.D, cpu.E, cpu.H, cpu.L, u16(cpu.A_ << 8 | cpu.F_), u16(cpu.B_ << 8 | cpu.C_),
      u16(cpu.D_ << 8 | cpu.E_), u16(cpu.H_ << 8 | cpu.L_), cpu.IX(), cpu.IY(), cpu.SP, cpu.PC, cpu.WZ, cpu.I, cpu.R,
      cpu.IM, int(cpu.IFF1), int(cpu.IFF2), cpu.Q);
}

int noDelay(void*, u16, u64) { return 0; }

struct Param {
  const char* file;
  bool callbacks;
};

void PrintTo(const Param& p, std::ostream* os) { *os << p.file << (p.callbacks ? " with callbacks" : ""); }

class SingleStep : public testing::TestWithParam<Param> {};

TEST_P(SingleStep, EveryCaseMatches) {
  const std::filesystem::path path =
      std::filesystem::path(TARVO_SHARED_DIR) / "testdata/z80/singlestep" / (std::string(GetParam().file) + ".json");
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "no single-step cases at " << path;
  std::ifstream in(path);
  const nlohmann::json cases = nlohmann::json::parse(in);
  ASSERT_FALSE(cases.empty());
  for (const auto& c : cases) {
    const std::string name = c["name"];
    SCOPED_TRACE(name);
    Z80 cpu;
    auto mem = std::make_unique<FlatMemory>();
    CasePorts ports;
    cpu.Memory = mem.get();
    cpu.IO = &ports;
    if (GetParam().callbacks) {
      cpu.ContendedMemDelay = DelayFn(noDelay, nullptr);
      cpu.ContendedIODelay = DelayFn(noDelay, nullptr);
    }
    load(cpu, *mem, c["initial"]);
    std::vector<std::string> wantTraffic;
    if (c.contains("ports")) {
      for (const auto& p : c["ports"]) {
        const u16 port = p[0];
        const u8 value = p[1];
        if (p[2] == "r") {
          ports.answers.emplace_back(port, value);
          wantTraffic.push_back(fmt::format("r {:04x}", port));
        } else {
          wantTraffic.push_back(fmt::format("w {:04x} {:02x}", port, value));
        }
      }
    }
    auto wantMem = std::make_unique<FlatMemory>(*mem);

    EXPECT_EQ(cpu.Step(), int(c["cycles"].size())) << name;

    Z80 want;
    load(want, *wantMem, c["final"]);
    EXPECT_EQ(show(cpu), show(want)) << name;
    EXPECT_EQ(ports.traffic, wantTraffic) << name;
    for (int a = 0; a < 65536; a++) {
      if (mem->bytes[a] != wantMem->bytes[a]) {
        ADD_FAILURE() << name
                      << fmt::format(": memory {:04x}: {:02x}, want {:02x}", a, mem->bytes[a], wantMem->bytes[a]);
        break;
      }
    }
  }
}

std::vector<Param> params() {
  std::vector<Param> out;
  for (const char* f : kFiles)
    for (bool callbacks : {false, true}) out.push_back({f, callbacks});
  return out;
}

INSTANTIATE_TEST_SUITE_P(Files, SingleStep, testing::ValuesIn(params()), [](const testing::TestParamInfo<Param>& p) {
  return std::string(p.param.file) + (p.param.callbacks ? "_Contended" : "_Plain");
});

}  // namespace
}  // namespace z80
