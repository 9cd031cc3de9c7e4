/*
 * Checks the .z80 codec from the run-length coder up to whole files. Small builders assemble
 * headers and pages byte by byte, so that decoding is tested against layouts written by hand and
 * not only against the encoder's output. Other tests inspect encoded bytes at fixed offsets or
 * send a patterned state through EncodeZ80v3 and DecodeZ80, first adjusting the expected copy for
 * what the format drops. Refusals are compared by their full message.
 */
#include <gtest/gtest.h>

#include "pkg/snapshot/machine_state.hpp"

namespace snapshot {
namespace {

// A main header; pc 0 asks for an extended header.
std::vector<u8> mainHeader(u16 pc, u8 flags = 0) {
  // In flags, bit 0 is bit 7 of R, bits 1 to 3 are the border and bit 5 marks compressed RAM.
  std::vector<u8> h(30, 0);
  h[6] = static_cast<u8>(pc);
  h[7] = static_cast<u8>(pc >> 8);
  h[12] = flags;
  return h;
}

// A version 2 (len 23) or 3 (54, 55) file with the given hardware mode; byte36
// goes to byte 36 and byte86 to byte 86 of a 55-byte extended header.
std::vector<u8> extended(u16 len, u8 mode, u8 port7ffd = 0, u8 byte36 = 0, u8 byte86 = 0) {
  auto f = mainHeader(0);
  // Sized to the end of the extended header, so pages can be appended directly. With no pages
  // added the file still decodes, with its banks unfilled.
  f.resize(32 + len, 0);
  f[30] = static_cast<u8>(len);
  f[31] = static_cast<u8>(len >> 8);
  f[32] = 0x00;
  f[33] = 0x80;  // PC 0x8000
  f[34] = mode;
  f[35] = port7ffd;
  f[36] = byte36;
  if (len == 55) f[86] = byte86;
  return f;
}

void addRawPage(std::vector<u8>& f, u8 page, u8 fill) {
  // The length 0xFFFF announces a raw page, and the page number follows it.
  f.insert(f.end(), {0xFF, 0xFF, page});
  f.insert(f.end(), kBankSize, fill);
}

// The block is taken as given, so a test can pass one that decodes to the wrong size.
void addBlock(std::vector<u8>& f, u8 page, const std::vector<u8>& block) {
  f.push_back(static_cast<u8>(block.size()));
  f.push_back(static_cast<u8>(block.size() >> 8));
  f.push_back(page);
  f.insert(f.end(), block.begin(), block.end());
}

MachineState z80Sample(Model model) {
  // IFF1 and IFF2 differ because this format stores both, and bit 7 of R is set because it is
  // stored apart from the other seven.
  MachineState st;
  st.Model = model;
  st.CPU = {.AF = 0x1122,
            .BC = 0x3344,
            .DE = 0x5566,
            .HL = 0x7788,
            .AF_ = 0x99AA,
            .BC_ = 0xBBCC,
            .DE_ = 0xDDEE,
            .HL_ = 0xFF01,
            .IX = 0x2345,
            .IY = 0x6789,
            .SP = 0x8000,
            .PC = 0xABCD,
            .I = 0x3F,
            .R = 0x85,
            .IFF1 = true,
            .IFF2 = false,
            .IM = 2};
  st.IO.Border = 6;
  for (size_t b = 0; b < 8; ++b)
    for (size_t i = 0; i < kBankSize; ++i) st.Memory.RAM[b][i] = i % 300 < 40 ? 0xED : static_cast<u8>(i / 97 + b);
  return st;
}

TEST(CompressZ80, Vectors) {
  struct Case {
    std::string name;
    std::vector<u8> in, want;
  };
  // The zero right after the 0xED must stay literal, so five of the six are left, just enough for
  // a block. With five zeros only four are left, and nothing is packed.
  std::vector<u8> ed6{0xED, 0, 0, 0, 0, 0, 0};
  const Case cases[] = {
      {"two ED", {0xED, 0xED}, {0xED, 0xED, 0x02, 0xED}},
      {"ED and five zeros", {0xED, 0, 0, 0, 0, 0}, {0xED, 0, 0, 0, 0, 0}},
      {"ED and six zeros", ed6, {0xED, 0x00, 0xED, 0xED, 0x05, 0x00}},
      {"257 zeros", std::vector<u8>(257, 0), {0xED, 0xED, 0xFF, 0x00, 0xED, 0xED, 0x02, 0x00}},
      {"four of a byte", {7, 7, 7, 7}, {7, 7, 7, 7}},
      {"five of a byte", {7, 7, 7, 7, 7}, {0xED, 0xED, 0x05, 0x07}},
  };
  for (const auto& c : cases) {
    // Each vector is checked both ways, so the packed form must be exact and must also read back.
    EXPECT_EQ(compressZ80(c.in), c.want) << c.name;
    EXPECT_EQ(decompressZ80(c.want), c.in) << c.name;
  }
  auto zeros = compressZ80(std::vector<u8>(kBankSize, 0));
  // 64 * 255 + 64 is 16384, and 65 blocks of four bytes make 260. The last block starts at 256, so
  // its count is at 258.
  EXPECT_EQ(zeros.size(), 260u);  // 64 blocks of 255 and one of 64
  EXPECT_EQ(zeros[258], 64);
}

TEST(DecompressZ80, StopsAtTheEndMarkerOrALimit) {
  // The 3 and 4 behind the marker must not appear in the output.
  EXPECT_EQ(decompressZ80(std::vector<u8>{1, 2, 0x00, 0xED, 0xED, 0x00, 3, 4}), (std::vector<u8>{1, 2}));
  EXPECT_EQ(decompressZ80(std::vector<u8>{1, 0xED, 0xED, 9}), (std::vector<u8>{1}));  // a cut block
  // A count of zero adds nothing, and without a 0x00 in front it is not the end marker, so reading
  // goes on to the 6.
  EXPECT_EQ(decompressZ80(std::vector<u8>{0xED, 0xED, 0, 5, 6}), (std::vector<u8>{6}));
  std::vector<u8> many;
  for (int i = 0; i < 1000; ++i) many.insert(many.end(), {0xED, 0xED, 0xFF, 1});
  // 192 blocks give 48960 bytes, still under the limit, so one more is read: 193 * 255 = 49215.
  EXPECT_EQ(decompressZ80(many, 49152).size(), 49215u);  // stops at the first block past the limit
}

TEST(Z80v1, ReadsCompressedAndRawImages) {
  // With no flags the rest is taken as raw RAM, and here there is none.
  auto empty = DecodeZ80(mainHeader(0x1234));
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error().Message(), "decompressed RAM is 0 bytes, want 49152");

  std::vector<u8> ram(49152, 0);
  // Marks the first byte of each 16K part, which shows the bank that each part is copied to.
  ram[0] = 0x11;
  ram[kBankSize] = 0x22;
  ram[2 * kBankSize] = 0x33;
  // The flags come to 0x27: compressed, border 3 and bit 7 of R. With 0x05 in byte 11, R must read
  // as 0x85.
  auto packed = mainHeader(0x1234, 0x20 | 0x01 | (3 << 1));
  packed[11] = 0x05;
  auto c = compressZ80(ram);
  packed.insert(packed.end(), c.begin(), c.end());
  // An end marker, a block of 255 and two loose bytes. The RAM is already full at 49152 bytes when
  // they are reached, so none of them may change the result.
  packed.insert(packed.end(), {0x00, 0xED, 0xED, 0x00, 0xED, 0xED, 0xFF, 0x99, 1, 2});
  auto st = DecodeZ80(packed);
  ASSERT_TRUE(st.has_value()) << st.error().Message();
  EXPECT_EQ(st->CPU.PC, 0x1234);
  EXPECT_EQ(st->CPU.R, 0x85);
  EXPECT_EQ(st->IO.Border, 3);
  EXPECT_EQ(st->Memory.RAM[5][0], 0x11);
  EXPECT_EQ(st->Memory.RAM[2][0], 0x22);
  EXPECT_EQ(st->Memory.RAM[0][0], 0x33);

  auto raw = mainHeader(0x1234);
  // One byte short of the full 48K.
  raw.insert(raw.end(), ram.begin(), ram.end() - 1);
  auto shortRaw = DecodeZ80(raw);
  ASSERT_FALSE(shortRaw.has_value());
  EXPECT_EQ(shortRaw.error().Message(), "decompressed RAM is 49151 bytes, want 49152");
}

TEST(Z80Extended, HardwareModeChoosesTheModelAndWherePort1FFDIs) {
  // Byte 36 holds 0x04 and byte 86 (of a 55-byte header) 0x05: 0x1FFD is
  // byte 86 of a 55-byte header, byte 36 only of a 54-byte +2A/+3 header (as
  // this program wrote it once); byte 36 of any other file is the
  // SamRam/Timex byte.
  struct Case {
    u16 len;
    u8 mode;
    Model want;
    u8 port1FFD;
  };
  // Modes 2 and 3 appear with both a version 2 and a version 3 length, since they swap families
  // between them. Mode 9 is one the codec has no model for and falls back to a plain 128K.
  const Case cases[] = {
      {54, 3, Model48K, 0},        {54, 0, Model48K, 0},      {55, 1, Model48K, 0},       {54, 2, Model128K, 0},
      {54, 4, Model128K, 0},       {55, 4, Model128K, 0x05},  {54, 7, ModelPlus3, 0x04},  {55, 7, ModelPlus3, 0x05},
      {54, 8, ModelPlus3, 0x04},   {55, 8, ModelPlus3, 0x05}, {55, 12, ModelPlus2, 0x05}, {54, 13, ModelPlus2A, 0x04},
      {55, 13, ModelPlus2A, 0x05}, {23, 3, Model128K, 0},     {23, 2, Model48K, 0},       {54, 9, Model128K, 0},
  };
  for (const auto& c : cases) {
    // The same port values go into each file, so only length and mode can explain a different
    // result. The 23- and 54-byte headers end before byte 86.
    auto f = extended(c.len, c.mode, 0x11, 0x04, 0x05);
    auto st = DecodeZ80(f);
    ASSERT_TRUE(st.has_value()) << st.error().Message();
    EXPECT_EQ(st->Model, c.want) << c.len << " mode " << int(c.mode);
    EXPECT_EQ(st->CPU.PC, 0x8000);
    EXPECT_EQ(st->Paging.Port7FFD, c.want.Is128KFamily() ? 0x11 : 0);
    EXPECT_EQ(st->Paging.Port1FFD, c.port1FFD) << c.len << " mode " << int(c.mode);
  }
}

TEST(Z80, APlus3FileKeepsPort1FFDWhereOtherReadersLookForIt) {
  // Version 3 with 55 bytes of extended header, 0x1FFD in byte 86 and byte
  // 36 (the SamRam/Timex byte) clear; a 128K file keeps its 54-byte header.
  struct Case {
    Model model;
    u8 mode;
    size_t header;
  };
  // The header column is the whole length before the first page: 32 + 55 = 87 or 32 + 54 = 86.
  for (const Case c : {Case{ModelPlus3, 7, 87}, Case{ModelPlus2A, 13, 87}, Case{Model128K, 4, 86}}) {
    auto st = z80Sample(c.model);
    st.Paging = {.Port7FFD = 0x30, .Port1FFD = 0x04};
    const auto out = EncodeZ80v3(st);
    ASSERT_GT(out.size(), c.header + 3);
    EXPECT_EQ(out[30] | out[31] << 8, int(c.header) - 32) << int(c.model.value);
    EXPECT_EQ(out[34], c.mode);
    EXPECT_EQ(out[35], 0x30);
    EXPECT_EQ(out[36], 0);
    // In a 128K file byte 86 is already the low length byte of the first page block, so it says
    // nothing about the port.
    if (c.header == 87) {
      EXPECT_EQ(out[86], 0x04);
    }
    // Two length bytes come before the page number, and bank 0 is page 3.
    EXPECT_EQ(out[c.header + 2], 3) << "the first page, bank 0, follows the header";
  }
}

TEST(Z80Extended, PagesGoToTheirBanks) {
  auto f = extended(54, 0);
  addRawPage(f, 1, 0x77);  // dropped in a 48K file
  addRawPage(f, 8, 0x55);
  // The last block has a count of zero and adds nothing, so 574 bytes come out.
  addBlock(f, 4, {0xED, 0xED, 0xFF, 0x22, 0xED, 0xED, 0xFF, 0x22, 0xED, 0xED, 0x40, 0x22, 0xED, 0xED, 0x00, 0x01});
  f.insert(f.end(), {0x01, 0x02});  // two trailing bytes end the file quietly
  // 255+255+64 = 574 bytes is not a page.
  auto bad = DecodeZ80(f);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Message(), "page 4 decompressed to 574 bytes, want 16384");

  auto g = extended(54, 0);
  addRawPage(g, 1, 0x77);
  addRawPage(g, 8, 0x55);
  addBlock(g, 5, compressZ80(std::vector<u8>(kBankSize, 0x33)));
  // A single loose byte is too short for a block header and must not cause an error.
  g.push_back(0x09);
  auto st = DecodeZ80(g);
  ASSERT_TRUE(st.has_value()) << st.error().Message();
  EXPECT_EQ(st->Memory.RAM[5][100], 0x55);
  EXPECT_EQ(st->Memory.RAM[0][100], 0x33);
  // Bank 2 is empty because no page 4 was added, and the 0x77 of the dropped page 1 must not turn
  // up anywhere.
  for (size_t b : {1, 2, 3, 4, 6, 7}) EXPECT_EQ(st->Memory.RAM[b], Bank{}) << b;
}

TEST(Z80, RefusalsWithTheirWholeText) {
  auto withPage = [](std::vector<u8> f, std::vector<u8> tail) {
    f.insert(f.end(), tail.begin(), tail.end());
    return f;
  };
  // Builds 32 bytes that end right after the length word, so a supported length such as 54 fails
  // for want of the header it claims.
  auto len = [](u16 l) {
    auto f = mainHeader(0);
    f.push_back(static_cast<u8>(l));
    f.push_back(static_cast<u8>(l >> 8));
    return f;
  };
  struct Case {
    std::string name;
    std::vector<u8> file;
    std::string want;
  };
  // The cases follow the order of the decoder's checks, from the file size through the header to
  // the pages. An empty block has a valid length but yields no bytes, so it fails only at the page
  // size check.
  const Case cases[] = {
      {"short", std::vector<u8>(29, 1), ".z80 too short (29 bytes)"},
      {"no length", mainHeader(0), ".z80 extended header truncated"},
      {"odd length", len(30), "unsupported .z80 extended header length 30"},
      {"cut header", len(54), ".z80 extended header claims 54 bytes, file too short"},
      {"cut raw page", withPage(extended(54, 4), {0xFF, 0xFF, 3, 1, 2}), "uncompressed page 3 runs past end"},
      {"cut block", withPage(extended(54, 4), {0x10, 0x00, 6, 1, 2}), "page 6 block (16 bytes) runs past end"},
      {"empty block", withPage(extended(54, 4), {0x00, 0x00, 9}), "page 9 decompressed to 0 bytes, want 16384"},
  };
  for (const auto& c : cases) {
    auto got = DecodeZ80(c.file);
    ASSERT_FALSE(got.has_value()) << c.name;
    EXPECT_EQ(got.error().Message(), c.want) << c.name;
  }
}

TEST(Z80, RoundTripKeepsTheState) {
  for (Model m : {Model48K, Model128K, ModelPlus2, ModelPlus2A, ModelPlus3}) {
    auto st = z80Sample(m);
    // The lock is set although bit 5 of 0x17 is clear; the file has no place for it, and it comes
    // back false. A 48K state keeps its default paging, which its file does not carry.
    if (m.Is128KFamily()) st.Paging = {.Port7FFD = 0x17, .Port1FFD = 0x05, .Locked = true};
    // Only the low two bits are stored, and 0xFE & 3 is 2.
    st.CPU.IM = 0xFE;
    st.IO.AYRegister = 0x0E;
    // Sixteen different values, 0xF0 down to 0xE1, so a shifted or short copy of the registers
    // would show.
    for (size_t r = 0; r < 16; ++r) st.IO.AYRegisters[r] = static_cast<u8>(0xF0 - r);
    auto out = EncodeZ80v3(st);
    auto back = DecodeZ80(out);
    ASSERT_TRUE(back.has_value()) << back.error().Message();
    auto want = st;
    want.Paging.Locked = false;
    if (m != ModelPlus2A && m != ModelPlus3) want.Paging.Port1FFD = 0;  // only a +2A/+3 has the port
    want.CPU.IM = 2;
    if (!m.Is128KFamily()) {
      // Just banks 5, 2 and 0 are written for a 48K.
      for (size_t b : {1, 3, 4, 6, 7}) want.Memory.RAM[b] = {};
      want.IO.AYRegister = 0;  // a 48K has no AY
      want.IO.AYRegisters = {};
    }
    EXPECT_EQ(*back, want) << int(m.value);
  }
}

TEST(Z80, IncompressibleBankIsWrittenRaw) {
  MachineState st;
  // No two neighbouring bytes are equal, so nothing packs and the compressed size is exactly
  // 16384. That is not smaller than the bank, so the raw form is chosen.
  for (size_t i = 0; i < kBankSize; ++i) st.Memory.RAM[5][i] = static_cast<u8>(i ^ (i >> 8));
  auto out = EncodeZ80v3(st);
  ASSERT_GE(out.size(), 86u + 3 + kBankSize);
  // A default state is written as a 48K with a 54-byte extended header, so its first block starts
  // at 86 with the raw marker and page 8, which is bank 5.
  EXPECT_EQ(out[86], 0xFF);
  EXPECT_EQ(out[87], 0xFF);
  EXPECT_EQ(out[88], 8);
  auto back = DecodeZ80(out);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->Memory.RAM[5], st.Memory.RAM[5]);
}

}  // namespace
}  // namespace snapshot
