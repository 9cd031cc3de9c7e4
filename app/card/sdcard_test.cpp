/*
 * Drives the card one SPI byte at a time and checks the exact bytes that come back, along with the
 * card's state and the image's contents. Most tests build a Rig over an in-memory image, select
 * the card, send command frames and compare responses. The last two open real files to check the
 * read-only fallback and that writes reach the disk. Expected bytes from exchange start at the
 * response's first queued byte, whereas command followed by read also shows the byte swapped
 * during the frame's last write.
 */
#include "app/card/sdcard.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/card/card_testing.hpp"
#include "base/file.hpp"
#include "base/temp_dir_testing.hpp"

namespace tarvo {
namespace {

using test::MemoryCardImage;
using test::patternImage;
using test::SPIHost;
using Bytes = std::vector<u8>;

// Member order matters: card takes its size and a pointer from image, and host refers to card, so
// each must be built after the one it uses.
struct Rig {
  MemoryCardImage image;
  SDCard card;
  SPIHost host{card};
  explicit Rig(Bytes bytes, bool writable = true)
      : image(std::move(bytes), writable), card(&image, image.data.size()) {}
};

TEST(SDCard, ResetResponseThenIdleUntilTheNextFrame) {
  Rig r(patternImage(4));
  r.card.WriteCS(0xFE);
  r.host.command(0);
  // The first 0xFF was swapped with the frame's last byte. Then come the queued FF FF 01, and
  // after them the resting 0x01 that CMD0 leaves behind.
  EXPECT_EQ(r.host.read(7), (Bytes{0xFF, 0xFF, 0xFF, 0x01, 0x01, 0x01, 0x01}));
  // The next frame's start byte still exchanges the idle byte; then it is gone.
  r.card.WriteData(0x48);
  EXPECT_EQ(r.card.ReadData(), 0x01);
  for (u8 b : {0x00, 0x00, 0x01, 0xAA, 0x87}) r.card.WriteData(b);
  EXPECT_EQ(r.host.read(8), (Bytes{0xFF, 0xFF, 0xFF, 0x01, 0x10, 0x00, 0x01, 0xAA}));
  EXPECT_EQ(r.card.ReadData(), 0xFF);
}

// A write followed by a read is one exchange, not two. If the read clocked out a byte of its own,
// the host would miss every other byte of the response.
TEST(SDCard, ReadAfterWriteGivesThatExchangeThenMakesANewOne) {
  Rig r(patternImage(4));
  r.card.WriteCS(0xFE);
  r.host.command(58);      // before initialisation: FF FF 01 00 7F 80 00
  r.card.WriteData(0xFF);  // clocks out the first byte
  EXPECT_EQ(r.card.ReadData(), 0xFF);
  EXPECT_EQ(r.card.ReadData(), 0xFF);  // a new exchange: the second byte
  EXPECT_EQ(r.card.ReadData(), 0x01);
  r.card.WriteData(0xFF);
  EXPECT_EQ(r.card.ReadData(), 0x00);
  EXPECT_EQ(r.card.ReadData(), 0x7F);
}

TEST(SDCard, OperatingConditionsFollowTheHostsCapacityBit) {
  for (bool sdhc : {true, false}) {
    Rig r(patternImage(4));
    r.host.initialise(sdhc);
    EXPECT_EQ(r.host.exchange(58, 0, 7), (Bytes{0xFF, 0xFF, 0x00, u8(sdhc ? 0xC0 : 0x80), 0x7F, 0x80, 0x00})) << sdhc;
  }
}

// CMD55 must not linger: CMD58 uses it up, so the 41 that follows is answered with idle plus
// illegal, 0x01 | 0x04 = 0x05, and does not initialise the card.
TEST(SDCard, CommandAfterPrefixOtherThan41RunsPlain) {
  Rig r(patternImage(4));
  r.card.WriteCS(0xFE);
  (void)r.host.exchange(0, 0, 3);
  EXPECT_EQ(r.host.exchange(55, 0, 3), (Bytes{0xFF, 0xFF, 0x01}));
  EXPECT_EQ(r.host.exchange(58, 0, 7), (Bytes{0xFF, 0xFF, 0x01, 0x00, 0x7F, 0x80, 0x00}));
  // The prefix is gone: 41 alone is an illegal command.
  EXPECT_EQ(r.host.exchange(41, 0, 3), (Bytes{0xFF, 0xFF, 0x05}));
  EXPECT_FALSE(r.card.initialised);
}

TEST(SDCard, CRC16CheckValue) {
  const std::string s = "123456789";
  // 0x31C3 is the well-known check value of this CRC over the digits 1 to 9.
  EXPECT_EQ(sdCRC16(std::span(reinterpret_cast<const u8*>(s.data()), s.size())), 0x31C3);
}

TEST(SDCard, SingleBlockReadGivesTheBlockAndItsCRC) {
  // The block number means the same with either capacity bit: block 5 starts at byte 2560 even
  // when the host asked for standard capacity.
  for (bool sdhc : {true, false}) {
    for (u32 block : {0u, 1u, 5u}) {
      Rig r(patternImage(6));
      r.host.initialise(sdhc);
      // 519 bytes are two fillers, R1, a filler and the start token, then 512 of data and 2 of
      // CRC. The data thus sits at 5 to 516 and the CRC at 517 and 518.
      const Bytes got = r.host.exchange(17, block, 519);
      const Bytes want(r.image.data.begin() + block * 512, r.image.data.begin() + block * 512 + 512);
      const u16 crc = sdCRC16(want);
      EXPECT_EQ(Bytes(got.begin(), got.begin() + 5), (Bytes{0xFF, 0xFF, 0x00, 0xFF, 0xFE}));
      EXPECT_EQ(Bytes(got.begin() + 5, got.begin() + 517), want) << block;
      EXPECT_EQ(got[517], crc >> 8);
      EXPECT_EQ(got[518], crc & 0xFF);
    }
  }
}

TEST(SDCard, CSDCapacity) {
  struct Case {
    u64 size;
    u32 cSize;
  };
  // Covers the clamp below 512 KiB, exactly one unit, and 64 GiB, whose 131071 is 0x1FFFF and so
  // needs the field's top byte as well.
  for (Case c : {Case{1u << 30, 2047}, Case{512 * 1024 - 512, 0}, Case{512 * 1024, 0}, Case{u64{64} << 30, 131071}}) {
    SDCard card(nullptr, c.size);
    const auto csd = card.csd();
    EXPECT_EQ(u32((csd[7] & 0x3F) << 16 | csd[8] << 8 | csd[9]), c.cSize) << c.size;
  }
  Rig r(patternImage(4));
  r.host.initialise();
  // 23 bytes are the 5 that lead in, the 16 of the register and its 2 CRC bytes.
  const Bytes got = r.host.exchange(9, 0, 23);
  const auto csd = r.card.csd();
  EXPECT_EQ(Bytes(got.begin() + 5, got.begin() + 21), Bytes(csd.begin(), csd.end()));
  EXPECT_EQ(got[21] << 8 | got[22], sdCRC16(csd));
}

TEST(SDCard, ReadyCommandsBeforeInitialisationAnswerIdle) {
  for (int index : {9, 17, 18, 24, 25}) {
    Rig r(patternImage(4));
    r.card.WriteCS(0xFE);
    // The fourth byte is the idle 0xFF, which shows that nothing follows the R1: no data, and no
    // second status byte.
    EXPECT_EQ(r.host.exchange(index, 0, 4), (Bytes{0xFF, 0xFF, 0x01, 0xFF})) << index;
  }
}

TEST(SDCard, MultipleBlockReadRunsUntilACommandStartByte) {
  Rig r(patternImage(8));
  r.host.initialise();
  // The first block takes 519 bytes and the second 516, its token at 519 and 520 and its data from
  // 521. The read stops right at the end of block 3's CRC.
  Bytes got = r.host.exchange(18, 2, 519 + 516);
  EXPECT_EQ(Bytes(got.begin() + 5, got.begin() + 517), Bytes(r.image.data.begin() + 1024, r.image.data.begin() + 1536));
  EXPECT_EQ(Bytes(got.begin() + 519, got.begin() + 521), (Bytes{0xFF, 0xFE}));
  EXPECT_EQ(Bytes(got.begin() + 521, got.begin() + 1033),
            Bytes(r.image.data.begin() + 1536, r.image.data.begin() + 2048));
  // 0xFF filler keeps it running.
  for (int i = 0; i < 3; i++) r.card.WriteData(0xFF);
  EXPECT_TRUE(r.card.multiBlock);
  // The start byte of CMD12 ends it at once.
  r.card.WriteData(0x4C);
  EXPECT_FALSE(r.card.multiBlock);
  for (u8 b : {0, 0, 0, 0, 0x95}) r.card.WriteData(b);
  (void)r.card.ReadData();
  // Nine fillers, then R1, then idle. None of block 4 shows up, because the start byte emptied the
  // queue.
  EXPECT_EQ(r.host.read(11), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xFF}));
}

TEST(SDCard, ReadsPastTheImage) {
  Rig r(patternImage(3));
  r.host.initialise();
  EXPECT_EQ(r.host.exchange(17, 3, 4), (Bytes{0xFF, 0xFF, 0x40, 0x08}));
  // Block 2 is the last of three, so the run begins normally and the byte after its 519 is the
  // out-of-range token.
  Bytes run = r.host.exchange(18, 2, 519 + 1);
  EXPECT_EQ(run.back(), 0x08);
  EXPECT_FALSE(r.card.multiBlock);
  EXPECT_EQ(r.host.exchange(24, 3, 3), (Bytes{0xFF, 0xFF, 0x40}));
}

TEST(SDCard, ABlockTheImageCannotGiveIsAnError) {
  Rig r(patternImage(6));
  r.image.failBlock = 3;
  r.host.initialise();
  // R1 is good and the error token takes the place of the data, unlike a read past the end, which
  // R1 itself refuses. The last 0xFF shows that no data follows.
  EXPECT_EQ(r.host.exchange(17, 3, 5), (Bytes{0xFF, 0xFF, 0x00, 0x01, 0xFF}));
  EXPECT_EQ(r.host.exchange(18, 3, 5), (Bytes{0xFF, 0xFF, 0x00, 0x01, 0xFF}));
  EXPECT_FALSE(r.card.multiBlock);
  // A run that meets it sends the error token and ends.
  Bytes run = r.host.exchange(18, 2, 519 + 2);
  EXPECT_EQ(run[519], 0x01);
  EXPECT_EQ(run[520], 0xFF);
  EXPECT_FALSE(r.card.multiBlock);
}

// Writes one block through CMD24: (R1 of the command, the data response token).
std::pair<u8, u8> writeBlock(SPIHost& h, u32 block, u8 fill) {
  const Bytes r1 = h.exchange(24, block, 3);
  // A filler before the token, as a host may send, must not disturb the waiting write.
  h.card.WriteData(0xFF);
  h.card.WriteData(0xFE);
  // 512 data bytes and 2 in the CRC's place. The first read afterwards returns the 0xFF swapped
  // with the last of them, and the second gets the data response.
  for (int i = 0; i < 514; i++) h.card.WriteData(fill);
  (void)h.card.ReadData();
  return {r1[2], h.card.ReadData()};
}

TEST(SDCard, BlockWritesAndWriteProtection) {
  struct Case {
    bool writable, protectedFlag;
    u8 token, status;
  };
  // Protection may come from the flag or from an image without a writer. Both give token 0x0D and
  // status 0x20, and the image must stay as it was.
  for (Case c : {Case{true, false, 0x05, 0x00}, Case{true, true, 0x0D, 0x20}, Case{false, false, 0x0D, 0x20}}) {
    Rig r(patternImage(4), c.writable);
    r.card.wr.WriteProtected = c.protectedFlag;
    const Bytes before = r.image.data;
    r.host.initialise();
    const auto [r1, token] = writeBlock(r.host, 2, 0x5A);
    EXPECT_EQ(r1, 0x00);
    EXPECT_EQ(token, c.token);
    EXPECT_EQ(r.host.exchange(13, 0, 4), (Bytes{0xFF, 0xFF, 0x00, c.status}));
    EXPECT_EQ(r.host.exchange(13, 0, 4)[3], 0x00);  // reported once
    Bytes want = before;
    if (c.token == 0x05) std::fill_n(want.begin() + 1024, 512, u8{0x5A});
    EXPECT_EQ(r.image.data, want);
  }
}

TEST(SDCard, MultipleBlockWriteGoesOnUntilTheStopToken) {
  Rig r(patternImage(4));
  r.host.initialise();
  EXPECT_EQ(r.host.exchange(25, 1, 3)[2], 0x00);
  // Starting at block 1, the fills land in blocks 1 and 2. Block 3 still fits in the image, so the
  // card is waiting for another token when 0xFD ends the run.
  for (u8 fill : {0x11, 0x22}) {
    r.card.WriteData(0xFC);
    for (int i = 0; i < 514; i++) r.card.WriteData(fill);
    (void)r.card.ReadData();
    EXPECT_EQ(r.card.ReadData(), 0x05);
  }
  r.card.WriteData(0xFD);
  EXPECT_EQ(r.card.wr.state, 0);
  EXPECT_EQ(r.card.wr.blocksWritten, 2);
  EXPECT_EQ(r.image.data[512], 0x11);
  EXPECT_EQ(r.image.data[1024 + 511], 0x22);
  EXPECT_EQ(r.image.data[1536], patternImage(4)[1536]);
}

TEST(SDCard, Plus3DOSHeadersAreNotedAtMostEightTimes) {
  Bytes img = patternImage(12);
  // Blocks 0 to 9 get a header; 10 and 11 do not.
  for (int b = 0; b < 10; b++) {
    std::memcpy(&img[b * 512], "PLUS3DOS", 8);
    img[b * 512 + 8] = 0x1A;
    img[b * 512 + 15] = 0;
  }
  Rig r(img);
  r.host.initialise();
  (void)r.host.exchange(17, 1, 519);
  EXPECT_EQ(r.card.programAt, (std::vector<u64>{512}));
  (void)r.host.exchange(18, 2, 519 + 516 * 9);
  // The run reads blocks 2 to 11, which brings the headers read to nine with block 1. The ninth,
  // in block 9, is dropped, so the last one kept is block 8.
  EXPECT_EQ(r.card.programAt.size(), kMaxPlus3DOSSightings);
  EXPECT_EQ(r.card.programAt.back(), 8u * 512);
}

TEST(SDCard, ChipSelectChangeDropsTheResponse) {
  Rig r(patternImage(4));
  r.card.WriteCS(0xFE);
  r.host.command(0);
  r.card.WriteCS(0xFF);
  EXPECT_EQ(r.card.ReadData(), 0xFF);
  r.card.WriteCS(0xFE);
  // Neither the queued R1 nor the resting 0x01 of CMD0 survives the deselect.
  EXPECT_EQ(r.host.read(4), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
}

// Stands in for a file the user may read but not write: the writable open fails with EACCES, and
// the read-only one really opens it.
int refuseWriting(const char* path, bool writable) {
  if (writable) {
    errno = EACCES;
    return -1;
  }
  return ::open(path, O_RDONLY | O_CLOEXEC);
}

TEST(SDCard, OpeningFallsBackToReadOnly) {
  test::TempDir dir("sdcard");
  const std::string path = dir.Write("card.img", patternImage(2));
  struct Case {
    bool readOnly;
    CardFileOpener opener;
    bool protectedWant;
  };
  // The last case asks for write access and is refused, so it must end up just like the one that
  // asked for read-only.
  for (Case c : {Case{false, nullptr, false}, Case{true, nullptr, true}, Case{false, refuseWriting, true}}) {
    auto opened = openSDCardImage(path, c.readOnly, c.opener);
    ASSERT_TRUE(opened) << opened.error().Text();
    EXPECT_EQ(opened->writeProtected, c.protectedWant);
    EXPECT_EQ(opened->Size(path).value_or(0), 1024u);
    EXPECT_EQ(opened->image->Writer() == nullptr, c.protectedWant);
  }
  auto missing = openSDCardImage(dir.Path() + "/none.img", false);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(), "open " + dir.Path() + "/none.img: no such file or directory");
}

TEST(SDCard, WritesReachTheFile) {
  test::TempDir dir("sdcard");
  const std::string path = dir.Write("card.img", patternImage(4));
  // The order matters: the first pass writes 0x33, and the second must fail to replace it with
  // 0x77. Finding 0x33 in the file proves both.
  for (bool readOnly : {false, true}) {
    auto opened = openSDCardImage(path, readOnly);
    ASSERT_TRUE(opened);
    // Size reads through the descriptor, which stays open whether the image has already moved into
    // the card or not. The card closes it at the end of each pass, before the file is read back.
    SDCard card(std::move(opened->image), opened->Size(path).value_or(0));
    card.wr.WriteProtected = opened->writeProtected;
    SPIHost h{card};
    h.initialise();
    EXPECT_EQ(writeBlock(h, 1, readOnly ? 0x77 : 0x33).second, readOnly ? 0x0D : 0x05);
  }
  auto bytes = ReadFile(path, 1 << 20);
  ASSERT_TRUE(bytes);
  Bytes want = patternImage(4);
  std::fill_n(want.begin() + 512, 512, u8{0x33});
  EXPECT_EQ(*bytes, want);
}

}  // namespace
}  // namespace tarvo
