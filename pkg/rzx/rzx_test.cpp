/*
 * Tests Decode on files put together in memory by the helpers from rzx_testing.hpp. everyBlock
 * builds one file that has each known block type and an unknown one; the first test checks it
 * field by field, and the last one cuts it short and corrupts it. The tests between cover the
 * empty file, the flags, the exact error texts and the limits. Offsets in the expected messages
 * count from the start of the file, so the first block is at 10, right after the header.
 */
#include "pkg/rzx/rzx.hpp"

#include <string>

#include <gtest/gtest.h>

#include "pkg/rzx/rzx_testing.hpp"

namespace rzx {
namespace {

using namespace rzx::testing;

// An empty string stands for success, so a case that decodes by mistake shows up as a mismatch
// with its expected text.
std::string errorOf(const tarvo::Result<rzx::File>& f) { return f ? "" : f.error().Message(); }

std::vector<u8> signature(std::initializer_list<u8> body) { return BlockOf(0x21, std::vector<u8>(body)); }

// A recording with every kind of block, compressed and not.
std::vector<u8> everyBlock() {
  std::vector<u8> creator = Creator("Maker", 1, 2);
  creator.insert(creator.end(), {7, 8});
  // The two custom bytes were appended after the block was built, so the low byte of its length,
  // just behind the id, has to grow from 29 to 31. Otherwise the decoder would take 7 and 8 for
  // the start of the next block.
  creator[1] += 2;
  // The 1 that closes the call sets the header flag read back as Signed. The snapshots and
  // recordings given a final 0 are stored plain, the others compressed, so both ways are covered.
  return FileOf({creator, BlockOf(0x20, {1, 0, 0, 0, 2, 0, 0, 0}), signature({0, 9, 0xAA, 0xBB, 0, 1, 0x01}),
                 Snapshot("z80", std::vector<u8>(300, 0x5A)), Snapshot("sna", {1, 2, 3}, 0), BlockOf(0x40, {1, 2, 3}),
                 Recording(1234, {{100, {0xBF, 0xFE}}, {50, {}, true}}), Recording(7, {{10, {1}}, {20, {}}}, 0)},
                1);
}

TEST(RzxDecode, EveryBlock) {
  auto f = Decode(everyBlock());
  ASSERT_TRUE(f) << f.error().Message();
  EXPECT_EQ(f->MajorVersion, 0);
  EXPECT_EQ(f->MinorVersion, 13);
  EXPECT_TRUE(f->Signed);
  ASSERT_EQ(f->Blocks.size(), 7U);  // the 0x40 block stepped over
  const auto& c = std::get<CreatorBlock>(f->Blocks[0]);
  EXPECT_EQ(c.ID, "Maker");
  EXPECT_EQ(c.Major, 1);
  EXPECT_EQ(c.Minor, 2);
  EXPECT_EQ(c.Data, (std::vector<u8>{7, 8}));
  EXPECT_EQ(std::get<SecurityInfoBlock>(f->Blocks[1]).KeyID, 1U);
  EXPECT_EQ(std::get<SecurityInfoBlock>(f->Blocks[1]).Week, 2U);
  // r declares 9 bits: two bytes after its prefix.
  EXPECT_EQ(std::get<SecuritySignatureBlock>(f->Blocks[2]).R, (std::vector<u8>{0, 9, 0xAA, 0xBB}));
  EXPECT_EQ(std::get<SecuritySignatureBlock>(f->Blocks[2]).S, (std::vector<u8>{0, 1, 0x01}));
  const auto& z = std::get<SnapshotBlock>(f->Blocks[3]);
  EXPECT_EQ(z.Extension, "z80");
  EXPECT_EQ(z.Data, std::vector<u8>(300, 0x5A));
  EXPECT_EQ(std::get<SnapshotBlock>(f->Blocks[4]).Data, (std::vector<u8>{1, 2, 3}));
  const auto& rec = std::get<RecordingBlock>(f->Blocks[5]);
  EXPECT_EQ(rec.TStatesStart, 1234U);
  EXPECT_FALSE(rec.Protected);
  ASSERT_EQ(rec.Frames.size(), 2U);
  EXPECT_EQ(rec.Frames[0].FetchCount, 100);
  EXPECT_FALSE(rec.Frames[0].Repeated);
  EXPECT_EQ(rec.Frames[0].PortReads, (std::vector<u8>{0xBF, 0xFE}));
  EXPECT_EQ(rec.Frames[1].FetchCount, 50);
  EXPECT_TRUE(rec.Frames[1].Repeated);
  EXPECT_TRUE(rec.Frames[1].PortReads.empty());
  const auto& plain = std::get<RecordingBlock>(f->Blocks[6]);
  ASSERT_EQ(plain.Frames.size(), 2U);
  EXPECT_EQ(plain.Frames[0].PortReads, std::vector<u8>{1});
  // No port reads and a repeated frame both leave PortReads empty; Repeated alone tells them
  // apart, a stored count of 0 from the marker 0xFFFF.
  EXPECT_TRUE(plain.Frames[1].PortReads.empty());
  EXPECT_FALSE(plain.Frames[1].Repeated);
}

TEST(RzxDecode, SmallCases) {
  const auto header = Decode(FileOf({}));
  ASSERT_TRUE(header);
  EXPECT_TRUE(header->Blocks.empty());
  // An outside file's descriptor is kept as stored, even when flagged compressed.
  const std::vector<u8> descriptor{'n', 'o', 't', ' ', 'z', 'l', 'i', 'b'};
  // The flags 3 say both external and compressed. The descriptor is not zlib data, so trying to
  // inflate it would give an error instead of a file.
  const auto external = Decode(FileOf({Snapshot("sna", descriptor, 3)}));
  ASSERT_TRUE(external);
  const auto& s = std::get<SnapshotBlock>(external->Blocks[0]);
  EXPECT_TRUE(s.External);
  EXPECT_EQ(s.Data, descriptor);
  const auto locked = Decode(FileOf({Recording(0, {{1, {}}}, 1)}));
  ASSERT_TRUE(locked);
  EXPECT_TRUE(std::get<RecordingBlock>(locked->Blocks[0]).Protected);
}

TEST(RzxDecode, Errors) {
  std::vector<u8> shortLength = FileOf({Creator("x", 0, 0)});
  // Offset 11 is the low byte of the first block's length: ten bytes of header, then the id. 4 is
  // one less than the block header itself.
  shortLength[11] = 4;
  std::vector<u8> longLength = FileOf({Creator("x", 0, 0)});
  // The creator block is 29 bytes long, 5 of header and 24 of fields, so 30 points one byte past
  // the end.
  longLength[11] = 30;
  // Whole messages are compared, since they also show how far decoding got. The bad zlib snapshot
  // is reported at offset 30 because the block before it is 5 + 12 + 3 = 20 bytes long. Where a
  // recording has a fourth argument, that is the declared frame count, set apart from the frames
  // really there.
  struct Case {
    std::string name;
    std::vector<u8> file;
    std::string error;
  } cases[] = {
      {"nine bytes", std::vector<u8>{'R', 'Z', 'X', '!', 0, 13, 0, 0, 0},
       "rzx: image too short (9 bytes) to contain a header"},
      {"signature", std::vector<u8>{'R', 'Z', 'X', '?', 0, 13, 0, 0, 0, 0}, "rzx: missing \"RZX!\" signature"},
      {"block header cut", FileOf({{0x10, 5, 0, 0}}), "rzx: truncated block header at offset 10"},
      {"length below 5", shortLength, "rzx: block at offset 10 has length 4, must be at least 5 (the header itself)"},
      {"length past end", longLength, "rzx: block at offset 10 claims length 30, past end of file"},
      {"empty creator", FileOf({BlockOf(0x10, {})}),
       "rzx: block at offset 10: creator block is 0 bytes, want at least 24"},
      {"short security info", FileOf({BlockOf(0x20, {1, 2})}),
       "rzx: block at offset 10: security info block is 2 bytes, want at least 8"},
      {"r prefix", FileOf({signature({0})}),
       "rzx: block at offset 10: signature block, parameter r: truncated MPI bit-count prefix"},
      {"s bytes", FileOf({signature({0, 8, 1, 0, 16, 1})}),
       "rzx: block at offset 10: signature block, parameter s: MPI declares 16 bits (2 bytes) but only 1 byte remains"},
      {"trailing", FileOf({signature({0, 8, 1, 0, 0, 9})}),
       "rzx: block at offset 10: signature block has 1 trailing bytes after r and s"},
      {"short snapshot", FileOf({BlockOf(0x30, std::vector<u8>(11))}),
       "rzx: block at offset 10: snapshot block is 11 bytes, want at least 12"},
      {"bad snapshot zlib",
       FileOf({Snapshot("z80", {1, 2, 3}, 0), BlockOf(0x30, {2, 0, 0, 0, 'z', '8', '0', 0, 0, 0, 0, 0, 9, 9})}),
       "rzx: block at offset 30: snapshot data: zlib: incorrect header check"},
      {"short recording", FileOf({BlockOf(0x80, std::vector<u8>(12))}),
       "rzx: block at offset 10: input recording block is 12 bytes, want at least 13"},
      {"frames missing", FileOf({Recording(0, {{1, {}}, {2, {}}}, 0, 3)}),
       "rzx: block at offset 10: recording declares 3 frames but frame data ends after 2"},
      {"frames missing, compressed", FileOf({Recording(0, {{1, {}}}, 2, 0xFFFFFFFF)}),
       "rzx: block at offset 10: recording declares 4294967295 frames but frame data ends after 1"},
      {"IN bytes past the table", FileOf({BlockOf(0x80, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0, 3, 0, 1, 2})}),
       "rzx: block at offset 10: frame declares 3 port reads, past end of frame data"},
      {"bad frame zlib", FileOf({BlockOf(0x80, {1, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 1})}),
       "rzx: block at offset 10: recording frames: zlib: unexpected end of data"},
      {"snapshot bomb", FileOf({Snapshot("z80", std::vector<u8>(kMaxInflated + 1))}),
       "rzx: block at offset 10: snapshot data: zlib: the recording inflates to more than 67108864 bytes"},
  };
  for (const auto& c : cases) EXPECT_EQ(errorOf(Decode(c.file)), c.error) << c.name;
}

TEST(RzxDecode, FrameLimit) {
  // Frames of no IN bytes compress to almost nothing; their count is bounded.
  std::vector<u8> table;
  // The loop runs up to and including kMaxFrames, which makes one frame too many. The table is
  // then 4194305 * 4 = 16777220 bytes, well under the 64 MiB for inflated data, so it is the frame
  // limit that stops the decode.
  for (std::size_t i = 0; i <= kMaxFrames; i++) table.insert(table.end(), {1, 0, 0, 0});
  std::vector<u8> body;
  put(body, kMaxFrames + 1, 4);
  // The rest of the 13 fixed bytes: one the decoder skips, four for the start time, and the flags,
  // where 2 means a compressed table.
  body.insert(body.end(), {0, 0, 0, 0, 0, 2, 0, 0, 0});
  const std::vector<u8> z = Deflate(table);
  body.insert(body.end(), z.begin(), z.end());
  EXPECT_EQ(errorOf(Decode(FileOf({BlockOf(0x80, body)}))),
            "rzx: block at offset 10: the recording holds more than 4194304 frames");
}

TEST(RzxDecode, EveryPrefixAndMutationFailsCleanly) {
  const std::vector<u8> full = everyBlock();
  for (std::size_t n = 0; n < full.size(); n++) {
    // A prefix may decode: one that ends exactly between two blocks is a shorter but valid file,
    // and the first ten bytes are a file with no blocks. So success is allowed here, with no more
    // blocks than the full file gives.
    const auto f = Decode(std::span(full).first(n));
    if (f) {
      EXPECT_LE(f->Blocks.size(), 7U) << n;
    }
  }
  // Every byte flipped in turn: each decode ends, whole or with an error.
  for (std::size_t i = 0; i < full.size(); i++) {
    std::vector<u8> m = full;
    // 0xA5 flips four of the eight bits, in the low and the high half alike, so ids, lengths,
    // flags and compressed data all get changed in their turn.
    m[i] ^= 0xA5;
    const auto f = Decode(m);
    if (!f) {
      // rfind with position 0 looks at the start alone, which makes this a test for the prefix. It
      // holds for errors from deep inside a block too, because run wraps them.
      EXPECT_EQ(f.error().Message().rfind("rzx: ", 0), 0U) << i;
    }
  }
}

}  // namespace
}  // namespace rzx
