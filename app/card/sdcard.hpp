// SDCard: an SD card in SPI mode over a raw card image, byte by byte as the
// DivMMC's ports 0xE7 (chip select) and 0xEB (data) drive it. It answers the
// commands the Next's firmware and NextZXOS use: CMD0, 8, 9, 12, 13, 16, 17,
// 18, 23, 24, 25, 55 with ACMD41, and 58. Blocks are always addressed by
// number (512 bytes each); the image is read and written directly.
//
// HOWTO:
//   auto opened = openSDCardImage("card.img", false);   // read-write first
//   SDCard card(opened->image.get(), opened->size);
//   card.wr.WriteProtected = opened->writeProtected;
//   card.WriteCS(0xFE); card.WriteData(0x40); ...       // a CMD0 frame
//
// Ownership and threading: the card does not own its image unless it is
// given one through its owning constructor. Everything runs on the thread
// that runs the machine's frames.
#pragma once

#include <array>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/types.hpp"

namespace tarvo {

// A card image as the card sees it: reads at any byte offset, and, when the
// image offers it, writes.
class SDCardImage {
 public:
  virtual ~SDCardImage() = default;
  // Reads into buf from offset; the count read, or an error (a short count
  // with an error means the rest could not be read).
  [[nodiscard]] virtual Result<size_t> ReadAt(std::span<u8> buf, u64 offset) = 0;
  // The write side; null when the image cannot be written.
  virtual class SDCardWriter* Writer() { return nullptr; }
  // The length of the image's file as the file system gives it now; an
  // error when the image is no file.
  [[nodiscard]] virtual Result<u64> FileSize() { return Failf("the card image is not a file"); }
};

class SDCardWriter {
 public:
  virtual ~SDCardWriter() = default;
  [[nodiscard]] virtual Result<void> WriteAt(std::span<const u8> data, u64 offset) = 0;
};

// CRC16 of the SD card's data blocks: polynomial 0x1021, initial 0, most
// significant bit first, no final inversion.
[[nodiscard]] u16 sdCRC16(std::span<const u8> data);

struct sdWriteState {
  int state = 0;  // 0 idle, 1 waiting for a data token, 2 taking a data block
  bool multi = false;
  u32 sector = 0;
  std::vector<u8> buf;
  u8 status = 0;  // 0x20 write-protect violation, 0x04 error; cleared by CMD13
  bool WriteProtected = false;
  int blocksWritten = 0;
};

inline constexpr size_t kMaxPlus3DOSSightings = 8;

class SDCard {
 public:
  SDCard(SDCardImage* image, u64 sizeBytes);
  // A card with no image, as a saved state's card is made before it is
  // given one.
  SDCard() : SDCard(static_cast<SDCardImage*>(nullptr), 0) {}
  SDCard(std::unique_ptr<SDCardImage> image, u64 sizeBytes);

  void WriteCS(u8 value);
  void WriteData(u8 value);
  [[nodiscard]] u8 ReadData();

  // Card-specific data (16 bytes) for an image of this size.
  [[nodiscard]] std::array<u8, 16> csd() const;

  SDCardImage* image = nullptr;
  u64 sizeBytes = 0;
  bool csAsserted = false;
  std::vector<u8> cmdBuf;
  std::deque<u8> pending;
  u8 lastByte = 0xFF;
  u8 persistentByte = 0xFF;
  bool initialised = false;
  bool served = false;
  // Byte offsets of blocks read that begin with a +3DOS header; at most
  // kMaxPlus3DOSSightings; the program-name lookup takes and clears them.
  std::vector<u64> programAt;
  bool appCmd = false;
  bool hostSDHC = false;
  bool multiBlock = false;
  u32 multiBlockSector = 0;
  bool freshByte = false;
  sdWriteState wr;
  bool Debug = false;

 private:
  u8 nextResponseByte();
  void loadNextMultiBlock();
  void execCommand();
  void cmd0GoIdle();
  void cmd8SendIfCond(u8 check);
  void cmd9SendCSD();
  void cmd12StopTransmission();
  void cmd13SendStatus();
  void cmd17ReadSingleBlock(u32 block);
  void cmd18ReadMultipleBlock(u32 block);
  void cmdWriteBlock(u32 block, bool multi);
  void cmd55AppCmd();
  void cmd58ReadOCR();
  void queueR1();
  void queue(std::initializer_list<u8> bytes);
  u8 r1() const { return initialised ? 0x00 : 0x01; }
  // Reads block into the data-block response; false when the image could not
  // give all 512 bytes.
  bool readBlock(u32 block, std::array<u8, 512>& out);
  void queueDataBlock(const std::array<u8, 512>& data, bool first);
  bool writeDataByte(u8 value);
  void finishWriteBlock();
  void notePlus3DOS(u32 block, const std::array<u8, 512>& data);

  std::unique_ptr<SDCardImage> owned_;
};

// An opened card image file with its size.
struct OpenedCardImage {
  std::unique_ptr<SDCardImage> image;
  bool writeProtected = false;
  int fd = -1;  // the image's file, owned by image
  // The file's size in bytes; errors read "stat <path>: <cause>".
  [[nodiscard]] Result<u64> Size(const std::string& path) const;
};

// The host's open of a file, replaceable by tests: (path, writable) gives a
// file descriptor or -1 with errno set.
using CardFileOpener = int (*)(const char* path, bool writable);

// Opens the card image: read-write unless readOnly is asked, falling back to
// read-only (and write-protected) when that fails. Errors read
// "open <path>: <cause>".
[[nodiscard]] Result<OpenedCardImage> openSDCardImage(const std::string& path, bool readOnly,
                                                      CardFileOpener opener = nullptr);

}  // namespace tarvo
