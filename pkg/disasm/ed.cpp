// The ED page and the Z80N extension table.
#include <array>

#include <fmt/format.h>

#include "pkg/disasm/disasm.hpp"
#include "pkg/disasm/disasm_internal.hpp"

namespace disasm {

using namespace detail;

namespace {

// Turns the bytes after an ED prefix into a Decoded instruction. decodeED takes the opcode from
// the cursor and tries the standard Z80 groups first, by the opcode's bit fields. What they leave
// goes to Z80NLookup, which finds a table row through an index built at compile time. A row is
// decoded by decodeEDZ80N only when the target is a Z80N; otherwise the result is marked
// undefined, with the Z80N name as a hint.
struct Z80NRow {
  u8 op;
  Z80NEntry entry;
};

using K = Z80NOperandKind;

// The ED opcodes the Z80N adds. On a plain Z80 they are no-operations.
constexpr Z80NRow z80nRows[] = {
    {0x23, {"SWAPNIB", "", K::None, ""}},   {0x24, {"MIRROR", "A", K::None, ""}},
    {0x27, {"TEST", "", K::Byte, ""}},      {0x28, {"BSLA", "DE,B", K::None, ""}},
    {0x29, {"BSRA", "DE,B", K::None, ""}},  {0x2A, {"BSRL", "DE,B", K::None, ""}},
    {0x2B, {"BSRF", "DE,B", K::None, ""}},  {0x2C, {"BRLC", "DE,B", K::None, ""}},
    {0x30, {"MUL", "D,E", K::None, ""}},    {0x31, {"ADD", "HL,A", K::None, ""}},
    {0x32, {"ADD", "DE,A", K::None, ""}},   {0x33, {"ADD", "BC,A", K::None, ""}},
    {0x34, {"ADD", "HL,", K::WordLE, ""}},  {0x35, {"ADD", "DE,", K::WordLE, ""}},
    {0x36, {"ADD", "BC,", K::WordLE, ""}},  {0x8A, {"PUSH", "", K::WordBE, ""}},
    {0x90, {"OUTINB", "", K::None, ""}},    {0x91, {"NEXTREG", "", K::TwoBytes, ""}},
    {0x92, {"NEXTREG", "", K::Byte, ",A"}}, {0x93, {"PIXELDN", "", K::None, ""}},
    {0x94, {"PIXELAD", "", K::None, ""}},   {0x95, {"SETAE", "", K::None, ""}},
    {0x98, {"JP", "(C)", K::None, ""}},     {0xA4, {"LDIX", "", K::None, ""}},
    {0xA5, {"LDWS", "", K::None, ""}},      {0xAC, {"LDDX", "", K::None, ""}},
    {0xB4, {"LDIRX", "", K::None, ""}},     {0xB7, {"LDPIRX", "", K::None, ""}},
    {0xBC, {"LDDRX", "", K::None, ""}},
};
static_assert(std::size(z80nRows) == 29);

// Row number plus one for each opcode, 0 where the Z80N adds nothing.
constexpr std::array<u8, 256> z80nIndex = [] {
  std::array<u8, 256> t{};
  // Row 0 is a real row, so the stored number is one higher: 0x23 in row 0 gives 1, and 0 stays
  // free to mean no row.
  for (size_t i = 0; i < std::size(z80nRows); ++i) t[z80nRows[i].op] = static_cast<u8>(i + 1);
  return t;
}();

// Reads the immediate bytes that the row's kind calls for, so the cursor ends just past the
// instruction. The operand text is Pre, immediate, Post; for 0x92 that is the register byte
// followed by ",A".
Decoded decodeEDZ80N(Cursor& c, const Z80NEntry& e) {
  std::string imm;
  switch (e.Kind) {
    case K::None: break;
    case K::Byte: imm = HexByte(c.Byte()); break;
    case K::TwoBytes: {
      // The first byte goes into a local because C++ leaves the order of two calls within one +
      // expression open, and the operands could come out swapped.
      const u8 a = c.Byte();
      imm = HexByte(a) + "," + HexByte(c.Byte());
      break;
    }
    case K::WordLE: imm = HexWord(c.Word()); break;
    case K::WordBE: {
      // The high byte comes first here: 0x12 then 0x34 makes 0x1234.
      const u8 hi = c.Byte();
      imm = HexWord(static_cast<u16>((hi << 8) | c.Byte()));
      break;
    }
  }
  Decoded d;
  d.prefix = Prefix::ED;
  d.mnemonic = e.Mnemonic;
  d.operands = std::string(e.Pre) + imm + std::string(e.Post);
  return d;
}

}  // namespace

// Does not look at the target, so the caller must. The pointer is into the constant table and
// stays valid.
const Z80NEntry* Z80NLookup(u8 op) {
  const u8 i = z80nIndex[op];
  return i == 0 ? nullptr : &z80nRows[i - 1].entry;
}

std::string Z80NName(const Z80NEntry& e) {
  // With an immediate, Pre may be only a fragment such as "HL,", so 0x34 is named plain ADD while
  // 0x24 gives "MIRROR A".
  if (e.Kind != K::None || e.Pre.empty()) return std::string(e.Mnemonic);
  return fmt::format("{} {}", e.Mnemonic, e.Pre);
}

namespace detail {

Decoded decodeED(Cursor& c, Target target) {
  const u8 op = c.Byte();
  const Decompose o(op);
  Decoded d;
  d.prefix = Prefix::ED;
  auto set = [&](std::string_view m, std::string ops = {}) {
    d.mnemonic = m;
    d.operands = std::move(ops);
    return d;
  };
  auto memAt = [](u16 nn) { return "(" + HexWord(nn) + ")"; };

  if (o.x == 1) {
    switch (o.z) {
      case 0:
        // Slot 6 is the memory operand in the register table, which IN and OUT lack here, so ED 70
        // and ED 71 are spelled out.
        if (o.y == 6) return set("IN", "(C)");
        return set("IN", fmt::format("{},(C)", r[o.y]));
      case 1:
        if (o.y == 6) return set("OUT", "(C),0x00");
        return set("OUT", fmt::format("(C),{}", r[o.y]));
      case 2: return set(o.q == 0 ? "SBC" : "ADC", fmt::format("HL,{}", rp[o.p]));
      case 3:
        if (o.q == 0) return set("LD", fmt::format("{},{}", memAt(c.Word()), rp[o.p]));
        return set("LD", fmt::format("{},{}", rp[o.p], memAt(c.Word())));
      case 4: return set("NEG");
      case 5: return set(o.y == 1 ? "RETI" : "RETN");
      case 6: return set("IM", std::string(im[o.y]));
      default: {
        static constexpr std::string_view ops[] = {"LD", "LD", "LD", "LD", "RRD", "RLD", "NOP", "NOP"};
        static constexpr std::string_view args[] = {"I,A", "R,A", "A,I", "A,R", "", "", "", ""};
        return set(ops[o.y], std::string(args[o.y]));
      }
    }
  }
  // The bounds keep both table indexes within 0 to 3. 0xB0 has y 6 and z 0, giving LDIR; 0xA4 has
  // z 4 and falls through to the Z80N lookup.
  if (o.x == 2 && o.y >= 4 && o.z <= 3) {
    static constexpr std::string_view block[4][4] = {
        {"LDI", "CPI", "INI", "OUTI"},
        {"LDD", "CPD", "IND", "OUTD"},
        {"LDIR", "CPIR", "INIR", "OTIR"},
        {"LDDR", "CPDR", "INDR", "OTDR"},
    };
    return set(block[o.y - 4][o.z]);
  }

  const Z80NEntry* e = Z80NLookup(op);
  if (e != nullptr && target.IsZ80N()) return decodeEDZ80N(c, *e);
  // Only the opcode has been consumed, so bytes a Z80N would take as operands are left for the
  // next instruction.
  d.mnemonic = "???";
  d.operands = fmt::format("ED {:02X}", op);
  d.undefined = true;
  if (e != nullptr && !target.IsZ80N()) d.possibleZ80N = Z80NName(*e);
  return d;
}

}  // namespace detail

}  // namespace disasm
