/*
 * Checks that Decode turns hand-built images into the right records and bad input into the right
 * error text. The helpers here and in the testing header assemble images byte by byte, and the
 * tests compare the IDs, fields and message that come back, mostly through tables of named cases.
 * An empty error string stands for success, so one comparison serves good and bad cases alike. One
 * large sample image is used twice, first for its fields and then cut at each length. The last
 * test drives the expansion limits.
 */
#include "pkg/tzx/tzx.hpp"

#include <string>

#include <gtest/gtest.h>
#include <zlib.h>

#include "pkg/tzx/tzx_testing.hpp"

namespace tzx {
namespace {

using namespace tzx::testing;

std::vector<u8> cat(std::initializer_list<std::vector<u8>> parts) {
  std::vector<u8> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

std::vector<u8> deflated(const std::vector<u8>& raw) {
  uLongf n = compressBound(static_cast<uLong>(raw.size()));
  std::vector<u8> out(n);
  // compress2 takes n as the buffer's capacity and writes back the compressed size, so the buffer
  // starts at zlib's worst case and is then shrunk to the bytes really used.
  EXPECT_EQ(compress2(out.data(), &n, raw.data(), static_cast<uLong>(raw.size()), 1), Z_OK);
  out.resize(n);
  return out;
}

// Works on its own copy, so the caller's image stays whole. An n above the size would pad with
// zeros instead of cutting.
std::vector<u8> cut(std::vector<u8> v, std::size_t n) {
  v.resize(n);
  return v;
}

std::string errorOf(const Decoded& d) { return d.error ? d.error->Message() : ""; }

// Reduces the records to their IDs, so that a test can compare the order and the repeats of a
// whole decode in one step.
std::vector<u8> ids(const Decoded& d) {
  std::vector<u8> v;
  for (const Block& b : d.blocks) v.push_back(b.ID);
  return v;
}

// A 0x19 block with no pilot stream, the given data alphabet and symbol
// count, `stream` bytes of data stream, and a declared length of the fixed
// fields plus the tables plus `lengthSkew`.
std::vector<u8> generalized(u8 asd, u8 npd, u32 totd, std::size_t stream, int lengthSkew = 0) {
  // A symbol's entry is one flag byte and npd two-byte pulse lengths, and asd 0 stands for 256
  // symbols. With asd 2 and npd 1 the alphabet is 2 * 3 = 6 bytes.
  const std::size_t alphabet = (asd == 0 ? 256 : asd) * (2 * std::size_t{npd} + 1);
  std::vector<u8> v{0x19};
  // The 14 counts the fixed fields after the length itself: 2 for the pause, 6 for the pilot and 6
  // for the data. With 6 alphabet bytes and 2 of stream the field says 22. The sum is signed so
  // that a negative skew can shorten it.
  put(v, static_cast<u64>(static_cast<i64>(14 + alphabet + stream) + lengthSkew), 4);
  put(v, 0, 2);
  put(v, 0, 4);
  v.insert(v.end(), {0, 0});
  put(v, totd, 4);
  v.insert(v.end(), {npd, asd});
  // The tests look at the size of these tables and not at their contents, so one filler byte
  // serves for both.
  v.insert(v.end(), alphabet + stream, 0x11);
  return v;
}

// The two signature cases are full ten-byte headers with one wrong byte, so they get past the
// length check and fail on the signature.
TEST(TzxDecode, HeaderOnlyAndBadHeaders) {
  struct Case {
    std::string name;
    std::vector<u8> image;
    std::string error;
  } cases[] = {
      {"header only", Image({}), ""},
      {"any revision", Image({}, 0xFF, 0x00), ""},
      {"nine bytes", cut(Image({}), 9), "too short to be a TZX file"},
      {"empty", {}, "too short to be a TZX file"},
      {"wrong signature", {'Z', 'X', 'T', 'a', 'p', 'e', '?', 0x1A, 1, 20}, "missing TZX signature"},
      {"no end-of-text byte", {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x00, 1, 20}, "missing TZX signature"},
  };
  for (const auto& c : cases) {
    const Decoded d = Decode(c.image);
    EXPECT_TRUE(d.blocks.empty()) << c.name;
    EXPECT_EQ(errorOf(d), c.error) << c.name;
  }
}

// A count of 0 runs the body once, the same as 1, and an end with no open loop is passed over
// without a record.
TEST(TzxDecode, LoopsRepeatTheirBody) {
  const std::vector<u8> data{0xFF, 1, 2, 0xFC};
  struct Case {
    std::string name;
    std::vector<u8> image;
    std::vector<u8> ids;
  } cases[] = {
      {"three", Image({LoopStart(3), Standard(0, data), LoopEnd(), Pause(5)}), {0x10, 0x10, 0x10, 0x20}},
      {"zero", Image({LoopStart(0), Standard(0, data), LoopEnd()}), {0x10}},
      {"one", Image({LoopStart(1), Standard(0, data), LoopEnd()}), {0x10}},
      {"end without start", Image({Pause(1), LoopEnd(), Standard(0, data)}), {0x20, 0x10}},
      // A start inside a loop replaces it; the outer end is then outside.
      {"no nesting",
       Image({LoopStart(5), Pause(1), LoopStart(2), Standard(0, data), LoopEnd(), LoopEnd()}),
       {0x20, 0x10, 0x10}},
      {"two bodies", Image({LoopStart(2), Pause(1), Tone(1, 2), LoopEnd()}), {0x20, 0x12, 0x20, 0x12}},
  };
  for (const auto& c : cases) {
    const Decoded d = Decode(c.image);
    EXPECT_EQ(errorOf(d), "") << c.name;
    EXPECT_EQ(ids(d), c.ids) << c.name;
  }
  // Each repeat must carry a full copy of the data, not just the first one.
  const Decoded three = Decode(cases[0].image);
  for (int i = 0; i < 3; i++) EXPECT_EQ(three.blocks[static_cast<std::size_t>(i)].Data, data);
}

// The offset in the unknown ID message is that of the ID byte: 10 header bytes, 8 for the good
// block and 3 for the pause make 21.
TEST(TzxDecode, ErrorsAndTheBlocksTheyKeep) {
  const std::vector<u8> good = Standard(1000, {0xFF, 1, 0xFE});
  std::vector<u8> overrun = Standard(0, {1, 2, 3});
  // Bytes 3 and 4 hold the length, after the ID and the two pause bytes, so the block now claims 4
  // data bytes and has 3.
  overrun[3] = 4;  // one byte past the end
  struct Case {
    std::string name;
    std::vector<u8> image;
    std::size_t blocks;
    std::string error;
  } cases[] = {
      {"0x10 data one byte short", Image({good, good, overrun}), 0, "truncated 0x10 block data"},
      {"0x10 header short", Image({good, {0x10, 0, 0, 3}}), 0, "truncated 0x10 block header"},
      {"unknown id", Image({good, Pause(0), {0x40, 1, 2, 3}}), 2, "unsupported TZX block id 0x40 at offset 21"},
      {"0x12 short", Image({{0x12, 1, 2, 3}}), 0, "truncated 0x12 block"},
      {"0x13 pulses short", Image({{0x13, 2, 1, 0, 2}}), 0, "truncated 0x13 block data"},
      {"0x2A short", Image({{0x2A, 0, 0, 0}}), 0, "truncated 0x2A block"},
      {"0x24 short", Image({{0x24, 1}}), 0, "truncated 0x24 block"},
      {"0x35 short", Image({{0x35, 1, 2}}), 0, "truncated 0x35 block header"},
      {"0x16 data short", Image({{0x16, 9, 0, 0, 0, 1}}), 0, "truncated 0x16/0x17 block data"},
      {"CSW extended value short", Image({CSW(44100, 1, {5, 0, 1, 2, 3})}), 0,
       "0x18 block: truncated extended CSW pulse value"},
      {"CSW zero rate", Image({CSW(0, 1, {5})}), 0, "0x18 block has a zero CSW sample rate"},
      {"CSW length under its sub-header", Image({{0x18, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}), 0,
       "0x18 block dataLength too short for its own sub-header"},
      {"CSW bad zlib", Image({CSW(44100, 2, {1, 2, 3, 4})}), 0, "0x18 block: zlib inflate: incorrect header check"},
      {"0x19 tables past end", Image({generalized(2, 1, 9, 1, 1)}), 0,
       "truncated 0x19 block: alphabet/stream tables run past end of image"},
      {"0x19 wrong length", Image({generalized(2, 1, 9, 2, 5)}), 0,
       "0x19 block: declared dataLength (27) does not match the alphabet/stream tables' own computed length (22) "
       "-- likely corrupt"},
  };
  // The two 0x19 cases differ in what is wrong. The first declares 14 + 6 + 1 + 1 = 22, the length
  // its counts call for, but the image ends a byte early, so it is truncated. The second has its
  // 22 bytes and declares 27, so it fails on the mismatch.
  for (const auto& c : cases) {
    const Decoded d = Decode(c.image);
    EXPECT_EQ(d.blocks.size(), c.blocks) << c.name;
    EXPECT_EQ(errorOf(d), c.error) << c.name;
  }
}

// A CSW value counts samples, and the pulse is value * 3,500,000 / rate, rounded down: 10 at 44100
// is 793.65, so 793. Rounding the length of one sample first would give 79 * 10 = 790. A zero byte
// announces a four-byte value, here 0x2710 or 10000, which gives 793650.
TEST(TzxDecode, CSWPulsesInTStates) {
  struct Case {
    std::string name;
    std::vector<u8> block;
    std::vector<int> pulses;
  } cases[] = {
      {"RLE", CSW(44100, 1, {10}), {793}},
      {"extended", CSW(44100, 1, {0, 0x10, 0x27, 0, 0, 1}), {793650, 79}},
      {"Z-RLE", CSW(22050, 2, deflated({10, 20})), {1587, 3174}},
  };
  for (const auto& c : cases) {
    const Decoded d = Decode(Image({c.block}));
    // Both checks stop the test on failure, because the lines after them read blocks[0].
    ASSERT_EQ(errorOf(d), "") << c.name;
    ASSERT_EQ(d.blocks.size(), 1U) << c.name;
    EXPECT_EQ(d.blocks[0].Pulses, c.pulses) << c.name;
    EXPECT_TRUE(d.blocks[0].Data.empty()) << c.name;
  }
}

TEST(TzxDecode, GeneralizedDataTableLengths) {
  // ASD 2: one bit a symbol, so 9 symbols need 2 bytes; ASD 1 also one bit;
  // ASD 3 two bits (18 bits: 3 bytes); ASD 0 is 256, eight bits a symbol.
  struct Case {
    u8 asd;
    u32 totd;
    std::size_t stream;
  } cases[] = {{2, 9, 2}, {1, 9, 2}, {1, 16, 2}, {3, 9, 3}, {0, 2, 2}};
  for (const auto& c : cases) {
    // The pause behind the block shows that decoding resumes at the right byte after the tables.
    const Decoded d = Decode(Image({generalized(c.asd, 1, c.totd, c.stream), Pause(7)}));
    ASSERT_EQ(errorOf(d), "") << int{c.asd} << " " << c.totd;
    ASSERT_EQ(ids(d), (std::vector<u8>{0x19, 0x20}));
    EXPECT_EQ(d.blocks[0].DataAlphabetSize, c.asd == 0 ? 256U : c.asd);
    EXPECT_EQ(d.blocks[0].SymbolsInData, c.totd);
    // With npd 1 a symbol takes 3 bytes, so asd 2 with 2 stream bytes leaves 8: the data stream is
    // kept behind the alphabet.
    EXPECT_EQ(d.blocks[0].AlphabetData.size(), (c.asd == 0 ? 256U : c.asd) * 3 + c.stream);
    // One stream byte fewer is a table that does not fit its declared length.
    EXPECT_TRUE(Decode(Image({generalized(c.asd, 1, c.totd, c.stream - 1), Pause(7)})).error.has_value());
  }
}

// Every block ID of the format, with the fields kept.
std::vector<u8> everyID() {
  std::vector<u8> turbo{0x11};
  // The order is pilot, two syncs, 0 bit, 1 bit and pilot count. These values and the ones below
  // differ from each other, so EveryBlockID would notice two swapped fields.
  for (u16 f : {2000, 600, 700, 800, 1600, 4}) put(turbo, f, 2);
  turbo.push_back(6);
  put(turbo, 250, 2);
  put(turbo, 2, 3);
  turbo.insert(turbo.end(), {0xAA, 0x55});
  // EveryBlockID reads records by index, so adding or moving a block here shifts the numbers it
  // uses.
  return Image({Standard(1000, {0, 1, 2}),
                turbo,
                Tone(2168, 10),
                PulseRun({100, 200}),
                PureData(855, 1710, 8, 0, {0xA5}),
                {0x15, 79, 0, 10, 0, 8, 2, 0, 0, 0xF0, 0x0F},
                {0x16, 1, 0, 0, 0, 9},
                {0x17, 0, 0, 0, 0},
                CSW(44100, 1, {10}),
                generalized(2, 1, 9, 2),
                Pause(0),
                {0x21, 2, 'g', 'r'},
                {0x22},
                {0x23, 0xFE, 0xFF},
                LoopStart(2),
                Text({'t'}),
                LoopEnd(),
                {0x26, 1, 0, 5, 0},
                {0x27},
                {0x28, 1, 0, 0},
                {0x2A, 9, 9, 9, 9},
                {0x2B, 0, 0, 0, 0, 1},
                {0x31, 5, 1, 'm'},
                {0x32, 2, 0, 0, 0},
                {0x33, 1, 0, 1, 2},
                cat({{0x35}, std::vector<u8>(16, 'x'), {1, 0, 0, 0, 7}}),
                {0x5A, 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20}});
}

// The loop start and end leave no record, and the text inside them shows up twice. The jump 0x23
// and the call 0x26 are plain records: decoding goes on with the next block and does not follow
// them.
TEST(TzxDecode, EveryBlockID) {
  const Decoded d = Decode(everyID());
  ASSERT_EQ(errorOf(d), "");
  EXPECT_EQ(ids(d), (std::vector<u8>{0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x20, 0x21, 0x22,
                                     0x23, 0x30, 0x30, 0x26, 0x27, 0x28, 0x2A, 0x2B, 0x31, 0x32, 0x33, 0x35, 0x5A}));
  const Block& turbo = d.blocks[1];
  EXPECT_EQ((std::vector<int>{turbo.PilotPulse, turbo.SyncPulse1, turbo.SyncPulse2, turbo.DataPulse0, turbo.DataPulse1,
                              turbo.PilotLength, turbo.BitsInLastByte, turbo.Pause}),
            (std::vector<int>{2000, 600, 700, 800, 1600, 4, 6, 250}));
  EXPECT_EQ(turbo.Data, (std::vector<u8>{0xAA, 0x55}));
  EXPECT_EQ(d.blocks[0].Pause, 1000);
  EXPECT_EQ(d.blocks[2].PilotPulse, 2168);
  EXPECT_EQ(d.blocks[2].PilotLength, 10);
  EXPECT_EQ(d.blocks[3].Pulses, (std::vector<int>{100, 200}));
  EXPECT_EQ(d.blocks[5].SampleStep, 79);
  EXPECT_EQ(d.blocks[5].Pause, 10);
  EXPECT_EQ(d.blocks[5].Data, (std::vector<u8>{0xF0, 0x0F}));
  // Index 20 counts in the expanded list, with both 0x30 records before it.
  EXPECT_TRUE(d.blocks[20].SignalLevel);
}

TEST(TzxDecode, EveryPrefixFailsCleanly) {
  const std::vector<u8> full = everyID();
  const std::vector<u8> all = ids(Decode(full));
  // Under ten bytes the header is too short, and exactly ten decode to no blocks and no error. The
  // full length is left out, as it is the reference.
  for (std::size_t n = 0; n < full.size(); n++) {
    const Decoded d = Decode(std::span(full).first(n));
    // Cut at a block's end (or inside the message block, whose length is
    // not checked), the image decodes to the blocks before the cut.
    if (!d.error) {
      const std::vector<u8> got = ids(d);
      // This form of std::equal reads as far into the full list as the shorter image's list is
      // long, so it counts on a prefix giving no more records than the whole.
      EXPECT_TRUE(std::equal(got.begin(), got.end(), all.begin())) << n;
    } else {
      // Cutting known blocks cannot produce an unknown ID, the one error that keeps blocks, so a
      // failure here must come back empty.
      EXPECT_TRUE(d.blocks.empty()) << n << ": " << d.error->Message();
    }
  }
}

TEST(TzxDecode, ExpansionLimits) {
  // Empty loop bodies repeated across a large image: the walk stops.
  std::vector<u8> spin = Image({});
  // An empty body makes no records, so the limit is reached by loop steps alone: 40 loops of 65535
  // passes are 2,621,400 steps against 1,048,576.
  for (int i = 0; i < 40; i++) spin = cat({spin, LoopStart(0xFFFF), LoopEnd()});
  // A loop of many blocks.
  std::vector<u8> many = Image({LoopStart(0xFFFF)});
  // Twenty records a pass for 65535 passes would make 1,310,700, over the limit from an image of
  // 74 bytes.
  for (int i = 0; i < 20; i++) many = cat({many, Pause(1)});
  many = cat({many, LoopEnd()});
  // A data block repeated past the byte limit.
  const std::vector<u8> big = Image({LoopStart(0xFFFF), Standard(0, std::vector<u8>(2000, 1)), LoopEnd()});
  // A recording that inflates past its limit.
  const std::vector<u8> bomb = Image({CSW(44100, 2, deflated(std::vector<u8>(kMaxInflated + 1, 1)))});
  // The data case would hold 65535 * 2000 = 131,070,000 bytes. It crosses the byte limit at its
  // 33,555th copy, well before the block limit, so the two errors stay apart. The recording
  // inflates to just one byte over its own limit.
  struct Case {
    std::string name;
    std::vector<u8> image;
    // The expected texts spell out the header's limits as numbers, so changing a limit means
    // changing the text and perhaps the image sizes above.
    std::string error;
  } cases[] = {
      {"empty loops", spin, "TZX image expands to more than 1048576 blocks"},
      {"long loop", many, "TZX image expands to more than 1048576 blocks"},
      {"data", big, "TZX image expands to more than 67108864 data bytes"},
      {"inflated", bomb, "0x18 block: zlib inflate: data inflates to more than 67108864 bytes"},
  };
  for (const auto& c : cases) {
    const Decoded d = Decode(c.image);
    EXPECT_TRUE(d.blocks.empty()) << c.name;
    EXPECT_EQ(errorOf(d), c.error) << c.name;
  }
}

}  // namespace
}  // namespace tzx
