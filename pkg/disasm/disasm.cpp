// Sections: value texts · unprefixed page · CB page · index page · dispatch ·
// branch targets.
#include "pkg/disasm/disasm.hpp"

#include <initializer_list>
#include <optional>

#include <fmt/format.h>

#include "pkg/disasm/disasm_internal.hpp"

namespace disasm {

using namespace detail;

std::string_view Target::String() const {
  switch (value) {
    case 0: return "z80";
    case 1: return "z80n";
    default: return "?";
  }
}

// ---- value texts ----

std::string HexByte(u8 n) { return fmt::format("0x{:02X}", n); }
std::string HexWord(u16 nn) { return fmt::format("0x{:04X}", nn); }

// The sign is written apart from the magnitude. The negation is done in int, where -128 becomes
// 128; that value does not fit in an i8.
std::string DispText(i8 d) {
  if (d >= 0) return fmt::format("+0x{:02X}", d);
  return fmt::format("-0x{:02X}", -static_cast<int>(d));
}

namespace {

// The parts are only views, but temporaries such as HexWord's result live until the full call
// expression ends, and the returned string owns its text.
std::string concat(std::initializer_list<std::string_view> parts) {
  std::string s;
  for (auto p : parts) s += p;
  return s;
}

std::string memAt(u16 nn) { return "(" + HexWord(nn) + ")"; }

// The absolute target of a relative jump: the displacement is the last byte
// read, so the cursor's index is the whole instruction's length.
std::string relative(Cursor& c, u16 address) {
  // The byte is read in its own statement because Index() must already count it. For 18 FE at
  // 0x8000 the index is 2 and d is -2, giving 0x8000. The cast wraps the sum to 16 bits.
  const auto d = static_cast<i8>(c.Byte());
  return HexWord(static_cast<u16>(address + c.Index() + d));
}

std::string aluOperands(int y, std::string_view src) { return aluShowsA(y) ? concat({"A,", src}) : std::string(src); }

// ---- unprefixed page ----

// The unprefixed table for opcode op, whose byte the cursor has just read.
// The index page enters it too, with the prefix already consumed.
Decoded decodeUnprefixedCore(u8 op, Cursor& c, u16 address) {
  const Decompose o(op);
  Decoded d;
  // Fills d and returns a copy of it. The prefix stays None here; decodeIndexed sets its own on
  // the result.
  auto set = [&](std::string_view m, std::string ops = {}) {
    d.mnemonic = m;
    d.operands = std::move(ops);
    return d;
  };
  switch (o.x) {
    case 0:
      switch (o.z) {
        case 0:
          switch (o.y) {
            case 0: return set("NOP");
            case 1: return set("EX", "AF,AF'");
            case 2: return set("DJNZ", relative(c, address));
            case 3: return set("JR", relative(c, address));
            default: {
              // Only the first four conditions exist for JR: 0x20 has y 4, so it takes cc[0], NZ.
              auto cond = cc[o.y - 4];
              return set("JR", concat({cond, ",", relative(c, address)}));
            }
          }
        case 1:
          // q splits each register pair's column in two: 0x21 has p 2 and q 0 and is LD HL,nn,
          // while 0x29 has q 1 and is ADD HL,HL.
          if (o.q == 0) {
            auto reg = rp[o.p];
            return set("LD", concat({reg, ",", HexWord(c.Word())}));
          }
          return set("ADD", concat({"HL,", rp[o.p]}));
        case 2:
          if (o.q == 0) {
            switch (o.p) {
              case 0: return set("LD", "(BC),A");
              case 1: return set("LD", "(DE),A");
              case 2: return set("LD", memAt(c.Word()) + ",HL");
              default: return set("LD", memAt(c.Word()) + ",A");
            }
          }
          switch (o.p) {
            case 0: return set("LD", "A,(BC)");
            case 1: return set("LD", "A,(DE)");
            case 2: return set("LD", "HL," + memAt(c.Word()));
            default: return set("LD", "A," + memAt(c.Word()));
          }
        case 3: return set(o.q == 0 ? "INC" : "DEC", std::string(rp[o.p]));
        case 4: return set("INC", std::string(r[o.y]));
        case 5: return set("DEC", std::string(r[o.y]));
        case 6: return set("LD", concat({r[o.y], ",", HexByte(c.Byte())}));
        default: {
          static constexpr std::string_view ops[] = {"RLCA", "RRCA", "RLA", "RRA", "DAA", "CPL", "SCF", "CCF"};
          return set(ops[o.y]);
        }
      }
    case 1:
      // By the grid 0x76 would be LD (HL),(HL); the Z80 uses that slot for HALT, so it is tested
      // before the general form.
      if (o.y == 6 && o.z == 6) return set("HALT");
      return set("LD", concat({r[o.y], ",", r[o.z]}));
    case 2: return set(alu[o.y], aluOperands(o.y, r[o.z]));
    default: break;
  }
  // Only x 3 reaches this point, as the other three values have returned above.
  switch (o.z) {
    case 0: return set("RET", std::string(cc[o.y]));
    case 1:
      // POP and PUSH use rp2, where p 3 is AF instead of SP: 0xF1 is POP AF.
      if (o.q == 0) return set("POP", std::string(rp2[o.p]));
      switch (o.p) {
        case 0: return set("RET");
        case 1: return set("EXX");
        case 2: return set("JP", "(HL)");
        default: return set("LD", "SP,HL");
      }
    case 2: {
      auto cond = cc[o.y];
      return set("JP", concat({cond, ",", HexWord(c.Word())}));
    }
    case 3:
      switch (o.y) {
        case 0: return set("JP", HexWord(c.Word()));
        case 1: break;  // CB: its own page
        case 2: return set("OUT", "(" + HexByte(c.Byte()) + "),A");
        case 3: return set("IN", "A,(" + HexByte(c.Byte()) + ")");
        case 4: return set("EX", "(SP),HL");
        case 5: return set("EX", "DE,HL");
        case 6: return set("DI");
        default: return set("EI");
      }
      break;
    case 4: {
      auto cond = cc[o.y];
      return set("CALL", concat({cond, ",", HexWord(c.Word())}));
    }
    case 5:
      if (o.q == 0) return set("PUSH", std::string(rp2[o.p]));
      if (o.p == 0) return set("CALL", HexWord(c.Word()));
      break;  // DD, ED, FD: their own pages
    case 6: return set(alu[o.y], aluOperands(o.y, HexByte(c.Byte())));
    // y times 8 is the restart address: 0xFF has y 7, giving 0x38.
    default: return set("RST", HexByte(static_cast<u8>(o.y * 8)));
  }
  // Only prefix bytes fall through to here. Both callers take CB themselves, so in practice this
  // is DD, ED or FD after an index prefix. DecodeTarget turns the flag into its error.
  d.prefixError = true;
  return d;
}

// ---- CB page ----

Decoded decodeCB(Cursor& c) {
  // The byte after CB holds the whole operation: 0x7E is x 1, y 7, z 6, so BIT 7,(HL).
  const Decompose o(c.Byte());
  Decoded d;
  d.prefix = Prefix::CB;
  if (o.x == 0) {
    d.mnemonic = rot[o.y];
    d.operands = r[o.z];
  } else {
    // The empty first entry only keeps x usable as the index; x 0 was handled above.
    static constexpr std::string_view ops[] = {"", "BIT", "RES", "SET"};
    d.mnemonic = ops[o.x];
    d.operands = fmt::format("{},{}", o.y, r[o.z]);
  }
  return d;
}

// ---- index page (DD with IX, FD with IY) ----

Decoded decodeIndexedBit(Cursor& c, std::string_view x, Prefix prefix) {
  // On this page the displacement comes before the opcode, so the two reads must stay in this
  // order. DD CB 05 06 gives disp 5 and opcode 06, RLC (IX+0x05).
  const auto disp = static_cast<i8>(c.Byte());
  const Decompose o(c.Byte());
  const std::string m = concat({"(", x, DispText(disp), ")"});
  // The undocumented forms also copy the result into a register.
  const std::string s = o.z == 6 ? std::string() : concat({",", r[o.z]});
  Decoded d;
  d.prefix = prefix;
  switch (o.x) {
    case 0:
      d.mnemonic = rot[o.y];
      d.operands = m + s;
      break;
    case 1:
      d.mnemonic = "BIT";
      // BIT only tests and has no result to copy, so the register suffix is left out. Opcodes 40
      // to 47 therefore give the same text.
      d.operands = fmt::format("{},{}", o.y, m);
      break;
    default:
      d.mnemonic = o.x == 2 ? "RES" : "SET";
      d.operands = fmt::format("{},{}{}", o.y, m, s);
      break;
  }
  return d;
}

// Decodes what follows DD or FD, with that prefix already read. Forms that use HL, H, L or (HL)
// are rewritten here with the index register; the rest go to decodeUnprefixedCore with the same
// cursor.
Decoded decodeIndexed(Cursor& c, u16 address, std::string_view x, Prefix prefix, Prefix bitPrefix) {
  const u8 op = c.Byte();
  Decoded d;
  d.prefix = prefix;
  // Must come before the table: with y and z both 6, HALT would be taken for a load and would read
  // a displacement that is not there.
  if (op == 0x76) {
    d.mnemonic = "HALT";
    return d;
  }
  // EX DE,HL keeps HL under an index prefix.
  if (op == 0xEB) {
    d.mnemonic = "EX";
    d.operands = "DE,HL";
    return d;
  }
  if (op == 0xCB) return decodeIndexedBit(c, x, bitPrefix);

  const Decompose o(op);
  // Register index i with H, L and (HL) replaced by the index register's
  // halves and (X+d); d is read where the operand is first needed.
  auto operand = [&](int i) -> std::string {
    // Case 6 reads a byte each time it is called, so an operand must be built once, and in the
    // order its bytes stand in the code.
    switch (i) {
      case 4: return concat({x, "h"});
      case 5: return concat({x, "l"});
      case 6: return concat({"(", x, DispText(static_cast<i8>(c.Byte())), ")"});
      default: return std::string(r[i]);
    }
  };
  auto pair = [&](std::string_view name) { return name == "HL" ? x : name; };
  auto set = [&](std::string_view m, std::string ops) {
    d.mnemonic = m;
    d.operands = std::move(ops);
    return d;
  };

  switch (o.x) {
    case 0:
      switch (o.z) {
        case 1:
          if (o.q == 0) {
            auto reg = pair(rp[o.p]);
            return set("LD", concat({reg, ",", HexWord(c.Word())}));
          }
          // HL as the source becomes the index register too: DD 29 is ADD IX,IX.
          return set("ADD", concat({x, ",", pair(rp[o.p])}));
        case 2:
          // The other pairs do not involve HL, so they leave the switch for the unprefixed table:
          // DD 02 is still LD (BC),A.
          if (o.p != 2) break;
          if (o.q == 1) return set("LD", concat({x, ",", memAt(c.Word())}));
          return set("LD", memAt(c.Word()) + "," + std::string(x));
        case 3:
          if (o.p != 2) break;
          return set(o.q == 0 ? "INC" : "DEC", std::string(x));
        case 4: return set("INC", operand(o.y));
        case 5: return set("DEC", operand(o.y));
        case 6: {
          auto dst = operand(o.y);  // the displacement comes before the immediate
          return set("LD", dst + "," + HexByte(c.Byte()));
        }
        default: break;
      }
      break;
    case 1:
      // When one side is (X+d), the other keeps its plain name: DD 66 02 loads H, not IXh. Without
      // a memory operand both sides are replaced, so DD 64 is LD IXh,IXh.
      if (o.z == 6) return set("LD", concat({r[o.y], ",", operand(o.z)}));
      if (o.y == 6) return set("LD", concat({operand(o.y), ",", r[o.z]}));
      {
        auto dst = operand(o.y);
        return set("LD", dst + "," + operand(o.z));
      }
    case 2: return set(alu[o.y], aluOperands(o.y, operand(o.z)));
    default:
      if (o.z == 1 && o.q == 0) return set("POP", std::string(pair(rp2[o.p])));
      if (o.z == 1 && o.q == 1 && o.p == 2) return set("JP", concat({"(", x, ")"}));
      if (o.z == 1 && o.q == 1 && o.p == 3) return set("LD", concat({"SP,", x}));
      if (o.z == 3 && o.y == 4) return set("EX", concat({"(SP),", x}));
      if (o.z == 5 && o.q == 0) return set("PUSH", std::string(pair(rp2[o.p])));
      break;
  }
  // op has been read already, so the core carries on with its operands. The cursor has counted the
  // prefix as well, which keeps lengths and relative targets right.
  Decoded core = decodeUnprefixedCore(op, c, address);
  core.prefix = prefix;
  return core;
}

}  // namespace

// ---- dispatch ----

tarvo::Result<Instruction> DecodeTarget(std::span<const u8> code, i64 offset, u16 address, Target target) {
  const auto len = static_cast<i64>(code.size());
  // An offset equal to the length is refused too, so empty code fails for every offset.
  if (offset < 0 || offset >= len) return tarvo::Failf("disasm: offset {} out of range (len {})", offset, len);

  Cursor c(code, offset);
  const u8 first = c.Byte();
  Decoded d;
  switch (first) {
    case 0xCB: d = decodeCB(c); break;
    case 0xDD: d = decodeIndexed(c, address, "IX", Prefix::DD, Prefix::DDCB); break;
    case 0xED: d = decodeED(c, target); break;
    case 0xFD: d = decodeIndexed(c, address, "IY", Prefix::FD, Prefix::FDCB); break;
    default: d = decodeUnprefixedCore(first, c, address); break;
  }
  // Checked before anything in d is used. Missing bytes were read as 0, so a lone DD would
  // otherwise pass for DD 00, and the index would run past the end of code in the copy below.
  if (c.Truncated()) return tarvo::Failf("disasm: truncated instruction at offset {} (need 1 more byte)", offset);
  if (d.prefixError)
    return tarvo::Fail(tarvo::Error("disasm: internal error, prefix byte reached decodeUnprefixedCore"));

  Instruction in;
  in.Address = address;
  in.Length = c.Index();
  const auto from = code.begin() + offset;
  in.Bytes.assign(from, from + in.Length);
  in.Mnemonic = std::move(d.mnemonic);
  in.Operands = std::move(d.operands);
  in.Prefix = d.prefix;
  in.Undefined = d.undefined;
  in.PossibleZ80N = std::move(d.possibleZ80N);
  return in;
}

// ---- branch targets ----

std::optional<u16> Instruction::BranchTarget() const {
  if (Mnemonic == "JP" || Mnemonic == "CALL") {
    // The parenthesis marks a jump through a register, as in JP (HL), JP (IX) or the Z80N's JP
    // (C).
    if (Operands.starts_with('(') || Bytes.size() < 2) return std::nullopt;
    // The address is the last two bytes, low byte first, so a prefix in front does not matter: DD
    // C3 00 60 gives 0x6000.
    return static_cast<u16>(Bytes[Bytes.size() - 2] | (Bytes.back() << 8));
  }
  if (Mnemonic == "JR" || Mnemonic == "DJNZ") {
    if (Bytes.empty()) return std::nullopt;
    // The same sum as in relative(), with Length in place of the cursor's index.
    return static_cast<u16>(Address + Length + static_cast<i8>(Bytes.back()));
  }
  // RST ends here as well, although its operand is a fixed address.
  return std::nullopt;
}

}  // namespace disasm
