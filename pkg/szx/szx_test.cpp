/*
 * Builds SZX images in memory and checks what Decode makes of them. The helpers form a small
 * writer: header starts a file, addBlock appends a block with its ID and size, and regs, spec and
 * ramp give the block contents, with zlib packing a page where needed. Accepted files are compared
 * with the state field by field, refused ones by their whole message, so a changed wording in the
 * reader must be changed here as well.
 */
#include "pkg/szx/szx.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

namespace szx {
namespace {

std::vector<u8> header(u8 machine = 2) { return {'Z', 'X', 'S', 'T', 1, 4, machine, 0}; }

// The ID is taken as an array, not as a C string, so that the two zero bytes of "AY\0\0" are
// written like any others.
void addBlock(std::vector<u8>& f, const char (&id)[5], const std::vector<u8>& data) {
  f.insert(f.end(), id, id + 4);
  const auto n = static_cast<u32>(data.size());
  f.insert(f.end(), {static_cast<u8>(n), static_cast<u8>(n >> 8), static_cast<u8>(n >> 16), static_cast<u8>(n >> 24)});
  f.insert(f.end(), data.begin(), data.end());
}

std::vector<u8> regs() {
  std::vector<u8> r(37, 0);
  // Rising bytes make every register different, so a swapped pair shows up. Bytes 0 and 1 are 10
  // 11 and give AF = 0x1110; bytes 22 and 23 are 26 27 and give PC = 0x2726.
  for (size_t i = 0; i < 24; ++i) r[i] = static_cast<u8>(0x10 + i);
  r[24] = 0x3F;  // I
  r[25] = 0x81;  // R
  r[26] = 1;
  r[27] = 0;
  r[28] = 7;  // IM, taken as stored
  return r;
}

std::vector<u8> spec(u8 port7ffd) { return {4, port7ffd, 0x05, 0, 0, 0, 0, 0}; }

std::vector<u8> ramp(u8 page, const std::vector<u8>& data, bool compressed) {
  // The flags word, low byte first with bit 0 for a compressed page, then the page number.
  std::vector<u8> b{static_cast<u8>(compressed ? 1 : 0), 0, page};
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

std::vector<u8> zlib(const std::vector<u8>& data) {
  // n goes in as the room available, the worst case for this input, and compress changes it to the
  // length written. The buffer is cut to that length, so no stray bytes end up in the block.
  uLongf n = compressBound(static_cast<uLong>(data.size()));
  std::vector<u8> out(n);
  EXPECT_EQ(compress(out.data(), &n, data.data(), static_cast<uLong>(data.size())), Z_OK);
  out.resize(n);
  return out;
}

TEST(SZX, DecodesRegistersLatchesAndPagesInAnyOrder) {
  auto f = header(3);
  // A page ahead of the registers, one compressed page and one raw, and two blocks the reader has
  // no use for ("CRTR" and "ABCD") in between.
  addBlock(f, "RAMP", ramp(7, zlib(std::vector<u8>(16384, 0x77)), true));
  addBlock(f, "CRTR", std::vector<u8>(40, 'x'));
  addBlock(f, "Z80R", regs());
  addBlock(f, "ABCD", {1, 2, 3});
  addBlock(f, "SPCR", spec(0x37));
  addBlock(f, "RAMP", ramp(0, std::vector<u8>(16384, 0x11), false));
  f.insert(f.end(), 7, 0xAA);  // fewer than 8 bytes after the last block
  auto st = Decode(f);
  ASSERT_TRUE(st.has_value()) << st.error().Message();
  EXPECT_EQ(st->Model, snapshot::ModelPlus2);
  EXPECT_EQ(st->CPU.AF, 0x1110);
  EXPECT_EQ(st->CPU.PC, 0x2726);
  EXPECT_EQ(st->CPU.I, 0x3F);
  EXPECT_EQ(st->CPU.R, 0x81);
  EXPECT_TRUE(st->CPU.IFF1);
  EXPECT_FALSE(st->CPU.IFF2);
  EXPECT_EQ(st->CPU.IM, 7);
  EXPECT_EQ(st->IO.Border, 4);
  // 0x37 has bit 5 set, hence Locked.
  EXPECT_EQ(st->Paging, (snapshot::Paging{.Port7FFD = 0x37, .Port1FFD = 0x05, .Locked = true}));
  snapshot::Bank sevens;
  sevens.fill(0x77);
  EXPECT_EQ(st->Memory.RAM[7], sevens);
  EXPECT_EQ(st->Memory.RAM[0][16383], 0x11);
  // Bank 1 is not in the file and stays zero.
  EXPECT_EQ(st->Memory.RAM[1], snapshot::Bank{});
}

TEST(SZX, WithoutRAMPagesMemoryIsZero) {
  auto f = header(1);
  addBlock(f, "Z80R", regs());
  addBlock(f, "SPCR", spec(0));
  auto st = Decode(f);
  ASSERT_TRUE(st.has_value()) << st.error().Message();
  EXPECT_EQ(st->Model, snapshot::Model48K);
  EXPECT_EQ(st->Memory, snapshot::Memory{});
}

TEST(SZX, MachineTable) {
  struct Case {
    u8 id;
    snapshot::Model want;
  };
  // All the accepted IDs; 0 and 7 are tried among the refusals below.
  const Case cases[] = {{1, snapshot::Model48K},    {2, snapshot::Model128K},  {3, snapshot::ModelPlus2},
                        {4, snapshot::ModelPlus2A}, {5, snapshot::ModelPlus3}, {6, snapshot::ModelPlus3},
                        {15, snapshot::Model48K},   {16, snapshot::Model128K}};
  for (const auto& c : cases) {
    auto m = machineIDToModel(c.id);
    ASSERT_TRUE(m.has_value()) << int(c.id);
    EXPECT_EQ(*m, c.want) << int(c.id);
  }
}

TEST(SZX, RefusalsWithTheirWholeText) {
  // The file is taken by value, so each case starts from its own copy of the header.
  auto with = [](std::vector<u8> f, std::initializer_list<std::pair<const char*, std::vector<u8>>> blocks) {
    for (const auto& [id, data] : blocks) {
      // In the list the ID is only a pointer, while addBlock wants an array of five. Copying
      // exactly four bytes, not up to the first zero, keeps the "AY" ID whole.
      char name[5] = {};
      std::copy(id, id + 4, name);
      addBlock(f, reinterpret_cast<const char(&)[5]>(name), data);
    }
    return f;
  };
  auto cut = with(header(), {{"Z80R", regs()}});
  // The header takes 8 bytes and the ID 4, so offset 12 is the low byte of the block size, which
  // was 37.
  cut[12] = 38;  // one byte past the end
  struct Case {
    std::string name;
    std::vector<u8> file;
    std::string want;
  };
  // Most files hold just the block under test: its error is returned at once, before the missing
  // registers or latches would be noticed.
  const Case cases[] = {
      {"short", {'Z', 'X', 'S', 'T', 1}, "szx: image too short (5 bytes) to contain a header"},
      {"signature", {'Z', 'X', 'S', 'X', 1, 4, 1, 0}, "szx: missing \"ZXST\" signature"},
      {"header alone", header(), "szx: missing required ZXSTZ80REGS block"},
      {"no latches", with(header(), {{"Z80R", regs()}}), "szx: missing required ZXSTSPECREGS block"},
      {"16K", header(0), "szx: 16K Spectrum has no snapshot.Model equivalent (RAM banking assumes 48K/128K-family)"},
      {"Pentagon", header(7),
       "szx: machine ID 7 is not a model this package represents (Pentagon/Scorpion/Timex/SE variants are out of "
       "scope -- see this package's own doc comment)"},
      {"block too long", cut, "szx: block at offset 8 claims size 38, past end of file"},
      {"short regs", with(header(), {{"Z80R", std::vector<u8>(36, 0)}}),
       "szx: ZXSTZ80REGS block is 36 bytes, want at least 37"},
      {"short latches", with(header(), {{"SPCR", std::vector<u8>(7, 0)}}),
       "szx: ZXSTSPECREGS block is 7 bytes, want at least 8"},
      {"short page", with(header(), {{"RAMP", {1, 0}}}), "szx: ZXSTRAMPAGE block is 2 bytes, want at least 3"},
      {"short AY", with(header(), {{"AY\0\0", std::vector<u8>(17, 0)}}),
       "szx: ZXSTAYBLOCK block is 17 bytes, want at least 18"},
      {"page 8 in a 48K file", with(header(1), {{"RAMP", ramp(8, std::vector<u8>(16384, 0), false)}}),
       "szx: RAM page 8 is outside the 0-7 range snapshot.Memory represents (Pentagon 512/1024 and Scorpion 256 "
       "pages are out of scope)"},
      {"short raw page", with(header(), {{"RAMP", ramp(3, std::vector<u8>(16383, 0), false)}}),
       "szx: RAM page 3 decompresses to 16383 bytes, want 16384"},
      {"short zlib page", with(header(), {{"RAMP", ramp(2, zlib(std::vector<u8>(100, 1)), true)}}),
       "szx: RAM page 2 decompresses to 100 bytes, want 16384"},
      {"cut zlib page", with(header(), {{"RAMP", ramp(2, {0x78, 0x9C, 0x63}, true)}}),
       "szx: RAM page 2: zlib: unexpected end of data"},
  };
  for (const auto& c : cases) {
    auto got = Decode(c.file);
    ASSERT_FALSE(got.has_value()) << c.name;
    EXPECT_EQ(got.error().Message(), c.want) << c.name;
  }
}

TEST(SZX, AnOverlongZlibPageStopsExpandingEarly) {
  auto f = header();
  // 4 MiB of zeros pack into a small block that would expand to 256 banks.
  addBlock(f, "RAMP", ramp(1, zlib(std::vector<u8>(1 << 22, 0)), true));
  auto got = Decode(f);
  ASSERT_FALSE(got.has_value());
  const std::string msg = got.error().Message();
  ASSERT_EQ(msg.rfind("szx: RAM page 1 decompresses to ", 0), 0u) << msg;
  // The prefix checked above is 32 characters long, so the count starts there, and stoul stops at
  // the space after the digits.
  const auto count = std::stoul(msg.substr(32));
  EXPECT_GT(count, 16384u);
  // Somewhat more than a bank may come out, but nowhere near 4 MiB, which shows that the inflater
  // stopped at its limit.
  EXPECT_LE(count, 16384u + 4096u);
}

}  // namespace
}  // namespace szx
