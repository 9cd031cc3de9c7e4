// The public per-instruction suite in ../shared/testdata/z80/fuse: every case
// is run from its initial state until its T-state budget is used (the last
// instruction completes), then registers, the T-state total and the whole
// memory are compared with tests.expected, and the bus events, in order. With
// the contention callbacks installed: every contention check (MC, PC) with
// its T-state and address, and every memory read and write and port read or
// write with its T-state, address and byte. On the plain bus (no callbacks,
// so no T-states inside a step): the reads, writes and port accesses with
// their addresses and bytes. So a byte read twice, or read where the chip
// does not read, fails the case. The PC of a halted processor is not compared
// (the suite keeps it on the HALT opcode; this processor leaves it after the
// opcode).
//
// Three known differences between the suite and this processor are compared
// in their own way, never skipped:
// - EI and DI take effect at the next instruction fetch here (pendingEI,
//   pendingDI); the suite sets the flip-flops at once. The flip-flops are
//   compared as they will be once the pending change is applied.
// - BIT n,(HL) takes flag bits 5 and 3 from the high byte of WZ, as the Zilog
//   chip does; the suite predates that finding and takes them from the byte
//   read. In the cases below the byte's bits differ from WZ's (0 at the start,
//   the suite has no WZ), so F is compared without those bits, and the bits
//   are checked against WZ.
// - The suite reads an operand only when it uses it: the operand bytes of a
//   conditional jump or call whose condition fails (JR cc, DJNZ, JP cc,
//   CALL cc) have their memory cycle checked (MC) but no read. The chip reads
//   them, and so does this processor. Such a read is let through only right
//   after the suite's check of that address, 3 T-states later, where the
//   suite's list goes on without it; and the cases that have one must be
//   exactly the not-taken cases listed below.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "z80/cpu.hpp"
#include "z80/flat_bus.hpp"

namespace z80 {
namespace {

struct Regs {
  u16 af, bc, de, hl, af_, bc_, de_, hl_, ix, iy, sp, pc;
  int i, r, iff1, iff2, im, halted;
  u64 tstates;
};

struct MemBlock {
  u16 start;
  std::vector<u8> bytes;
};

struct FuseCase {
  std::string name;
  Regs regs;
  std::vector<MemBlock> memory;
  std::vector<std::string> events;  // "<time> <type> <address> [<byte>]"
};

std::string event(u64 time, std::string_view type, u16 address) {
  return fmt::format("{} {} {:04x}", time, type, address);
}
std::string event(u64 time, std::string_view type, u16 address, u8 value) {
  return fmt::format("{} {} {:04x} {:02x}", time, type, address, value);
}

// Memory and ports that log their events at the T-state the processor is at.
class EventMemory final : public MemoryInterface {
 public:
  FlatMemory* flat = nullptr;
  const Z80* cpu = nullptr;
  std::vector<std::string>* log = nullptr;
  u8 Read(u16 address) override {
    const u8 v = flat->bytes[address];
    log->push_back(event(cpu->Cycles + cpu->accessOffset, "MR", address, v));
    return v;
  }
  void Write(u16 address, u8 value) override {
    log->push_back(event(cpu->Cycles + cpu->accessOffset, "MW", address, value));
    flat->bytes[address] = value;
  }
};

class EventPorts final : public IOInterface {
 public:
  const Z80* cpu = nullptr;
  std::vector<std::string>* log = nullptr;
  u8 In(u16 port) override {
    const u8 v = u8(port >> 8);
    log->push_back(event(cpu->Cycles + cpu->accessOffset, "PR", port, v));
    return v;
  }
  void Out(u16 port, u8 value) override { log->push_back(event(cpu->Cycles + cpu->accessOffset, "PW", port, value)); }
};

struct EventLog {
  const Z80* cpu = nullptr;
  std::vector<std::string> events;
  static int mem(void* self, u16 address, u64 cycle) {
    static_cast<EventLog*>(self)->events.push_back(event(cycle, "MC", address));
    return 0;
  }
  static int io(void* self, u16 port, u64 cycle) {
    static_cast<EventLog*>(self)->events.push_back(event(cycle, "PC", port));
    return 0;
  }
};

bool readRegs(std::istream& in, Regs& g) {
  in >> std::hex >> g.af >> g.bc >> g.de >> g.hl >> g.af_ >> g.bc_ >> g.de_ >> g.hl_ >> g.ix >> g.iy >> g.sp >> g.pc >>
      g.i >> g.r >> std::dec >> g.iff1 >> g.iff2 >> g.im >> g.halted >> g.tstates;
  return bool(in);
}

// Memory lines "<start> <byte>... -1", ended by a line "-1".
std::vector<MemBlock> readMemory(std::istream& in) {
  std::vector<MemBlock> blocks;
  std::string word;
  while (in >> word && word != "-1") {
    MemBlock b{u16(std::stoul(word, nullptr, 16)), {}};
    while (in >> word && word != "-1") b.bytes.push_back(u8(std::stoul(word, nullptr, 16)));
    blocks.push_back(std::move(b));
  }
  return blocks;
}

std::vector<FuseCase> readInputs(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::vector<FuseCase> cases;
  FuseCase c;
  while (in >> c.name) {
    if (!readRegs(in, c.regs)) break;
    c.memory = readMemory(in);
    cases.push_back(c);
  }
  return cases;
}

// The expected file: name, event lines (indented, starting with a time),
// the two register lines, then changed memory lines up to a blank line.
std::map<std::string, FuseCase> readExpected(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::map<std::string, FuseCase> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    FuseCase c;
    c.name = line;
    std::string regLines;
    while (std::getline(in, line) && !line.empty() && line[0] == ' ') {
      std::istringstream es(line);
      u64 time = 0;
      std::string type, address, value;
      es >> time >> type >> address >> value;
      c.events.push_back(value.empty() ? fmt::format("{} {} {}", time, type, address)
                                       : fmt::format("{} {} {} {}", time, type, address, value));
    }
    regLines = line + "\n";
    std::getline(in, line);
    regLines += line + "\n";
    std::istringstream rs(regLines);
    readRegs(rs, c.regs);
    while (std::getline(in, line) && !line.empty()) {
      std::istringstream ms(line);
      std::string word;
      ms >> word;
      MemBlock b{u16(std::stoul(word, nullptr, 16)), {}};
      while (ms >> word && word != "-1") b.bytes.push_back(u8(std::stoul(word, nullptr, 16)));
      c.memory.push_back(std::move(b));
    }
    out[c.name] = std::move(c);
  }
  return out;
}

void load(Z80& cpu, FlatMemory& mem, const FuseCase& c) {
  const Regs& g = c.regs;
  cpu.SetAF(g.af), cpu.SetBC(g.bc), cpu.SetDE(g.de), cpu.SetHL(g.hl);
  cpu.A_ = u8(g.af_ >> 8), cpu.F_ = u8(g.af_), cpu.B_ = u8(g.bc_ >> 8), cpu.C_ = u8(g.bc_);
  cpu.D_ = u8(g.de_ >> 8), cpu.E_ = u8(g.de_), cpu.H_ = u8(g.hl_ >> 8), cpu.L_ = u8(g.hl_);
  cpu.SetIX(g.ix), cpu.SetIY(g.iy);
  cpu.SP = g.sp, cpu.PC = g.pc;
  cpu.I = u8(g.i), cpu.R = u8(g.r);
  cpu.IFF1 = g.iff1, cpu.IFF2 = g.iff2, cpu.IM = u8(g.im), cpu.Halted = g.halted;
  cpu.Q = cpu.F;  // the suite's SCF and CCF results are those after an instruction that wrote F
  for (const MemBlock& b : c.memory)
    for (size_t i = 0; i < b.bytes.size(); i++) mem.bytes[u16(b.start + i)] = b.bytes[i];
}

// Registers as the suite prints them, for a readable mismatch message.
std::string show(const Regs& g, bool withPC) {
  return fmt::format(
      "AF={:04x} BC={:04x} DE={:04x} HL={:04x} AF'={:04x} BC'={:04x} DE'={:04x} HL'={:04x} IX={:04x} "
      "IY={:04x} SP={:04x} PC={} I={:02x} R={:02x} IFF={}{} IM={} halted={} T={}",
      g.af, g.bc, g.de, g.hl, g.af_, g.bc_, g.de_, g.hl_, g.ix, g.iy, g.sp, withPC ? fmt::format("{:04x}", g.pc) : "-",
      g.i, g.r, g.iff1, g.iff2, g.im, g.halted, g.tstates);
}

// The reads, writes and port accesses of an event list, without their
// T-states: "<type> <address> <byte>".
std::vector<std::string> busTransfers(const std::vector<std::string>& events) {
  std::vector<std::string> out;
  for (const std::string& e : events) {
    const std::string rest = e.substr(e.find(' ') + 1);
    if (rest.starts_with("MC") || rest.starts_with("PC")) continue;
    out.push_back(rest);
  }
  return out;
}

struct Event {
  u64 time = 0;
  std::string type;
  u16 address = 0;
};

Event parseEvent(const std::string& e) {
  std::istringstream in(e);
  Event ev;
  std::string address;
  in >> ev.time >> ev.type >> address;
  ev.address = u16(std::stoul(address, nullptr, 16));
  return ev;
}

// Our events, as compared (timed: whole; else only the transfers, without
// T-states), less the operand reads the suite leaves out (see the top of the
// file); `dropped` counts those. On the plain bus there are no checks in ours,
// so the suite's are stepped over.
std::vector<std::string> withoutUnloggedReads(const std::vector<std::string>& ours,
                                              const std::vector<std::string>& suite, bool timed, int& dropped) {
  const auto key = [timed](const std::string& e) { return timed ? e : e.substr(e.find(' ') + 1); };
  const auto isCheck = [](const Event& e) { return e.type == "MC" || e.type == "PC"; };
  std::vector<std::string> out;
  std::vector<Event> checks;  // the suite's memory checks since its last transfer
  size_t j = 0;
  for (size_t i = 0; i < ours.size();) {
    if (j < suite.size() && key(ours[i]) == key(suite[j])) {
      const Event s = parseEvent(suite[j]);
      if (s.type == "MC")
        checks.push_back(s);
      else if (!isCheck(s))
        checks.clear();
      out.push_back(key(ours[i]));
      i++, j++;
      continue;
    }
    if (!timed && j < suite.size()) {
      const Event s = parseEvent(suite[j]);
      if (isCheck(s)) {
        if (s.type == "MC") checks.push_back(s);
        j++;
        continue;
      }
    }
    const Event o = parseEvent(ours[i]);
    const auto c = std::ranges::find_if(
        checks, [&](const Event& m) { return m.address == o.address && (!timed || o.time == m.time + 3); });
    if (o.type == "MR" && c != checks.end()) {
      checks.erase(c);
      dropped++;
      i++;
      continue;
    }
    for (; i < ours.size(); i++) out.push_back(key(ours[i]));
  }
  return out;
}

// The cases whose last instruction is a conditional jump or call that is not
// taken.
const std::set<std::string> unloggedOperandReads = {"10",   "20_2", "28_1", "30_2", "38_1", "c2_2", "c4_2",
                                                    "ca_1", "cc_2", "d2_2", "d4_2", "da_2", "dc_2", "e2_2",
                                                    "e4_2", "ea_2", "ec_2", "f2_2", "f4_2", "fa_2", "fc_2"};

const std::set<std::string> bitFromWZ = {"cb4e", "cb5e", "cb6e", "cb76"};

// Once on the plain bus and once with zero-delay contention callbacks, which
// runs the executors compiled for the contended bus.
class FuseSuite : public testing::TestWithParam<bool> {};

TEST_P(FuseSuite, EveryCaseMatches) {
  const std::filesystem::path dir = std::filesystem::path(TARVO_SHARED_DIR) / "testdata/z80/fuse";
  if (!std::filesystem::exists(dir / "tests.in")) GTEST_SKIP() << "no instruction suite at " << dir;
  const std::vector<FuseCase> inputs = readInputs(dir / "tests.in");
  const std::map<std::string, FuseCase> expected = readExpected(dir / "tests.expected");
  ASSERT_GT(inputs.size(), 1000u);
  std::set<std::string> withUnloggedReads;
  for (const FuseCase& in : inputs) {
    SCOPED_TRACE(in.name);
    auto it = expected.find(in.name);
    ASSERT_NE(it, expected.end());
    const FuseCase& want = it->second;

    Z80 cpu;
    auto mem = std::make_unique<FlatMemory>();
    EventLog log{&cpu, {}};
    EventMemory eventMem;
    EventPorts eventPorts;
    eventMem.flat = mem.get(), eventMem.cpu = &cpu, eventMem.log = &log.events;
    eventPorts.cpu = &cpu, eventPorts.log = &log.events;
    cpu.Memory = &eventMem;
    cpu.IO = &eventPorts;
    if (GetParam()) {
      cpu.ContendedMemDelay = DelayFn(EventLog::mem, &log);
      cpu.ContendedIODelay = DelayFn(EventLog::io, &log);
    }
    load(cpu, *mem, in);
    auto wantMem = std::make_unique<FlatMemory>(*mem);
    for (const MemBlock& b : want.memory)
      for (size_t i = 0; i < b.bytes.size(); i++) wantMem->bytes[u16(b.start + i)] = b.bytes[i];

    while (cpu.Cycles < in.regs.tstates) cpu.Step();

    const bool iff1 = cpu.pendingEI || (cpu.IFF1 && !cpu.pendingDI);
    const bool iff2 = cpu.pendingEI || (cpu.IFF2 && !cpu.pendingDI);
    u16 af = cpu.AF();
    if (bitFromWZ.contains(in.name)) {
      EXPECT_EQ(cpu.F & (Flag5 | Flag3), (cpu.WZ >> 8) & (Flag5 | Flag3));
      af = u16((af & ~(Flag5 | Flag3)) | (want.regs.af & (Flag5 | Flag3)));
    }
    const Regs got{af,
                   cpu.BC(),
                   cpu.DE(),
                   cpu.HL(),
                   u16(cpu.A_ << 8 | cpu.F_),
                   u16(cpu.B_ << 8 | cpu.C_),
                   u16(cpu.D_ << 8 | cpu.E_),
                   u16(cpu.H_ << 8 | cpu.L_),
                   cpu.IX(),
                   cpu.IY(),
                   cpu.SP,
                   cpu.PC,
                   cpu.I,
                   cpu.R,
                   iff1,
                   iff2,
                   cpu.IM,
                   cpu.Halted,
                   cpu.Cycles};
    const bool comparePC = !want.regs.halted;
    EXPECT_EQ(show(got, comparePC), show(want.regs, comparePC)) << in.name;
    ASSERT_FALSE(want.events.empty());  // every case fetches at least one opcode
    int dropped = 0;
    EXPECT_EQ(withoutUnloggedReads(log.events, want.events, GetParam(), dropped),
              GetParam() ? want.events : busTransfers(want.events))
        << in.name;
    if (dropped > 0) withUnloggedReads.insert(in.name);
    for (int a = 0; a < 65536; a++) {
      if (mem->bytes[a] != wantMem->bytes[a]) {
        ADD_FAILURE() << in.name << ": memory "
                      << fmt::format("{:04x}: {:02x}, want {:02x}", a, mem->bytes[a], wantMem->bytes[a]);
        break;
      }
    }
  }
  EXPECT_EQ(withUnloggedReads, unloggedOperandReads);
}

INSTANTIATE_TEST_SUITE_P(Bus, FuseSuite, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& p) { return p.param ? "Contended" : "Plain"; });

}  // namespace
}  // namespace z80
