// Reference instruction timing, independent of the executors: used by the
// optional self-check of Step and by tests. -1 marks a count that depends on a
// condition.
#include <array>

#include "z80/cpu.hpp"

namespace z80 {

namespace {

// Gives the T-state count of an opcode from its prefix and from whether its condition held.
// Explicit counts sit in two tables built at compile time, and opcodes they leave out fall to a
// rule on the opcode's bit fields or to a default of the prefix. Both marks here are negative, so
// a single test for zero or more tells a real count from a mark.
constexpr int NoEntry = -2;
constexpr int Conditional = -1;

struct Fix {
  std::initializer_list<int> ops;
  int count;
};

// Every cell starts as NoEntry, because a zero left by default initialisation would pass as a real
// count. An opcode listed twice keeps the count of the later group.
constexpr std::array<int, 256> makeTable(std::initializer_list<Fix> fixes) {
  std::array<int, 256> t{};
  t.fill(NoEntry);
  for (const Fix& f : fixes)
    for (int op : f.ops) t[size_t(op)] = f.count;
  return t;
}

// Unprefixed opcodes whose count the shape rule below would not give.
constexpr std::array<int, 256> baseTimingFixes = makeTable({
    {{0x00, 0x04, 0x05, 0x07, 0x08, 0x0C, 0x0D, 0x0F, 0x76, 0xCB, 0xDD, 0xED, 0xFD}, 4},
    {{0x03, 0x0B}, 6},
    {{0x02, 0x06, 0x0A, 0x0E}, 7},
    {{0x01, 0xC3, 0xC9}, 10},
    {{0x09}, 11},
    {{0x18}, 12},
    {{0xCD}, 17},
    {{0x10, 0x20, 0x28, 0x30, 0x38}, Conditional},
});

// Opcodes after ED; any other takes 8.
constexpr std::array<int, 256> edTimingFixes = makeTable({
    {{0x44, 0x46, 0x56, 0x5E}, 8},
    {{0x47, 0x4F, 0x57, 0x5F}, 9},
    {{0x40, 0x41, 0x48, 0x49, 0x78, 0x79}, 12},
    {{0x45, 0x4D}, 14},
    {{0x42, 0x4A, 0x52, 0x5A, 0x62, 0x6A, 0x72, 0x7A}, 15},
    {{0xA0, 0xA1, 0xA2, 0xA3, 0xA8, 0xA9, 0xAA, 0xAB}, 16},
    {{0x67, 0x6F}, 18},
    {{0x43, 0x4B, 0x53, 0x5B, 0x63, 0x6B, 0x73, 0x7B}, 20},
    {{0xB0, 0xB1, 0xB2, 0xB3, 0xB8, 0xB9, 0xBA, 0xBB}, Conditional},
});

// Indexed opcodes with a displacement that take 19.
constexpr std::array<bool, 256> indexed19 = [] {
  std::array<bool, 256> t{};
  for (int op : {0x36, 0x46, 0x4E, 0x56, 0x5E, 0x66, 0x6E, 0x70, 0x71, 0x72, 0x73, 0x74,
                 0x75, 0x77, 0x7E, 0x86, 0x8E, 0x96, 0x9E, 0xA6, 0xAE, 0xB6, 0xBE})
    t[size_t(op)] = true;
  return t;
}();

// The table is asked first, and only an opcode without an entry is split into its x, y and z
// fields. For example, 0x7E gives x=1, y=7, z=6 and so 7.
int unprefixedCycles(u8 op, bool taken) {
  const int fix = baseTimingFixes[op];
  if (fix >= 0) return fix;
  if (fix == Conditional) {
    if (op == 0x10) return taken ? 13 : 8;
    return taken ? 12 : 7;
  }
  const int x = op >> 6, y = op >> 3 & 7, z = op & 7;
  switch (x) {
    case 0: return 4;
    case 1: return (y == 6 || z == 6) ? 7 : 4;
    case 2: return z == 6 ? 7 : 4;
    default:
      switch (z) {
        case 0: return taken ? 11 : 5;
        case 1:
        case 2: return 10;
        case 3: return op == 0xC3 ? 10 : 11;
        case 4: return taken ? 17 : 10;
        case 5: return (op & 0x0F) == 0x0D ? 17 : 11;
        case 6: return 7;
        default: return 11;
      }
  }
}

}  // namespace

int GetInstructionCycles(u8 opcode, u8 prefix, bool taken) {
  const int x = opcode >> 6, z = opcode & 7;
  switch (prefix) {
    case 0xED: {
      const int fix = edTimingFixes[opcode];
      if (fix == Conditional) return taken ? 21 : 16;
      return fix >= 0 ? fix : 8;
    }
    case 0xCB:
      // With z = 6 the operand is (HL). 0x46 has x = 1 and takes 12, while 0x86 has x = 2 and
      // takes 15.
      if (z != 6) return 8;
      return x == 1 ? 12 : 15;
    case 0xDD:
    case 0xFD: {
      if (opcode == 0x34 || opcode == 0x35) return 23;
      if (indexed19[opcode]) return 19;
      // This must come before the table lookup: 0xCB has an entry of 4 there, which would turn
      // into 8.
      if (opcode == 0xCB) return 0;
      const int fix = baseTimingFixes[opcode];
      if (fix >= 0) return fix + 4;
      return unprefixedCycles(opcode, taken);
    }
    default: return unprefixedCycles(opcode, taken);
  }
}

// The caller does not say whether the condition held, so either count passes: 0x20 accepts 12 and
// 7 but not 8.
bool Z80::VerifyInstructionTiming(u8 opcode, u8 prefix, int cycles) const {
  return cycles == GetInstructionCycles(opcode, prefix, true) || cycles == GetInstructionCycles(opcode, prefix, false);
}

}  // namespace z80
