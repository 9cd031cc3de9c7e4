/*
 * Pins down the snapshot container byte by byte, along with the machine classes, format detection
 * and the JSON sidecar. Images are built in memory with the package's own append functions and
 * then altered at known offsets, so each refusal can be traced to one change. Errors are mostly
 * compared by their whole message, which makes the wording part of what is tested. Detection uses
 * real files in a temporary folder, and the timestamp test changes the time zone of the whole
 * process while it runs.
 */
#include "pkg/snapshot/format.hpp"

#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

#include "base/temp_dir_testing.hpp"
#include "pkg/snapshot/classes.hpp"
#include "pkg/snapshot/metadata.hpp"

namespace snapshot {
namespace {

// The defaults give a header that ReadHeader accepts and classOfHeader calls 48K, so a test names
// just the field it wants to differ.
std::vector<u8> header(u8 version = 3, u16 flags = 0x20, u8 model = 0) {
  std::vector<u8> img;
  appendHeader(img, {.Version = version, .Flags = flags, .Model = model});
  return img;
}

TEST(Checksum, SumsLittleEndianWordsWithAShortLastWord) {
  struct Case {
    std::vector<u8> bytes;
    std::string want;
  };
  // The third case has two words, 1 and a lone 0x02 padded to 2, which add up to 3.
  const Case cases[] = {
      {{}, "00000000"},
      {{0x61, 0x62, 0x63}, "00636261"},
      {{0x01, 0x00, 0x00, 0x00, 0x02}, "00000003"},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x00, 0x00, 0x00}, "00000001"},  // wraps modulo 2^32
  };
  for (const auto& c : cases) EXPECT_EQ(calculateChecksum(c.bytes), c.want);
}

TEST(Header, IsTwentyFourPackedLittleEndianBytes) {
  std::vector<u8> img;
  appendHeader(img, {.Flags = 0x003E, .Timestamp = 0x0102030405060708ULL, .Model = 4});
  // In order: the magic, version 3, the flags low byte first, the eight timestamp bytes from 08
  // down to 01, model 4 and seven zeros.
  const std::vector<u8> want{'T', 'A', 'R', 'V', 'O', 3, 0x3E, 0x00, 8, 7, 6, 5, 4, 3, 2, 1, 4, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(img, want);
  auto back = ReadHeader(img);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->Flags, 0x003E);
  EXPECT_EQ(back->Timestamp, 0x0102030405060708ULL);
  EXPECT_EQ(back->Model, 4);
}

TEST(ReadImage, RefusesBadImagesWithTheirWholeText) {
  auto with = [](std::vector<u8> img, std::initializer_list<u8> more) {
    img.insert(img.end(), more);
    return img;
  };
  const std::vector<u8> full = header();
  std::vector<u8> magic = header();
  // Changing the last letter alone shows that all five bytes are compared.
  magic[4] = 'X';
  std::vector<u8> huge = header();
  appendChunk(huge, kChunkCPU, std::vector<u8>(10, 1));
  // Overwrites the four size bytes, which follow the two of the identifier. The chunk now claims
  // 0xFFFFFFFF bytes while ten are there, and has to be refused on that comparison.
  huge[kHeaderSize + 2] = huge[kHeaderSize + 3] = huge[kHeaderSize + 4] = huge[kHeaderSize + 5] = 0xFF;
  struct Case {
    std::string name;
    std::vector<u8> image;
    std::string want;
  };
  const Case cases[] = {
      {"nothing", {}, "reading header: EOF"},
      {"ten bytes", std::vector<u8>(full.begin(), full.begin() + 10), "reading header: unexpected EOF"},
      {"fifth magic byte", magic, "invalid snapshot magic: TARVX"},
      {"version 4", header(4), "unsupported snapshot version: 4"},
      {"size past the end", huge, "reading chunk data: unexpected EOF"},
      {"three bytes of a chunk header", with(header(), {0x50, 0x43, 0x2B}), "reading chunk header: unexpected EOF"},
  };
  for (const auto& c : cases) {
    auto r = ReadImage(c.image);
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error().Message(), c.want) << c.name;
  }
}

TEST(ReadImage, AcceptsEmptyChainsOldVersionsAndStopsAtTheEndChunk) {
  // Version 0 passes because just versions above kVersion are refused, and a header with nothing
  // behind it is a complete image: the end chunk is not required.
  std::vector<u8> bare = header(0);
  auto r = ReadImage(bare);
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->Chunks.empty());
  EXPECT_EQ(r->Header.Version, 0);

  std::vector<u8> img = header();
  appendChunk(img, kChunkCPU, std::vector<u8>{1, 2, 3});
  // An identifier missing from the catalogue, with no payload, still has to come back as a chunk
  // of its own.
  appendChunk(img, 0x5A5A, {});
  appendChunk(img, kChunkEnd, {});
  img.insert(img.end(), {0xDE, 0xAD});  // after the end chunk: not read
  r = ReadImage(img);
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->Chunks.size(), 2u);
  EXPECT_EQ(r->Chunks[0].ID, kChunkCPU);
  EXPECT_EQ(std::vector<u8>(r->Chunks[0].Payload.begin(), r->Chunks[0].Payload.end()), (std::vector<u8>{1, 2, 3}));
  EXPECT_EQ(r->Chunks[1].ID, 0x5A5A);
  // The identifier is stored with its second letter first.
  EXPECT_EQ(img[kHeaderSize], 0x50);
  // 0x4350 is written low byte first, so 0x50 ('P') comes before 0x43 ('C').
  EXPECT_EQ(img[kHeaderSize + 1], 0x43);
}

TEST(Gzip, WritesAPlainMemberAndReadsItBackWithinItsBounds) {
  std::vector<u8> data(100000);
  for (size_t i = 0; i < data.size(); i++) data[i] = u8(i * 7 / 13);
  auto packed = Gzip(data);
  ASSERT_TRUE(packed.has_value());
  const auto& z = *packed;
  // An assertion, not an expectation, because the lines below index into the ten-byte gzip header.
  ASSERT_GE(z.size(), 10u);
  EXPECT_EQ(z[0], 0x1F);
  EXPECT_EQ(z[1], 0x8B);
  // Bit 0x08 of the gzip flag byte announces a file name.
  EXPECT_EQ(z[3] & 0x08, 0) << "no file name";
  EXPECT_EQ((std::vector<u8>{z[4], z[5], z[6], z[7]}), (std::vector<u8>{0, 0, 0, 0})) << "time 0";

  // A limit equal to the data's length must pass. The calls below move one byte to either side: a
  // limit of 99999 is too small, and a prefix of 100001 asks for more than there is.
  EXPECT_EQ(Gunzip(z, data.size()).value(), data);
  EXPECT_EQ(GunzipPrefix(z, 1000).value(), std::vector<u8>(data.begin(), data.begin() + 1000));
  EXPECT_EQ(Gunzip(z, data.size() - 1).error().Message(), "gzip: the data is longer than 99999 bytes");
  EXPECT_EQ(GunzipPrefix(z, data.size() + 1).error().Message(), "unexpected EOF");
  // Half the stream keeps a valid gzip header, so the failure comes from missing data and not from
  // damage.
  const std::vector<u8> cut(z.begin(), z.begin() + z.size() / 2);
  EXPECT_EQ(GunzipPrefix(cut, data.size()).error().Message(), "unexpected EOF");
  std::vector<u8> damaged = z;
  // Breaks the first magic byte of the gzip header. The check covers just the prefix, as the rest
  // of the message is zlib's wording.
  damaged[0] = 0x00;
  EXPECT_TRUE(GunzipPrefix(damaged, 10).error().Message().starts_with("gzip: "));
}

TEST(Classes, HeadersModelKeysAndWords) {
  struct Case {
    u16 flags;
    u8 model;
    machineClass want;
  };
  // Several rows fix the order of the tests in classOfHeader: 0x42 with model 1 is a Next despite
  // the 128K flag, and 0xC0 is a Next despite the TS2068 flag. Model 3 shows that the model alone
  // can give +3, with no class flag set.
  const Case headers[] = {
      {0x0020, 0, kClass48K},    {0x0022, 1, kClass128K}, {0x0020, 2, kClass128K}, {0x0026, 4, kClassPlus3},
      {0x0020, 3, kClassPlus3},  {0x0060, 5, kClassNext}, {0x0020, 5, kClassNext}, {0x0042, 1, kClassNext},
      {0x00A0, 0, kClassTS2068}, {0x00C0, 0, kClassNext},
  };
  for (const auto& c : headers)
    EXPECT_EQ(classOfHeader({.Flags = c.flags, .Model = c.model}), c.want) << c.flags << "/" << int(c.model);
  const std::pair<std::string_view, machineClass> keys[] = {
      {"48k", kClass48K},           {"spanish48k", kClass48K}, {"plus2", kClass128K},
      {"spanishplus2", kClass128K}, {"plus2a", kClassPlus3},   {"spanishplus3", kClassPlus3},
      {"next", kClassNext},         {"ts2068", kClassTS2068},  {"pentagon", kClassNone},
  };
  for (const auto& [key, want] : keys) EXPECT_EQ(classOfModelKey(key), want) << key;
  EXPECT_EQ(kClassTS2068.String(), "TS2068");
  EXPECT_EQ(machineClass{7}.String(), "machine");
  EXPECT_EQ((snapshotMismatch{kClass128K, kClass48K}.AsError().Message()),
            "the snapshot is of a 128K and this machine is a 48K");
  EXPECT_TRUE(tarvo::Is(snapshotMismatch{kClassPlus3, kClassNext}.AsError(), ErrSnapshotMismatch));
  // The TS2068's mismatches are read back from their text, both ways.
  for (const snapshotMismatch m :
       {snapshotMismatch{kClass128K, kClassTS2068}, snapshotMismatch{kClassTS2068, kClass48K}}) {
    // Wrapping puts the mismatch one cause down, so AsMismatch has to walk the chain to find it.
    const auto back = AsMismatch(tarvo::Wrap("loading", m.AsError()));
    ASSERT_TRUE(back.has_value()) << m.Error();
    EXPECT_EQ(back->Snapshot, m.Snapshot);
    EXPECT_EQ(back->Machine, m.Machine);
  }
}

TEST(DetectSnapshotFormat, ByExtensionThenContentThenSize) {
  tarvo::test::TempDir dir("detect");
  std::vector<u8> tvs = header();
  struct Case {
    std::string name;
    std::vector<u8> bytes;
    std::string want;
  };
  // The empty game.TVS and x.Z80 are named by extension, without regard to case or content, while
  // empty.bin has neither to go by. 131103 and 131104 bytes stand on either side of an exact size
  // match.
  const Case cases[] = {
      {"game.TVS", {}, "tvs"},
      {"game.bin", tvs, "tvs"},
      {"x.Z80", {}, "z80"},
      {"s.bin", {'Z', 'X', 'S', 'T', 1}, "szx"},
      {"r.dat", {'R', 'Z', 'X', '!'}, "rzx"},
      {"data.bin", std::vector<u8>(131103, 1), "sna"},
      {"data2.bin", std::vector<u8>(131104, 1), "z80"},
      {"tiny", {1}, "z80"},
      {"empty.bin", {}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(DetectSnapshotFormat(dir.Write(c.name, c.bytes)), c.want) << c.name;
  EXPECT_EQ(DetectSnapshotFormat(dir / "missing.bin"), "");
}

TEST(Metadata, NamesSidecarsAndTellsOursFromOthers) {
  // Lower-case ".tvs" is replaced by ".json", while "GAME.TVS" keeps its ending and has ".json"
  // added: the match is case-sensitive.
  EXPECT_EQ(SidecarPath("game"), "game.json");
  EXPECT_EQ(SidecarPath("quicksave.tvs"), "quicksave.json");
  EXPECT_EQ(SidecarPath("GAME.TVS"), "GAME.TVS.json");
  // The emulator name needs a checksums object beside it, though an empty one will do; the next
  // case has the name alone and is refused.
  EXPECT_TRUE(IsOwnSidecar(R"({"emulator":"Tarvo","checksums":{}})"));
  EXPECT_FALSE(IsOwnSidecar(R"({"emulator":"Tarvo"})"));
  EXPECT_FALSE(IsOwnSidecar(R"({"theme":"dark"})"));
  EXPECT_FALSE(IsOwnSidecar("[1,2]"));
  EXPECT_FALSE(IsOwnSidecar("not json"));
}

TEST(Metadata, TimestampsAreRFC3339InTheLocalZone) {
  const char* old = std::getenv("TZ");
  // Copied into a string, because setenv may invalidate the pointer getenv returned.
  const std::string saved = old ? old : "";
  ::setenv("TZ", "CET-1", 1);
  ::tzset();
  // POSIX zones count westward, so "CET-1" is one hour ahead of UTC and 13:15 becomes 14:15.
  const std::time_t t = 1710508501;  // 2024-03-15 13:15:01 UTC
  // Trailing zeros of the nanoseconds are dropped: 120000000 gives ".12", 0 gives no fraction at
  // all, and 1 needs all nine digits.
  EXPECT_EQ(FormatTimestamp({t, 120000000}), "2024-03-15T14:15:01.12+01:00");
  EXPECT_EQ(FormatTimestamp({t, 0}), "2024-03-15T14:15:01+01:00");
  EXPECT_EQ(FormatTimestamp({t, 1}), "2024-03-15T14:15:01.000000001+01:00");
  ::setenv("TZ", "UTC0", 1);
  ::tzset();
  // With no offset the suffix is "Z", not "+00:00".
  EXPECT_EQ(FormatTimestamp({t, 5}), "2024-03-15T13:15:01.000000005Z");
  if (old)
    ::setenv("TZ", saved.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
  // The clock time is shown as written, without its fraction or offset and without conversion, so
  // the restored zone has no bearing on it.
  EXPECT_EQ(DisplayTimestamp("2024-03-15T14:25:01.5-07:00"), "2024-03-15 14:25:01");
  EXPECT_EQ(DisplayTimestamp("2024-03-15 14:25:01"), std::nullopt);
}

TEST(Metadata, ParseReadsWhatItNeedsAndRefusesWrongTypes) {
  auto m = ParseMetadata(R"({"timestamp":"2024-03-15T14:25:01+01:00","model":"Spectrum 48K",
      "cpu":{"pc":"8000","halted":true},"checksums":{"cpu":"0000ABCD"},"debug":{"paused":false}})");
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->cpu.pc, "8000");
  EXPECT_TRUE(m->cpu.halted);
  EXPECT_EQ(m->checksums.at("cpu"), "0000ABCD");
  // paused is optional: a false in the document must stay distinct from a missing key, which the
  // next check expects as nullopt.
  EXPECT_EQ(m->debug.paused, false);
  EXPECT_EQ(ParseMetadata(R"({"debug":{}})")->debug.paused, std::nullopt);
  // Three separate refusals: broken JSON, a string where a boolean belongs, and a timestamp that
  // is a string but not a time.
  EXPECT_FALSE(ParseMetadata("{").has_value());
  EXPECT_FALSE(ParseMetadata(R"({"cpu":{"halted":"yes"}})").has_value());
  EXPECT_FALSE(ParseMetadata(R"({"timestamp":"yesterday"})").has_value());
}

}  // namespace
}  // namespace snapshot
