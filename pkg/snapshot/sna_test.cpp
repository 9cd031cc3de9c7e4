/*
 * Checks the .sna encoder and decoder by building byte images or machine states in memory, running
 * them through the codec and comparing fields, bytes and full error texts. In the 48K form PC
 * travels on the emulated stack, so its tests turn on where SP points; in the 128K form the bank
 * paged at 0xC000 decides the layout, so its tests turn on the low three bits of port 0x7FFD.
 * Round trips start from one patterned state, and the expected result is a copy of it in which
 * what the format loses is changed by hand.
 */
#include <gtest/gtest.h>

#include "pkg/snapshot/machine_state.hpp"

namespace snapshot {
namespace {

// A state with every register and bank distinct.
MachineState sample(Model model) {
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
            .IFF2 = true,
            .IM = 2};
  st.IO.Border = 5;
  // Banks start at 0, 31, 62 and so on up to 217, so two swapped banks cannot compare equal.
  for (size_t b = 0; b < 8; ++b)
    for (size_t i = 0; i < kBankSize; ++i) st.Memory.RAM[b][i] = static_cast<u8>(i * 7 + b * 31);
  return st;
}

// An all-zero 48K image with only SP set, low byte at 23 and high byte at 24.
std::vector<u8> file48(u16 sp) {
  std::vector<u8> f(kSNA48Size, 0);
  f[23] = static_cast<u8>(sp);
  f[24] = static_cast<u8>(sp >> 8);
  return f;
}

TEST(SNA48, TakesPCFromTheStackOrRefusesAnUnreadableSP) {
  // RAM starts at 27 in the file, so 0xFFFE is at 27 + 0xBFFE = 49177, the last word of the image.
  // Popping it moves SP on by two, which wraps to 0.
  auto top = file48(0xFFFE);
  top[kSNA48Size - 2] = 0x34;
  top[kSNA48Size - 1] = 0x12;
  auto st = DecodeSNA(top);
  ASSERT_TRUE(st.has_value()) << st.error().Message();
  EXPECT_EQ(st->CPU.PC, 0x1234);
  EXPECT_EQ(st->CPU.SP, 0x0000);
  EXPECT_EQ(st->Model, Model48K);

  // Both bytes of the word must be in RAM: at 0xFFFF the high byte would wrap to 0x0000, and at
  // 0x3FFF the low byte is below RAM.
  for (u16 sp : {0xFFFF, 0x3FFF}) {
    auto bad = DecodeSNA(file48(sp));
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().Message(), fmt::format("reading pushed PC: address 0x{:04X} outside 48K RAM", sp));
  }
}

TEST(SNA48, EncodingPushesPCBelowSP) {
  auto st = sample(Model48K);
  // The push subtracts two from 0 and wraps to 0xFFFE, the last word of the file.
  st.CPU.SP = 0x0000;
  auto out = EncodeSNA(st);
  ASSERT_TRUE(out.has_value()) << out.error().Message();
  EXPECT_EQ((*out)[23], 0xFE);
  EXPECT_EQ((*out)[24], 0xFF);
  EXPECT_EQ((*out)[kSNA48Size - 2], 0xCD);
  EXPECT_EQ((*out)[kSNA48Size - 1], 0xAB);

  // These give 0x3FFE and 0x3FFF after the push, both below 0x4000; the message names the lowered
  // address, not SP itself.
  for (u16 sp : {0x4000, 0x4001}) {
    st.CPU.SP = sp;
    auto bad = EncodeSNA(st);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().Message(),
              fmt::format("writing pushed PC: address 0x{:04X} outside 48K RAM", static_cast<u16>(sp - 2)));
  }
}

TEST(SNA48, RoundTripKeepsAllButIFF1AndTheTwoBytesBelowSP) {
  auto st = sample(Model48K);
  st.CPU.IFF1 = false;
  // A 48K image carries banks 5, 2 and 0 alone, so the others must start out zero to compare
  // equal.
  for (size_t b : {1, 3, 4, 6, 7}) st.Memory.RAM[b] = {};
  auto out = EncodeSNA(st);
  ASSERT_TRUE(out.has_value());
  auto back = DecodeSNA(*out);
  ASSERT_TRUE(back.has_value()) << back.error().Message();
  auto want = st;
  want.CPU.IFF1 = true;  // IFF2 stands for both
  // SP is 0x8000, so PC 0xABCD lands at 0x7FFE, low byte first, in the bank seen from 0x4000.
  // Decoding restores SP but not what the push overwrote.
  want.Memory.RAM[5][0x8000 - 2 - 0x4000] = 0xCD;
  want.Memory.RAM[5][0x8000 - 1 - 0x4000] = 0xAB;
  EXPECT_EQ(*back, want);
}

TEST(SNA128, RoundTripKeepsAllButModelPort1FFDAndLock) {
  for (Model m : {Model128K, ModelPlus2, ModelPlus2A, ModelPlus3}) {
    // These page banks 0, 3 and 7, none of them a fixed bank; 0x37 also has bit 5 set, so the lock
    // is exercised.
    for (u8 port : {0x00, 0x13, 0x37}) {
      auto st = sample(m);
      st.CPU.IFF1 = st.CPU.IFF2 = false;
      st.Paging = {.Port7FFD = port, .Port1FFD = 0x04, .Locked = (port & 0x20) != 0};
      auto out = EncodeSNA128(st);
      ASSERT_TRUE(out.has_value()) << out.error().Message();
      ASSERT_EQ(out->size(), kSNA128Size);
      auto back = DecodeSNA128(*out);
      ASSERT_TRUE(back.has_value()) << back.error().Message();
      // Memory needs no correction here, unlike the 48K round trip, because PC does not go through
      // the stack.
      auto want = st;
      want.Model = Model128K;
      want.Paging.Port1FFD = 0;
      want.Paging.Locked = false;
      EXPECT_EQ(*back, want) << int(m.value) << " " << int(port);
    }
  }
}

TEST(SNA, RefusalsWithTheirWholeText) {
  auto st48 = sample(Model48K);
  auto bank2 = sample(Model128K);
  bank2.Paging.Port7FFD = 0x02;
  auto bank5 = sample(ModelPlus3);
  // 0x15 & 7 is 5, so the higher bits must not hide the clash.
  bank5.Paging.Port7FFD = 0x15;
  struct Case {
    std::string name;
    Result<std::vector<u8>> got;
    std::string want;
  };
  const Case encodes[] = {
      {"128K to the 48K encoder", EncodeSNA(sample(Model128K)), "128K .sna encoding not yet supported"},
      {"48K to the 128K encoder", EncodeSNA128(st48), "EncodeSNA128 requires a 128K-family model"},
      {"bank 2 paged", EncodeSNA128(bank2),
       "EncodeSNA128: Port7FFD selects bank 2 for 0xC000, aliasing the always-fixed bank at 0x8000 -- the 128K .sna "
       "format has no documented way to represent this losslessly"},
      {"bank 5 paged", EncodeSNA128(bank5),
       "EncodeSNA128: Port7FFD selects bank 5 for 0xC000, aliasing the always-fixed bank at 0x4000 -- the 128K .sna "
       "format has no documented way to represent this losslessly"},
  };
  for (const auto& c : encodes) {
    ASSERT_FALSE(c.got.has_value()) << c.name;
    EXPECT_EQ(c.got.error().Message(), c.want) << c.name;
  }
  struct Size {
    size_t size;
    bool is128;
    std::string want;
  };
  // One byte either side of the 48K size, then 131103 + 16384 = 147487, which is one bank too
  // many, then a 48K size given to the 128K decoder.
  const Size sizes[] = {
      {49178, false, ".sna size 49178 is not a 48K snapshot (want 49179)"},
      {49180, false, ".sna size 49180 is not a 48K snapshot (want 49179)"},
      {147487, true, ".sna size 147487 is not a 128K snapshot (want 131103)"},
      {49179, true, ".sna size 49179 is not a 128K snapshot (want 131103)"},
  };
  for (const auto& s : sizes) {
    std::vector<u8> f(s.size, 0);
    auto got = s.is128 ? DecodeSNA128(f) : DecodeSNA(f);
    ASSERT_FALSE(got.has_value()) << s.size;
    EXPECT_EQ(got.error().Message(), s.want);
  }
}

TEST(SNA128, RefusesAFileThatPagesAFixedBank) {
  // 0x1D & 7 is 5, so the last value repeats bank 5 with other bits set.
  for (u8 port : {0x02, 0x05, 0x1D}) {
    std::vector<u8> f(kSNA128Size, 0x55);
    f[49181] = port;
    auto got = DecodeSNA128(f);
    ASSERT_FALSE(got.has_value()) << int(port);
    EXPECT_EQ(
        got.error().Message(),
        fmt::format(".sna pages bank {} at 0xC000 beside its fixed copy, which leaves a bank the file cannot hold",
                    port & 7));
  }
}

TEST(SNA128, PlacesEachBlockInItsBank) {
  std::vector<u8> f(kSNA128Size, 0);
  f[49181] = 0x03;  // bank 3 at 0xC000
  // Blocks in file order: 5, 2, 3 (paged), then 0, 1, 4, 6, 7.
  const int order[] = {5, 2, 3};
  // The first three blocks start at 27, 16411 and 32795, and each gets its bank number in its
  // first byte.
  for (int i = 0; i < 3; ++i) f[27 + static_cast<size_t>(i) * kBankSize] = static_cast<u8>(0xA0 + order[i]);
  const int rest[] = {0, 1, 4, 6, 7};
  for (int i = 0; i < 5; ++i) f[49183 + static_cast<size_t>(i) * kBankSize] = static_cast<u8>(0xA0 + rest[i]);
  auto st = DecodeSNA128(f);
  ASSERT_TRUE(st.has_value()) << st.error().Message();
  for (size_t b = 0; b < 8; ++b) EXPECT_EQ(st->Memory.RAM[b][0], 0xA0 + b) << b;
}

}  // namespace
}  // namespace snapshot
