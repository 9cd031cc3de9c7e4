/*
 * Checks the frame reader and writers, the payload cursor and builder, the command and register
 * tables and the wire log against fixed bytes, without a socket or a second thread. Streams go in
 * through an in-memory connection, and the tests then compare its read position, write count or
 * collected output with what is expected. Expected output is mostly spelled out as literal bytes
 * or text, so a change to the wire layout, the tables or the log columns has to be made here too.
 */
#include "pkg/dzrp/codec.hpp"

#include <gtest/gtest.h>

#include "pkg/dzrp/dzrp_testing.hpp"
#include "pkg/dzrp/registers.hpp"
#include "pkg/dzrp/wirelog.hpp"

namespace dzrp {
namespace {

using test::BytesConn;
using test::commandFrame;
using test::putU32;

// A stream of just the four length bytes, which ends where the sequence byte should come.
std::vector<u8> lengthOnly(u32 length) {
  std::vector<u8> v;
  putU32(v, length);
  return v;
}

// The length and the body size are set apart so that they can disagree. The body counts the
// sequence and id bytes too, so a whole frame needs length + 2 bytes of it, all filled with 0x5A.
std::vector<u8> withBody(u32 length, size_t bodyBytes) {
  std::vector<u8> v = lengthOnly(length);
  v.resize(v.size() + bodyBytes, 0x5A);
  return v;
}

// ReadCommand over streams cut at every kind of place.
TEST(ReadCommand, FramesAndTheirEnds) {
  struct Case {
    const char* name;
    std::vector<u8> stream;
    std::string error;    // empty: a command is read
    size_t payload = 0;   // its payload's length
    size_t consumed = 0;  // bytes the read took from the stream
  };
  // A whole frame takes 4 + 2 + L bytes, so an empty payload consumes 6. A refused length consumes
  // only its own 4. The payload cut short claims 10 and so needs 12 body bytes, but only 7 follow:
  // 4 + 7 = 11 are consumed.
  const Case cases[] = {
      {"an empty payload", commandFrame(3, 99), "", 0, 6},
      {"the largest payload", withBody(kMaxPayload, kMaxPayload + 2), "", kMaxPayload, kMaxPayload + 6},
      {"one byte too long: the payload is not read", withBody(kMaxPayload + 1, 100),
       "dzrp: frame length 1048577 exceeds 1048576", 0, 4},
      {"a length that lies about 4 GB", withBody(0xFFFFFFFF, 10), "dzrp: frame length 4294967295 exceeds 1048576", 0,
       4},
      {"nothing at all", {}, "dzrp: connection closed", 0, 0},
      {"two bytes of length", {1, 0}, "dzrp: unexpected end of stream", 0, 2},
      {"no sequence byte", lengthOnly(0), "dzrp: unexpected end of stream", 0, 4},
      {"a payload cut short", withBody(10, 7), "dzrp: unexpected end of stream", 0, 11},
  };
  for (const Case& c : cases) {
    // At most 4096 bytes come per call, so the largest payload cannot arrive in one read.
    BytesConn conn(c.stream, 4096);
    auto cmd = ReadCommand(conn);
    if (c.error.empty()) {
      ASSERT_TRUE(cmd.has_value()) << c.name << ": " << cmd.error().Message();
      EXPECT_EQ(cmd->payload.size(), c.payload) << c.name;
    } else {
      ASSERT_FALSE(cmd.has_value()) << c.name;
      EXPECT_EQ(cmd.error().Message(), c.error) << c.name;
    }
    // The position shows that a refused frame left its body in the stream, which the error text
    // alone would not prove.
    EXPECT_EQ(conn.pos, c.consumed) << c.name;
  }
}

TEST(ReadCommand, ReadsFieldsAcrossShortReads) {
  const std::vector<u8> payload = {1, 2, 3, 4, 5};
  // A chunk of 1 hands over the 11 bytes of this frame one at a time, so the length, the two
  // header bytes and the payload must each survive short reads.
  BytesConn conn(commandFrame(0x42, CMD_LOOPBACK, payload), 1);
  auto cmd = ReadCommand(conn);
  ASSERT_TRUE(cmd.has_value());
  EXPECT_EQ(cmd->seq, 0x42);
  EXPECT_EQ(cmd->id, CMD_LOOPBACK);
  EXPECT_EQ(cmd->payload, payload);
}

TEST(WriteFrames, OneWriteEachWithTheirLengthRules) {
  BytesConn conn({});
  const std::vector<u8> three = {7, 8, 9};
  ASSERT_TRUE(WriteResponse(conn, 5, {}).has_value());
  ASSERT_TRUE(WriteResponse(conn, 6, three).has_value());
  ASSERT_TRUE(WriteNotification(conn, NTF_PAUSE, three).has_value());
  // One write per frame is what keeps frames of two threads apart; sending header and payload
  // separately would raise this count.
  EXPECT_EQ(conn.writes, 3);
  // The same three bytes give length 4 in a response (sequence number added) and 5 in a
  // notification (zero and id added).
  const std::vector<u8> want = {1, 0, 0, 0, 5,           // empty response
                                4, 0, 0, 0, 6, 7, 8, 9,  // response of three bytes
                                5, 0, 0, 0, 0, 1, 7, 8, 9};
  EXPECT_EQ(conn.out, want);
}

// The cursor: what each read gives, and zeros from the first failure on.
TEST(PayloadReader, ShortReadsGiveZerosFromTheFirstFailureOn) {
  {
    reader r({});  // an empty ADD_BREAKPOINT: address, bank, condition
    EXPECT_EQ(r.word(), 0);
    EXPECT_EQ(r.byte(), 0);
    EXPECT_EQ(r.cstr(), "");
    // Checking once after the last read is enough, because a failure sticks.
    EXPECT_FALSE(r.ok());
  }
  {
    const std::vector<u8> p = {0x34, 0x12, 0x07, 'a', 'b', 0, 0x78, 0x56, 0x34, 0x12, 9, 8};
    reader r(p);
    EXPECT_EQ(r.word(), 0x1234);
    EXPECT_EQ(r.byte(), 7);
    EXPECT_EQ(r.cstr(), "ab");
    EXPECT_EQ(r.long_(), 0x12345678u);
    // Taking exactly what is left is not a failure, so the cursor is still ok afterwards.
    EXPECT_EQ(r.rest(), (std::vector<u8>{9, 8}));
    EXPECT_TRUE(r.ok());
  }
  {
    const std::vector<u8> p = {1, 'x', 'y'};  // a string without its zero
    reader r(p);
    EXPECT_EQ(r.byte(), 1);
    // A string without its zero gives nothing at all, not the partial "xy".
    EXPECT_EQ(r.cstr(), "");
    EXPECT_TRUE(r.rest().empty()) << "the bytes the string left stay unread";
  }
  {
    const std::vector<u8> p = {1, 2, 3};  // a long that does not fit, then a byte that would
    reader r(p);
    EXPECT_EQ(r.long_(), 0u);
    // One byte would fit here, but the failed long already spoiled the cursor. remaining() gives 0
    // too, whatever is still unread.
    EXPECT_EQ(r.byte(), 0);
    EXPECT_EQ(r.remaining(), 0u);
  }
}

// The values are chosen so that the output counts up from 1 to 7; a swapped byte order shows at
// once.
TEST(PayloadBuilder, AppendsLittleEndianAndZeroTerminated) {
  buf b;
  b.byte(1);
  b.word(0x0302);
  b.long_(0x07060504);
  b.str("AB");
  const std::vector<u8> raw = {0xEE};
  b.raw(raw);
  EXPECT_EQ(b.bytes, (std::vector<u8>{1, 2, 3, 4, 5, 6, 7, 'A', 'B', 0, 0xEE}));
}

TEST(Tables, CommandNamesAndRegisterNumbers) {
  // The unnamed ids sit just past the runs that end at 28, 43 and 55, and at both ends of the byte
  // range. 39 has a name although it is not in the supported list.
  const std::pair<u8, std::string> names[] = {{1, "INIT"},
                                              {28, "READ_MEM_BLOCKS"},
                                              {39, "ENABLE_BREAK_ON_INTERRUPT"},
                                              {55, "GET_SYMBOLS"},
                                              {0, "CMD_0"},
                                              {29, "CMD_29"},
                                              {44, "CMD_44"},
                                              {56, "CMD_56"},
                                              {255, "CMD_255"}};
  for (const auto& [id, name] : names) EXPECT_EQ(cmdName(id), name) << int(id);

  // Covers the gap at 12 with both neighbours, and the last number, 35, with the first one past
  // it.
  const std::pair<u8, std::optional<std::string_view>> regs[] = {
      {0, "PC"},  {11, "HL'"}, {12, std::nullopt}, {13, "IM"}, {14, "F"},          {15, "A"},          {22, "IXL"},
      {26, "F'"}, {33, "H'"},  {34, "R"},          {35, "I"},  {36, std::nullopt}, {255, std::nullopt}};
  for (const auto& [n, name] : regs) EXPECT_EQ(registerName(n), name) << int(n);
}

TEST(Tables, SupportedCommandsAndTheirBitmap) {
  EXPECT_EQ(supportedCommands(false).size(), 23u);
  EXPECT_EQ(supportedCommands(true).size(), 27u);
  // Byte 6 holds ids 48 to 55: 50 and 51 give 0x0C, and the extension ids 52 to 55 add 0xF0,
  // making 0xFC. Byte 4 is zero but stays, since non-zero bytes follow it.
  EXPECT_EQ(supportedBitmap(true), (std::vector<u8>{0xFE, 0x97, 0xB0, 0x11, 0x00, 0x0F, 0xFC}));
  EXPECT_EQ(supportedBitmap(false), (std::vector<u8>{0xFE, 0x97, 0xB0, 0x11, 0x00, 0x0F, 0x0C}));
}

TEST(WireLog, HexdumpShowsAtMost32Bytes) {
  std::vector<u8> forty(40);
  for (size_t i = 0; i < forty.size(); i++) forty[i] = static_cast<u8>(i);
  std::string first32;
  for (int i = 0; i < 32; i++) first32 += fmt::format("{}{:02X}", i ? " " : "", i);
  const std::vector<u8> thirtyTwo(forty.begin(), forty.begin() + 32);
  EXPECT_EQ(hexdump({}), "(empty)");
  EXPECT_EQ(hexdump(std::vector<u8>{0x01, 0x0A, 0xFF}), "01 0A FF");
  // Exactly 32 bytes are shown without the tail; only a longer input gets it, with the full count.
  EXPECT_EQ(hexdump(thirtyTwo), first32);
  EXPECT_EQ(hexdump(forty), first32 + " ... (40 bytes)");
}

TEST(WireLog, LineShapes) {
  std::vector<u8> forty(40, 0xAB);
  EXPECT_EQ(commandLine(3, CMD_WRITE_MEM, forty), "dzrp <- WRITE_MEM                seq= 3 len=40   " + hexdump(forty));
  EXPECT_EQ(commandLine(17, 200, {}), "dzrp <- CMD_200                  seq=17 len=0    (empty)");

  struct Case {
    std::vector<u8> frame;
    std::string line;
  };
  // A zero first body byte means a notification only if a known id follows. With id 9 the frame is
  // logged as a response with sequence number 0 and 9 as its payload.
  const Case cases[] = {
      {{1, 0, 0, 0, 4}, "dzrp -> RESP                     seq= 4 len=0    (empty)"},
      {{3, 0, 0, 0, 12, 0xAA, 0xBB}, "dzrp -> RESP                     seq=12 len=2    AA BB"},
      {{4, 0, 0, 0, 0, 1, 2, 0}, "dzrp -> NTF_PAUSE                       len=2    02 00"},
      {{2, 0, 0, 0, 0, 3}, "dzrp -> NTF_MACHINES_CHANGED            len=0    (empty)"},
      {{2, 0, 0, 0, 0, 9}, "dzrp -> RESP                     seq= 0 len=1    09"},
      {{5, 0, 0, 0, 1}, ""},  // the length does not match: not one whole frame
      {{0, 0, 0, 0}, ""},     // no more than the length
  };
  for (const Case& c : cases) EXPECT_EQ(frameLine(c.frame), c.line) << hexdump(c.frame);
}

TEST(WireLog, LoggedConnectionPassesEveryWriteOn) {
  BytesConn inner({});
  std::vector<std::string> lines;
  logConn conn(inner, [&](std::string_view l) { lines.emplace_back(l); });
  const std::vector<u8> notFrame = {9, 9};
  // Two bytes are no frame, so they must reach the inner connection yet leave no line in the log.
  ASSERT_TRUE(conn.Write(notFrame).has_value());
  ASSERT_TRUE(WriteResponse(conn, 1, {}).has_value());
  EXPECT_EQ(inner.out, (std::vector<u8>{9, 9, 1, 0, 0, 0, 1}));
  EXPECT_EQ(lines, (std::vector<std::string>{"dzrp -> RESP                     seq= 1 len=0    (empty)"}));
}

}  // namespace
}  // namespace dzrp
