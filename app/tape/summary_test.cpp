/*
 * Checks tape summaries against small TAP and TZX images built in memory, comparing every line as
 * a kind, a name and a detail. The TAP cases cover the header types, data faults and the choice of
 * the screen. The TZX cases cover the other block kinds and which of them break the tie between a
 * header and its data. The last tests cut images short and try names.
 */
#include "app/tape/summary.hpp"

#include <gtest/gtest.h>

#include "pkg/tap/tap.hpp"
#include "pkg/tzx/tzx_testing.hpp"

namespace tarvo {
namespace {

using tzx::testing::Image;
using tzx::testing::Standard;

std::vector<u8> cat(std::initializer_list<std::vector<u8>> parts) {
  std::vector<u8> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// TAP blocks with their length words.
std::vector<u8> header(u8 type, std::string_view name, u16 length, u16 param1) {
  // The result starts with the two-byte length word, so blocks can be joined straight into a TAP
  // image; stored takes the word off for TZX.
  return tap::headerBlock(type, tap::sinclairName(name), length, param1, 0);
}
std::vector<u8> data(std::size_t n) { return tap::dataBlock(std::vector<u8>(n, 0x42)); }
// The same block as stored in a TZX 0x10 block: without the length word.
std::vector<u8> stored(const std::vector<u8>& tapBlock) { return {tapBlock.begin() + 2, tapBlock.end()}; }

using Lines = std::vector<std::array<std::string, 3>>;
// tapeLine has no comparison of its own; arrays of strings can be compared and are printed when a
// test fails.
Lines linesOf(const tapeSummary& s) {
  Lines out;
  for (const tapeLine& l : s.Lines) out.push_back({l.Kind, l.Name, l.Detail});
  return out;
}

TEST(TapeSummary, TAPLines) {
  const std::vector<u8> screen = cat({header(3, "pic", 6912, 16384), data(6912)});
  struct Case {
    std::string name;
    // One case is written out by hand: length 4, flag 0, data 1 and 2, then 0x77 where the XOR of
    // the bytes before it gives 3. It has to report both the flag and the checksum.
    std::vector<u8> tap;
    Lines lines;
    // The line of the screen's data counted from 1, or 0 when none may be found. A program header
    // before 6912 bytes gives 0, since only a code header can announce a screen.
    int screenAt;
  } cases[] = {
      {"program and data",
       cat({header(0, "game", 1234, 10), data(1234)}),
       {{"Program", "game", "1234 bytes, runs from line 10"}, {"Data", "", "1234 bytes"}},
       0},
      {"no auto-start line", header(0, "game", 1234, 32768), {{"Program", "game", "1234 bytes"}}, 0},
      {"other header types",
       cat({header(1, "n", 5, 0), header(2, "c", 6, 0), header(3, "b", 7, 40000), header(9, "x", 8, 0)}),
       {{"Numbers", "n", "5 bytes"},
        {"Characters", "c", "6 bytes"},
        {"Bytes", "b", "7 bytes at 40000"},
        {"Header", "x", "type 9, 8 bytes"}},
       0},
      {"headerless", data(3), {{"Data", "", "3 bytes, no header"}}, 0},
      {"flag 0, checksum wrong",
       {4, 0, 0x00, 1, 2, 0x77},
       {{"Data", "", "2 bytes, no header, flag 0, checksum wrong"}},
       0},
      {"screen after a code header, kept once",
       cat({screen, screen}),
       {{"Bytes", "pic", "6912 bytes at 16384"},
        {"Data", "", "6912 bytes, the screen shown"},
        {"Bytes", "pic", "6912 bytes at 16384"},
        {"Data", "", "6912 bytes"}},
       2},
      {"named a screen",
       cat({header(3, "SCREEN$", 6912, 32768), data(6912)}),
       {{"Bytes", "SCREEN$", "6912 bytes at 32768"}, {"Data", "", "6912 bytes, the screen shown"}},
       2},
      {"named otherwise",
       cat({header(3, "loader", 6912, 32768), data(6912)}),
       {{"Bytes", "loader", "6912 bytes at 32768"}, {"Data", "", "6912 bytes"}},
       0},
      {"headerless screen",
       cat({data(10), data(6912)}),
       {{"Data", "", "10 bytes, no header"}, {"Data", "", "6912 bytes, no header, the screen shown"}},
       2},
      {"program header before a screen-sized block",
       cat({header(0, "p", 6912, 0), data(6912)}),
       {{"Program", "p", "6912 bytes, runs from line 0"}, {"Data", "", "6912 bytes"}},
       0},
  };
  for (const auto& c : cases) {
    const tapeSummary s = summariseTape(c.tap, false);
    EXPECT_EQ(s.Format, "TAP");
    EXPECT_EQ(linesOf(s), c.lines) << c.name;
    EXPECT_EQ(s.ScreenAt, c.screenAt) << c.name;
    // The bytes and the line number must agree: a full screen with a line, or neither.
    EXPECT_EQ(s.Screen.size(), c.screenAt != 0 ? 6912U : 0U) << c.name;
    EXPECT_EQ(s.Partial, "") << c.name;
  }
}

TEST(TapeSummary, TZXLines) {
  // The same header and data are used with a text block between them and with a pause between
  // them. Text leaves the pair together, while the pause makes the data read "no header".
  const std::vector<u8> code = Standard(0, stored(header(3, "code", 3, 30000)));
  const std::vector<u8> three = Standard(0, stored(data(3)));
  struct Case {
    std::string name;
    std::vector<u8> tzx;
    // The long case has nine blocks but eight lines, because the final 0x22 adds none. The
    // standard block holding the single byte 7 cannot have both a flag and a checksum, so it is
    // called too short.
    Lines lines;
  } cases[] = {
      {"text keeps the header pending",
       Image({code, tzx::testing::Text({'h', 'i'}), three}),
       {{"Bytes", "code", "3 bytes at 30000"}, {"Data", "", "3 bytes"}}},
      {"a pause takes it",
       Image({code, tzx::testing::Pause(100), three}),
       {{"Bytes", "code", "3 bytes at 30000"}, {"Pause", "", "100 ms"}, {"Data", "", "3 bytes, no header"}}},
      {"the other blocks",
       Image({tzx::testing::Tone(2168, 300),
              tzx::testing::PulseRun({1, 2, 3}),
              {0x15, 79, 0, 0, 0, 8, 2, 0, 0, 1, 2},
              tzx::testing::CSW(44100, 1, {10, 20}),
              {0x19, 14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
              tzx::testing::Pause(0),
              {0x2A, 0, 0, 0, 0},
              Standard(0, {7}),
              {0x22}}),
       {{"Tone", "", "300 pulses"},
        {"Pulses", "", "3 pulses"},
        {"Recording", "", "2 bytes"},
        {"Recording", "", "2 pulses"},
        {"Special", "", "generalized data"},
        {"Stop", "", "the tape stops here"},
        {"Stop", "", "in 48K mode"},
        {"Data", "", "1 byte, too short"}}},
  };
  for (const auto& c : cases) {
    const tapeSummary s = summariseTape(c.tzx, true);
    EXPECT_EQ(s.Format, "TZX");
    EXPECT_EQ(linesOf(s), c.lines) << c.name;
    // Blocks that add no line are still decoded and must not be reported as an error.
    EXPECT_EQ(s.Partial, "") << c.name;
  }
}

// How much survives depends on the fault: a truncated TZX block leaves no lines, not even for the
// good block before it, while an unknown id or a short TAP keeps what came first.
TEST(TapeSummary, PartialFiles) {
  // Ten bytes in the image: the id, two words and five stored bytes. After the ten-byte TZX header
  // the next block is at offset 20, as the expected message says.
  const std::vector<u8> good = Standard(0, stored(data(3)));
  struct Case {
    std::string name;
    std::vector<u8> bytes;
    bool isTZX;
    std::size_t lines;
    // The TAP case starts with a 7-byte block, 2 for the length and 5 stored, so the bad one is at
    // offset 7; it claims 9 bytes and has 1.
    std::string partial;
  } cases[] = {
      {"truncated standard block", Image({good, {0x10, 0, 0, 5, 0, 1}}), true, 0, "truncated 0x10 block data"},
      {"unknown block", Image({good, {0x77}}), true, 1, "unsupported TZX block id 0x77 at offset 20"},
      {"TAP cut short", cat({data(3), {9, 0, 1}}), false, 1, "block at offset 7 claims 9 bytes, only 1 remain"},
  };
  for (const auto& c : cases) {
    const tapeSummary s = summariseTape(c.bytes, c.isTZX);
    EXPECT_EQ(s.Lines.size(), c.lines) << c.name;
    EXPECT_EQ(s.Partial, c.partial) << c.name;
  }
}

TEST(TapeSummary, NamesAScreen) {
  for (const auto& [name, want] : std::vector<std::pair<std::string, bool>>{
           {"SCREEN$", true}, {"myScr", true}, {"scr", true}, {"loader", false}, {"sc r", false}, {"", false}})
    EXPECT_EQ(namesAScreen(name), want) << name;
}

}  // namespace
}  // namespace tarvo
