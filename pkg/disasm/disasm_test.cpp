/*
 * Checks the decoder in two ways: tables of chosen byte sequences with the exact result or error
 * they must give, and a sweep of all 256 opcode values on eight pages. Small tests cover the
 * copied bytes, the branch targets and the value texts. For the sweep, sweepPages and sweepCode
 * build the input and sweepListing turns the results into text. One test compares that text with
 * sweep.txt, another checks rules that need no stored listing. The tests share no changing state,
 * so their order does not matter.
 */
#include "pkg/disasm/disasm.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace disasm {
namespace {

// The expected fields of one decoded instruction. The last two have defaults, so only rows for
// undefined opcodes spell them out.
struct Want {
  std::string_view mnemonic;
  std::string_view operands;
  int length;
  Prefix prefix;
  bool undefined = false;
  std::string_view hint = {};
};

// One row of the table. A non-empty err means that decoding must fail with exactly that message;
// want is then left empty and not looked at.
struct Case {
  std::vector<u8> bytes;
  i64 offset;
  u16 address;
  Target target;
  Want want;
  std::string_view err = {};
};

constexpr Target Z = TargetZ80;
constexpr Target N = TargetZ80N;
constexpr Prefix P0 = Prefix::None, PCB = Prefix::CB, PED = Prefix::ED, PDD = Prefix::DD, PFD = Prefix::FD;

TEST(DecodeTarget, Cases) {
  // Shared by the rows that start at offset 0. The message contains the offset, so the row that
  // starts at 2 writes out its own.
  const std::string truncated0 = "disasm: truncated instruction at offset 0 (need 1 more byte)";
  const std::string internal = "disasm: internal error, prefix byte reached decodeUnprefixedCore";
  // Relative rows come from address + length + displacement, kept to 16 bits. 10 80 at 0x0000 is 2
  // - 128 = -126, written 0xFF82; 20 7F at 0xFFF0 is 0x10071, written 0x0071. An undefined ED
  // opcode has length 2 even when bytes follow, as ED 91 07 02 shows for the two targets.
  const Case cases[] = {
      {{0x00}, 0, 0, Z, {"NOP", "", 1, P0}},
      {{}, 0, 0, Z, {}, "disasm: offset 0 out of range (len 0)"},
      {{0x00}, -1, 0, Z, {}, "disasm: offset -1 out of range (len 1)"},
      {{0x00, 0x00}, 2, 0, Z, {}, "disasm: offset 2 out of range (len 2)"},
      // The error names the C3, not the missing byte.
      {{0x00, 0x00, 0xC3, 0x34}, 2, 0, Z, {}, "disasm: truncated instruction at offset 2 (need 1 more byte)"},
      {{0x00, 0x21, 0x34, 0x12, 0x99}, 1, 0x4000, Z, {"LD", "HL,0x1234", 3, P0}},  // stops at the end
      {{0x18, 0xFE}, 0, 0x8000, Z, {"JR", "0x8000", 2, P0}},
      {{0x10, 0x80}, 0, 0x0000, Z, {"DJNZ", "0xFF82", 2, P0}},
      {{0x20, 0x7F}, 0, 0xFFF0, Z, {"JR", "NZ,0x0071", 2, P0}},
      {{0x08}, 0, 0, Z, {"EX", "AF,AF'", 1, P0}},
      {{0xFF}, 0, 0, Z, {"RST", "0x38", 1, P0}},
      {{0xD3, 0xFE}, 0, 0, Z, {"OUT", "(0xFE),A", 2, P0}},
      {{0xDB, 0x1F}, 0, 0, Z, {"IN", "A,(0x1F)", 2, P0}},
      {{0x96}, 0, 0, Z, {"SUB", "(HL)", 1, P0}},
      {{0x8E}, 0, 0, Z, {"ADC", "A,(HL)", 1, P0}},
      {{0xCE, 0x01}, 0, 0, Z, {"ADC", "A,0x01", 2, P0}},
      {{0xFE, 0x00}, 0, 0, Z, {"CP", "0x00", 2, P0}},
      {{0x22, 0x00, 0x80}, 0, 0, Z, {"LD", "(0x8000),HL", 3, P0}},
      {{0x3A, 0xCD, 0xAB}, 0, 0, Z, {"LD", "A,(0xABCD)", 3, P0}},
      {{0xCB, 0x36}, 0, 0, Z, {"SLL", "(HL)", 2, PCB}},
      {{0xCB, 0x7E}, 0, 0, Z, {"BIT", "7,(HL)", 2, PCB}},
      {{0xCB, 0xC7}, 0, 0, Z, {"SET", "0,A", 2, PCB}},
      {{0xCB}, 0, 0, Z, {}, truncated0},
      {{0xDD, 0x7E, 0x80}, 0, 0, Z, {"LD", "A,(IX-0x80)", 3, PDD}},
      {{0xFD, 0x34, 0x00}, 0, 0, Z, {"INC", "(IY+0x00)", 3, PFD}},
      {{0xDD, 0x36, 0x05, 0x10}, 0, 0, Z, {"LD", "(IX+0x05),0x10", 4, PDD}},
      {{0xDD, 0x36, 0x05}, 0, 0, Z, {}, truncated0},
      {{0xDD, 0x66, 0x02}, 0, 0, Z, {"LD", "H,(IX+0x02)", 3, PDD}},
      {{0xFD, 0x75, 0xFD}, 0, 0, Z, {"LD", "(IY-0x03),L", 3, PFD}},
      {{0xDD, 0x64}, 0, 0, Z, {"LD", "IXh,IXh", 2, PDD}},
      {{0xDD, 0x65}, 0, 0, Z, {"LD", "IXh,IXl", 2, PDD}},
      {{0xFD, 0x44}, 0, 0, Z, {"LD", "B,IYh", 2, PFD}},
      {{0xFD, 0x26, 0x12}, 0, 0, Z, {"LD", "IYh,0x12", 3, PFD}},
      {{0xDD, 0x40}, 0, 0, Z, {"LD", "B,B", 2, PDD}},
      {{0xDD, 0x29}, 0, 0, Z, {"ADD", "IX,IX", 2, PDD}},
      {{0xDD, 0x21, 0x34, 0x12}, 0, 0, Z, {"LD", "IX,0x1234", 4, PDD}},
      {{0xFD, 0x2A, 0x34, 0x12}, 0, 0, Z, {"LD", "IY,(0x1234)", 4, PFD}},
      {{0xDD, 0xE3}, 0, 0, Z, {"EX", "(SP),IX", 2, PDD}},
      {{0xFD, 0xF9}, 0, 0, Z, {"LD", "SP,IY", 2, PFD}},
      {{0xDD, 0xE5}, 0, 0, Z, {"PUSH", "IX", 2, PDD}},
      {{0xDD, 0x86, 0x01}, 0, 0, Z, {"ADD", "A,(IX+0x01)", 3, PDD}},
      {{0xDD, 0xE9}, 0, 0, Z, {"JP", "(IX)", 2, PDD}},
      {{0xDD, 0x18, 0xFE}, 0, 0x8000, Z, {"JR", "0x8001", 3, PDD}},  // counts the prefix
      {{0xDD, 0xCB, 0x05, 0x06}, 0, 0, Z, {"RLC", "(IX+0x05)", 4, Prefix::DDCB}},
      {{0xFD, 0xCB, 0xFF, 0x80}, 0, 0, Z, {"RES", "0,(IY-0x01),B", 4, Prefix::FDCB}},
      {{0xDD, 0xCB, 0x05, 0x46}, 0, 0, Z, {"BIT", "0,(IX+0x05)", 4, Prefix::DDCB}},
      {{0xDD, 0xCB, 0x05, 0x40}, 0, 0, Z, {"BIT", "0,(IX+0x05)", 4, Prefix::DDCB}},
      {{0xDD, 0xCB, 0x05, 0x17}, 0, 0, Z, {"RL", "(IX+0x05),A", 4, Prefix::DDCB}},
      {{0xDD, 0xCB, 0x05}, 0, 0, Z, {}, truncated0},
      {{0xDD, 0x76}, 0, 0, Z, {"HALT", "", 2, PDD}},
      {{0xDD, 0xEB}, 0, 0, Z, {"EX", "DE,HL", 2, PDD}},
      {{0xDD}, 0, 0, Z, {}, truncated0},
      {{0xDD, 0xDD, 0x21, 0x00, 0x00}, 0, 0, Z, {}, internal},
      {{0xFD, 0xED}, 0, 0, Z, {}, internal},
      {{0xED, 0x4E}, 0, 0, Z, {"IM", "0/1", 2, PED}},
      {{0xED, 0x71}, 0, 0, Z, {"OUT", "(C),0x00", 2, PED}},
      {{0xED, 0x70}, 0, 0, Z, {"IN", "(C)", 2, PED}},
      {{0xED, 0x77}, 0, 0, Z, {"NOP", "", 2, PED}},
      {{0xED, 0x54}, 0, 0, Z, {"NEG", "", 2, PED}},
      {{0xED, 0x63, 0x34, 0x12}, 0, 0, Z, {"LD", "(0x1234),HL", 4, PED}},
      {{0xED, 0x7B, 0x34, 0x12}, 0, 0, Z, {"LD", "SP,(0x1234)", 4, PED}},
      {{0xED, 0xB0}, 0, 0, Z, {"LDIR", "", 2, PED}},
      {{0xED, 0x23}, 0, 0, Z, {"???", "ED 23", 2, PED, true, "SWAPNIB"}},
      {{0xED, 0x23}, 0, 0, N, {"SWAPNIB", "", 2, PED}},
      {{0xED, 0x30}, 0, 0, Z, {"???", "ED 30", 2, PED, true, "MUL D,E"}},
      {{0xED, 0x98}, 0, 0, Z, {"???", "ED 98", 2, PED, true, "JP (C)"}},
      {{0xED, 0x24}, 0, 0, N, {"MIRROR", "A", 2, PED}},
      {{0xED, 0x27, 0x0F}, 0, 0, N, {"TEST", "0x0F", 3, PED}},
      {{0xED, 0x91, 0x07, 0x02}, 0, 0, N, {"NEXTREG", "0x07,0x02", 4, PED}},
      {{0xED, 0x92, 0x07}, 0, 0, N, {"NEXTREG", "0x07,A", 3, PED}},
      {{0xED, 0x91, 0x07, 0x02}, 0, 0, Z, {"???", "ED 91", 2, PED, true, "NEXTREG"}},
      {{0xED, 0x92, 0x07}, 0, 0, Z, {"???", "ED 92", 2, PED, true, "NEXTREG"}},
      {{0xED, 0x8A, 0x12, 0x34}, 0, 0, N, {"PUSH", "0x1234", 4, PED}},
      {{0xED, 0x34, 0x34, 0x12}, 0, 0, N, {"ADD", "HL,0x1234", 4, PED}},
      {{0xED, 0x91, 0x07}, 0, 0, N, {}, truncated0},
      {{0xED, 0x00}, 0, 0, N, {"???", "ED 00", 2, PED, true}},
      {{0xED, 0xFF}, 0, 0, Z, {"???", "ED FF", 2, PED, true}},
      // Only the value 1 is the Z80N.
      {{0xED, 0x23}, 0, 0, Target{7}, {"???", "ED 23", 2, PED, true, "SWAPNIB"}},
  };
  for (const auto& c : cases) {
    // Bytes, offset and target go into every failure message, since the loop itself does not tell
    // which row failed.
    const std::string what =
        fmt::format("{:02X} at offset {} on {}", fmt::join(c.bytes, " "), c.offset, c.target.String());
    auto in = DecodeTarget(c.bytes, c.offset, c.address, c.target);
    if (!c.err.empty()) {
      // A fatal check, because error() may only be read when there is no value. It ends the whole
      // test, so later rows do not run after it fails.
      ASSERT_FALSE(in.has_value()) << what;
      EXPECT_EQ(in.error().Message(), c.err) << what;
      continue;
    }
    // Fatal for the opposite reason: the lines below dereference the result.
    ASSERT_TRUE(in.has_value()) << what << ": " << in.error().Message();
    EXPECT_EQ(in->Mnemonic, c.want.mnemonic) << what;
    EXPECT_EQ(in->Operands, c.want.operands) << what;
    EXPECT_EQ(in->Length, c.want.length) << what;
    EXPECT_EQ(in->Prefix, c.want.prefix) << what;
    EXPECT_EQ(in->Undefined, c.want.undefined) << what;
    EXPECT_EQ(in->PossibleZ80N, c.want.hint) << what;
    EXPECT_EQ(in->Address, c.address) << what;
    // The expected bytes are cut from the row's own input, starting at the offset. In the row that
    // ends in 99, this shows that the byte after the instruction is not taken along.
    const auto from = c.bytes.begin() + c.offset;
    EXPECT_EQ(in->Bytes, std::vector<u8>(from, from + c.want.length)) << what;
  }
}

// DecodeTarget gets only a view of the caller's bytes. Changing the buffer afterwards must not
// show in the instruction, which may outlive it.
TEST(DecodeTarget, BytesAreACopy) {
  std::vector<u8> code = {0xC3, 0x34, 0x12};
  auto in = DecodeTarget(code, 0, 0, TargetZ80);
  ASSERT_TRUE(in.has_value());
  code[1] = 0x00;
  EXPECT_EQ(in->Bytes, (std::vector<u8>{0xC3, 0x34, 0x12}));
}

TEST(BranchTarget, Cases) {
  struct BranchCase {
    std::vector<u8> bytes;
    u16 address;
    Target target;
    std::optional<u16> want;
  };
  // Covers direct and conditional JP and CALL, relative jumps both ways, and a prefixed JP. 38 80
  // at 0x0010 is 16 + 2 - 128 = -110, so 0xFF92. The rows with no target are RET, RST, a plain
  // load and the jumps through a register, among them ED 98, which is JP (C) on the Z80N.
  const BranchCase cases[] = {
      {{0xC3, 0x34, 0x12}, 0, TargetZ80, 0x1234},  {{0xDA, 0x34, 0x12}, 0, TargetZ80, 0x1234},
      {{0xCD, 0x00, 0x80}, 0, TargetZ80, 0x8000},  {{0xD4, 0x00, 0x80}, 0, TargetZ80, 0x8000},
      {{0x18, 0x00}, 0x4000, TargetZ80, 0x4002},   {{0x10, 0xFE}, 0x0000, TargetZ80, 0x0000},
      {{0x38, 0x80}, 0x0010, TargetZ80, 0xFF92},   {{0xDD, 0xC3, 0x00, 0x60}, 0, TargetZ80, 0x6000},
      {{0xC9}, 0, TargetZ80, std::nullopt},        {{0xC7}, 0, TargetZ80, std::nullopt},
      {{0xE9}, 0, TargetZ80, std::nullopt},        {{0xDD, 0xE9}, 0, TargetZ80, std::nullopt},
      {{0xED, 0x98}, 0, TargetZ80N, std::nullopt}, {{0x21, 0x34, 0x12}, 0, TargetZ80, std::nullopt},
  };
  for (const auto& c : cases) {
    auto in = DecodeTarget(c.bytes, 0, c.address, c.target);
    // Fatal, because BranchTarget is called on the decoded instruction just below.
    ASSERT_TRUE(in.has_value()) << fmt::format("{:02X}", fmt::join(c.bytes, " "));
    EXPECT_EQ(in->BranchTarget(), c.want) << in->Mnemonic << " " << in->Operands;
  }
}

TEST(ValueTexts, Forms) {
  EXPECT_EQ(HexByte(0x05), "0x05");
  EXPECT_EQ(HexWord(0x1234), "0x1234");
  EXPECT_EQ(HexWord(0xABCD), "0xABCD");
  // Takes in both ends of the i8 range and zero, which is written with a plus sign. -128 is the
  // one value whose magnitude does not fit in an i8.
  const std::pair<i8, std::string_view> disp[] = {
      {5, "+0x05"}, {0, "+0x00"}, {127, "+0x7F"}, {-3, "-0x03"}, {-128, "-0x80"}};
  // The displacement is cast to int for the message, so that it prints as a number and not as a
  // character.
  for (auto [d, want] : disp) EXPECT_EQ(DispText(d), want) << int(d);
  EXPECT_EQ(TargetZ80.String(), "z80");
  EXPECT_EQ(TargetZ80N.String(), "z80n");
  EXPECT_EQ(Target{2}.String(), "?");
}

}  // namespace
}  // namespace disasm

namespace disasm {
namespace {

// ---- the sweep of every opcode of every page against the reviewed listing ----

struct Page {
  std::string_view name;
  // The bytes placed before the swept opcode. sweepCode also uses their number to decide whether
  // anything has to follow it.
  std::vector<u8> prefix;
  Target target;
};

// One line per opcode: the instruction's bytes, mnemonic, operands and page,
// or the error of the bytes handed in. The opcode is followed by 12 34 56, so
// displacements, immediates and addresses are distinct in the text; the
// indexed bit pages use the displacement F0.
std::vector<Page> sweepPages() {
  // The order matters: the listing is compared line by line, so moving or adding a page calls for
  // a new sweep.txt. The last two pages carry their displacement in the prefix, because there it
  // stands before the opcode; F0 is -16 and shows as -0x10.
  return {
      {"", {}, TargetZ80},
      {"CB", {0xCB}, TargetZ80},
      {"ED", {0xED}, TargetZ80},
      {"ED/z80n", {0xED}, TargetZ80N},
      {"DD", {0xDD}, TargetZ80},
      {"FD", {0xFD}, TargetZ80},
      {"DDCB", {0xDD, 0xCB, 0xF0}, TargetZ80},
      {"FDCB", {0xFD, 0xCB, 0xF0}, TargetZ80},
  };
}

std::vector<u8> sweepCode(const Page& page, u8 op) {
  std::vector<u8> code = page.prefix;
  code.push_back(op);
  // With a three-byte prefix the opcode is the fourth and last byte, so nothing follows. On the
  // shorter pages the added bytes serve as whatever the opcode needs: on the DD page, opcode CB
  // takes 12 as its displacement and 34 as its operation, giving SLL (IX+0x12),H.
  if (page.prefix.size() < 3) code.insert(code.end(), {0x12, 0x34, 0x56});
  return code;
}

// Builds the whole listing in memory: a heading and 256 lines for each page, so 8 x 257 = 2056
// lines.
std::string sweepListing() {
  std::string out;
  for (const auto& page : sweepPages()) {
    out += fmt::format("# page {}\n", page.name.empty() ? "unprefixed" : page.name);
    // op is an int because a u8 would wrap from 255 to 0 and the loop would never end.
    for (int op = 0; op < 256; ++op) {
      const std::vector<u8> code = sweepCode(page, static_cast<u8>(op));
      // With the address fixed at 0x8000, relative targets come out the same on each run: 18 12 is
      // a jump to 0x8014.
      auto in = DecodeTarget(code, 0, 0x8000, page.target);
      if (!in) {
        // A failed decode has no instruction to take bytes from, so the line shows all of the
        // input.
        out += fmt::format("{:02X}  error: {}\n", fmt::join(code, " "), in.error().Message());
        continue;
      }
      // These are the instruction's own bytes, so a wrong length shows up in the first column. The
      // page is written as the number of its Prefix value, which ties the listing to that enum's
      // numbering.
      std::string line = fmt::format("{:<12} {:<8} {:<18} p{}", fmt::format("{:02X}", fmt::join(in->Bytes, " ")),
                                     in->Mnemonic, in->Operands, static_cast<int>(in->Prefix));
      if (in->Undefined) line += " undefined";
      if (!in->PossibleZ80N.empty()) line += " z80n=" + in->PossibleZ80N;
      out += line + "\n";
    }
  }
  return out;
}

// Compares the decoder's full output with the stored listing, so a change in the text of any swept
// opcode shows up as a differing line.
TEST(DecodeTarget, SweepMatchesReviewedListing) {
  const std::string got = sweepListing();
  const std::string path = std::string(TARVO_TESTDATA_DIR) + "/sweep.txt";
  // Setting DISASM_WRITE_SWEEP writes the listing there instead, for review.
  if (const char* w = std::getenv("DISASM_WRITE_SWEEP")) {
    std::ofstream(w) << got;
    // The test counts as skipped and not as passed, since nothing was compared.
    GTEST_SKIP() << "listing written to " << w;
  }
  std::ifstream f(path);
  // Stops here if the file cannot be opened; otherwise it would read as empty and each line would
  // be reported as a difference.
  ASSERT_TRUE(f) << "missing " << path;
  std::stringstream want;
  want << f.rdbuf();

  std::istringstream g(got), w(want.str());
  std::string gl, wl;
  int line = 0, diffs = 0;
  // Runs until both texts have ended, so extra lines on either side count as differences too.
  while (true) {
    // Both streams are read before either result is tested, which keeps them on the same line
    // number.
    const bool hg = static_cast<bool>(std::getline(g, gl));
    const bool hw = static_cast<bool>(std::getline(w, wl));
    if (!hg && !hw) break;
    ++line;
    // diffs goes up only when the lines differ. The first 20 are printed in full and the rest only
    // counted, so one shifted line does not flood the output.
    if (gl != wl && ++diffs <= 20) ADD_FAILURE() << "line " << line << "\n  got:  " << gl << "\n  want: " << wl;
    // A read from a stream that has already ended can leave the string as it was, so it is
    // emptied; otherwise its last line would be held against later lines of the other text.
    if (!hg) gl.clear();
    if (!hw) wl.clear();
  }
  EXPECT_EQ(diffs, 0);
}

// Every opcode of every page either decodes, with a mnemonic and a length of 1
// to 4, or is an index prefix followed by another prefix. The instruction's own
// bytes are enough to decode it again, and one byte fewer is truncated.
TEST(DecodeTarget, SweepShapes) {
  for (const auto& page : sweepPages()) {
    for (int op = 0; op < 256; ++op) {
      const std::vector<u8> code = sweepCode(page, static_cast<u8>(op));
      const std::string what = fmt::format("{:02X}", fmt::join(code, " "));
      auto in = DecodeTarget(code, 0, 0x8000, page.target);
      // An index prefix followed by DD, ED or FD is the one expected failure. The size test leaves
      // out the other pages that begin with DD or FD: on the DDCB page, opcode DD is a valid SET
      // 3,(IX-0x10),L, and on the unprefixed page DD is followed by 12, which decodes.
      const bool prefixPair =
          (code[0] == 0xDD || code[0] == 0xFD) && (op == 0xDD || op == 0xED || op == 0xFD) && page.prefix.size() == 1;
      if (prefixPair) {
        ASSERT_FALSE(in.has_value()) << what;
        EXPECT_EQ(in.error().Message(), "disasm: internal error, prefix byte reached decodeUnprefixedCore");
        continue;
      }
      ASSERT_TRUE(in.has_value()) << what << ": " << in.error().Message();
      EXPECT_GE(in->Length, 1) << what;
      EXPECT_LE(in->Length, 4) << what;
      EXPECT_FALSE(in->Mnemonic.empty()) << what;
      // Holds in both directions: operands contain a space exactly when the opcode is undefined,
      // where the text is "ED" and the byte.
      EXPECT_EQ(in->Operands.find(' ') != std::string::npos, in->Undefined) << what;

      // Only the bytes that the instruction claims as its own. If decoding had looked at a byte
      // beyond Length, this second call would be truncated and fail.
      const std::span<const u8> own(code.data(), static_cast<size_t>(in->Length));
      auto again = DecodeTarget(own, 0, 0x8000, page.target);
      ASSERT_TRUE(again.has_value()) << what;
      EXPECT_EQ(again->Operands, in->Operands) << what;
      auto shorter = DecodeTarget(own.first(own.size() - 1), 0, 0x8000, page.target);
      // With a one-byte instruction nothing is left after the cut, and the error is then the
      // out-of-range one, so only longer instructions are checked for truncation.
      if (own.size() > 1) {
        ASSERT_FALSE(shorter.has_value()) << what;
        EXPECT_EQ(shorter.error().Message(), "disasm: truncated instruction at offset 0 (need 1 more byte)") << what;
      }
    }
  }
}

}  // namespace
}  // namespace disasm
