// The SD card's SPI byte exchange, its commands, block reads and writes, and
// the opening of card image files.
#include "app/card/sdcard.hpp"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/file.hpp"
#include "base/log_writers.hpp"
#include "base/text.hpp"

namespace tarvo {

namespace {

constexpr size_t kBlock = 512;

// Byte values in two-digit hex with a space between, so a CMD0 frame reads "40 00 00 00 00 95".
// The callers here use it for the Debug log.
std::string hexBytes(auto first, auto last) {
  std::string s;
  for (auto it = first; it != last; ++it) {
    if (!s.empty()) s += ' ';
    s += fmt::format("{:02X}", *it);
  }
  return s;
}

const char* csName(bool asserted) { return asserted ? "asserted" : "deasserted"; }

// An open host file as a card image; it closes the file when dropped.
class FileCardImage final : public SDCardImage, public SDCardWriter {
 public:
  // Takes ownership of fd, which the destructor closes. Copying is deleted because two copies
  // would close the same descriptor twice.
  FileCardImage(int fd, bool writable) : fd_(fd), writable_(writable) {}
  ~FileCardImage() override { ::close(fd_); }
  FileCardImage(const FileCardImage&) = delete;
  FileCardImage& operator=(const FileCardImage&) = delete;

  // Loops because pread may return fewer bytes than asked, and retries when a signal interrupts
  // it. End of file stops the loop without an error, so the caller must compare the count with
  // what it wanted, as readBlock does.
  Result<size_t> ReadAt(std::span<u8> buf, u64 offset) override {
    size_t done = 0;
    while (done < buf.size()) {
      const ssize_t n = ::pread(fd_, buf.data() + done, buf.size() - done, static_cast<off_t>(offset + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        return Failf("read card image: {}", ErrnoText(errno));
      }
      if (n == 0) break;
      done += static_cast<size_t>(n);
    }
    return done;
  }
  // A read-only file gives null here, which finishWriteBlock answers as a write-protect violation
  // without trying the write.
  SDCardWriter* Writer() override { return writable_ ? this : nullptr; }
  Result<u64> FileSize() override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return Failf("stat card image: {}", ErrnoText(errno));
    return static_cast<u64>(st.st_size);
  }
  Result<void> WriteAt(std::span<const u8> data, u64 offset) override {
    size_t done = 0;
    while (done < data.size()) {
      const ssize_t n = ::pwrite(fd_, data.data() + done, data.size() - done, static_cast<off_t>(offset + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        return Failf("write card image: {}", ErrnoText(errno));
      }
      done += static_cast<size_t>(n);
    }
    return {};
  }

 private:
  int fd_;
  bool writable_;
};

// O_CLOEXEC keeps the image's descriptor from leaking into programs the process executes.
int hostOpen(const char* path, bool writable) { return ::open(path, (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC); }

}  // namespace

// Each byte enters at the top of the register, then eight shifts apply the polynomial whenever a 1
// bit falls out. Empty input gives 0.
u16 sdCRC16(std::span<const u8> data) {
  u16 crc = 0;
  for (u8 b : data) {
    crc ^= static_cast<u16>(b << 8);
    for (int i = 0; i < 8; i++) crc = (crc & 0x8000) ? static_cast<u16>(crc << 1 ^ 0x1021) : static_cast<u16>(crc << 1);
  }
  return crc;
}

SDCard::SDCard(SDCardImage* img, u64 size) : image(img), sizeBytes(size) {}
// image is declared before owned_, so img.get() is taken before img is moved from. Reordering
// those members would leave image null.
SDCard::SDCard(std::unique_ptr<SDCardImage> img, u64 size)
    : image(img.get()), sizeBytes(size), owned_(std::move(img)) {}

std::array<u8, 16> SDCard::csd() const {
  // The capacity field counts units of 512 KiB, less one: 1 GiB is 2048 units and gives 2047.
  // Smaller images are set to 0 because the subtraction would wrap. Bytes 7 to 9 hold the field's
  // 22 bits, hence the 0x3F mask on the top byte.
  const u32 cSize = sizeBytes < 524288 ? 0 : static_cast<u32>(sizeBytes / 524288 - 1);
  return {0x40,
          0x0E,
          0x00,
          0x32,
          0x5B,
          0x59,
          0x00,
          static_cast<u8>((cSize >> 16) & 0x3F),
          static_cast<u8>(cSize >> 8),
          static_cast<u8>(cSize),
          0x7F,
          0x80,
          0x0A,
          0x40,
          0x00,
          0x01};
}

// Bit 0 is the chip select, active low: 0xFE selects the card and 0xFF releases it. Writing the
// level it already has changes nothing, so a repeated select does not break a frame. A real change
// drops the partial frame, the CMD55 prefix, an unfinished block write and the unread response,
// but a multiple-block read keeps its queue and its place.
void SDCard::WriteCS(u8 value) {
  const bool asserted = (value & 1) == 0;
  if (Debug)
    Fprintf(logErr(), "[sdcard] CS write 0x{:02X} -> {} (was {})\n", value, csName(asserted), csName(csAsserted));
  if (asserted != csAsserted) {
    cmdBuf.clear();
    appCmd = false;
    wr.state = 0;
    freshByte = false;
    persistentByte = 0xFF;
    if (!multiBlock) pending.clear();
  }
  csAsserted = asserted;
}

// SPI swaps a byte each way, so the outgoing byte is chosen before the incoming one is looked at.
// A response therefore starts on the exchange after the frame's sixth byte, never during it.
// freshByte holds the swapped byte for the next ReadData.
void SDCard::WriteData(u8 value) {
  if (!csAsserted) {
    lastByte = 0xFF;
    if (Debug) Fprintf(logErr(), "[sdcard] data write 0x{:02X} ignored (CS deasserted)\n", value);
    return;
  }
  u8 out;
  if (!pending.empty() || multiBlock) {
    out = nextResponseByte();
    if (Debug)
      Fprintf(logErr(), "[sdcard] data write 0x{:02X} -> clocked out 0x{:02X} ({} left)\n", value, out,
              CountOf(pending.size(), "byte"));
  } else {
    out = persistentByte;
  }
  lastByte = out;
  freshByte = true;
  // Between frames a block write in progress gets the byte first, since its data may look like a
  // command. Once a frame has begun, its next five bytes are taken whatever their value.
  if (cmdBuf.empty()) {
    if (writeDataByte(value)) return;
    // A command's first byte has top bits 01, so 0x40 to 0x7F starts a frame. The 0xFF a host
    // sends to clock out a response is dropped here.
    if ((value & 0xC0) != 0x40) {
      if (Debug)
        Fprintf(logErr(), "[sdcard] data write 0x{:02X} ignored (not a command start-bit byte, not mid-frame)\n",
                value);
      return;
    }
    // A new command abandons what is left of the last response and stops a multiple-block read at
    // its first byte. appCmd is left alone, or ACMD41 would lose its CMD55 prefix.
    pending.clear();
    persistentByte = 0xFF;
    multiBlock = false;
    multiBlockSector = 0;
  }
  cmdBuf.push_back(value);
  if (Debug)
    Fprintf(logErr(), "[sdcard] data write 0x{:02X} -> cmdBuf now {}\n", value, hexBytes(cmdBuf.begin(), cmdBuf.end()));
  if (cmdBuf.size() == 6) {
    if (Debug) Fprintf(logErr(), "[sdcard] cmd frame {}\n", hexBytes(cmdBuf.begin(), cmdBuf.end()));
    execCommand();
    if (Debug) {
      if (pending.size() > 16)
        Fprintf(logErr(), "[sdcard]   -> resp {} ... ({} bytes total)\n",
                hexBytes(pending.begin(), pending.begin() + 16), pending.size());
      else
        Fprintf(logErr(), "[sdcard]   -> resp {}\n", hexBytes(pending.begin(), pending.end()));
    }
    cmdBuf.clear();
  }
}

// The first read after a write returns the byte that write swapped in. Further reads each count as
// an exchange of their own, which is what lets INIR stream a block without writes between.
u8 SDCard::ReadData() {
  if (freshByte) {
    freshByte = false;
    return lastByte;
  }
  if (!csAsserted) return 0xFF;
  u8 out;
  if (!pending.empty() || multiBlock) {
    out = nextResponseByte();
    if (Debug)
      Fprintf(logErr(), "[sdcard] bare data read -> clocked out 0x{:02X} ({} left)\n", out,
              CountOf(pending.size(), "byte"));
  } else {
    out = persistentByte;
  }
  lastByte = out;
  return out;
}

// In a multiple-block read the next block is fetched when the queue runs dry, so one block at a
// time is held. With nothing left the line rests at persistentByte.
u8 SDCard::nextResponseByte() {
  if (pending.empty() && multiBlock) loadNextMultiBlock();
  if (pending.empty()) return persistentByte;
  const u8 b = pending.front();
  pending.pop_front();
  return b;
}

void SDCard::queue(std::initializer_list<u8> bytes) { pending.insert(pending.end(), bytes.begin(), bytes.end()); }
void SDCard::queueR1() { queue({0xFF, 0xFF, r1()}); }

// Gives false on an error or a short read. The +3DOS check and the served flag come after that
// test, so a failed block leaves no trace in either.
bool SDCard::readBlock(u32 block, std::array<u8, 512>& out) {
  out.fill(0);
  auto n = image->ReadAt(out, static_cast<u64>(block) * kBlock);
  // A block the image could not give whole is not passed off as data.
  if (!n || *n < kBlock) return false;
  notePlus3DOS(block, out);
  served = true;
  return true;
}

// A header is recognised by its signature, 0x1A at offset 8 and a zero at offset 15. Once the list
// is full, later sightings are dropped until it is emptied.
void SDCard::notePlus3DOS(u32 block, const std::array<u8, 512>& d) {
  if (programAt.size() >= kMaxPlus3DOSSightings) return;
  if (std::memcmp(d.data(), "PLUS3DOS", 8) == 0 && d[8] == 0x1A && d[15] == 0x00)
    programAt.push_back(static_cast<u64>(block) * kBlock);
}

// The first block carries the command's R1 before the 0xFE start token, 5 + 512 + 2 = 519 bytes in
// all. Later blocks of a run need no R1 and take 2 + 512 + 2 = 516. The CRC goes high byte first.
void SDCard::queueDataBlock(const std::array<u8, 512>& data, bool first) {
  if (first)
    queue({0xFF, 0xFF, 0x00, 0xFF, 0xFE});
  else
    queue({0xFF, 0xFE});
  pending.insert(pending.end(), data.begin(), data.end());
  const u16 crc = sdCRC16(data);
  queue({static_cast<u8>(crc >> 8), static_cast<u8>(crc)});
}

void SDCard::loadNextMultiBlock() {
  std::array<u8, 512> data;
  // The end of the block is compared in 64 bits, so a large block number cannot wrap round. In a
  // three-block image, block 2 ends at 1536 and fits, while block 3 does not.
  const bool inside = image && (static_cast<u64>(multiBlockSector) + 1) * kBlock <= sizeBytes;
  if (inside && readBlock(multiBlockSector, data)) {
    queueDataBlock(data, false);
    multiBlockSector++;
    return;
  }
  // Past the end: out of range; a block the image failed to give: error.
  queue({static_cast<u8>(inside ? 0x01 : 0x08)});
  multiBlock = false;
  multiBlockSector = 0;
}

void SDCard::execCommand() {
  const int index = cmdBuf[0] & 0x3F;
  const u32 arg = static_cast<u32>(cmdBuf[1]) << 24 | static_cast<u32>(cmdBuf[2]) << 16 |
                  static_cast<u32>(cmdBuf[3]) << 8 | cmdBuf[4];
  // The prefix covers one command. If that is not 41, it runs below as a plain command.
  if (appCmd) {
    appCmd = false;
    if (index == 41) {
      // Bit 30 of the argument is the host's high-capacity flag: an argument of 0x40000000 makes
      // CMD58 answer 0xC0, otherwise 0x80. Block addressing does not depend on it.
      hostSDHC = (arg >> 30) & 1;
      initialised = true;
      queue({0xFF, 0xFF, 0x00});
      return;
    }
  }
  switch (index) {
    case 0: cmd0GoIdle(); break;
    case 8: cmd8SendIfCond(cmdBuf[4]); break;
    case 9: cmd9SendCSD(); break;
    case 12: cmd12StopTransmission(); break;
    case 13: cmd13SendStatus(); break;
    case 16:
    case 23: queueR1(); break;
    case 17: cmd17ReadSingleBlock(arg); break;
    case 18: cmd18ReadMultipleBlock(arg); break;
    case 24: cmdWriteBlock(arg, false); break;
    case 25: cmdWriteBlock(arg, true); break;
    case 55: cmd55AppCmd(); break;
    case 58: cmd58ReadOCR(); break;
    // Adds the illegal-command bit to R1: 0x05 before initialisation, 0x04 after.
    default: queue({0xFF, 0xFF, static_cast<u8>(r1() | 0x04)});
  }
}

void SDCard::cmd0GoIdle() {
  initialised = false;
  queue({0xFF, 0xFF, 0x01});
  // Reads after the R1 keep giving 0x01 until the next frame's first byte puts the resting byte
  // back to 0xFF.
  persistentByte = 0x01;
}

// Echoes the argument's check byte, usually 0xAA, so the host can tell that the card understood
// the command.
void SDCard::cmd8SendIfCond(u8 check) { queue({0xFF, 0xFF, r1(), 0x10, 0x00, 0x01, check}); }

void SDCard::cmd9SendCSD() {
  if (!initialised) {
    queue({0xFF, 0xFF, 0x01});
    return;
  }
  const auto c = csd();
  queue({0xFF, 0xFF, 0x00, 0xFF, 0xFE});
  pending.insert(pending.end(), c.begin(), c.end());
  const u16 crc = sdCRC16(c);
  queue({static_cast<u8>(crc >> 8), static_cast<u8>(crc)});
}

void SDCard::cmd12StopTransmission() {
  multiBlock = false;
  multiBlockSector = 0;
  for (int i = 0; i < 9; i++) pending.push_back(0xFF);
  pending.push_back(r1());
  persistentByte = 0xFF;
}

void SDCard::cmd13SendStatus() {
  queue({0xFF, 0xFF, r1(), wr.status});
  // Write errors are reported once: a second CMD13 gives a zero status.
  wr.status = 0;
}

void SDCard::cmd17ReadSingleBlock(u32 block) {
  if (!initialised) {
    queue({0xFF, 0xFF, 0x01});
    return;
  }
  if (!image || (static_cast<u64>(block) + 1) * kBlock > sizeBytes) {
    queue({0xFF, 0xFF, 0x40, 0x08});
    return;
  }
  std::array<u8, 512> data;
  if (!readBlock(block, data)) {
    // The command itself was accepted, so R1 is 0x00 and the failure follows as an error token in
    // place of the data block.
    queue({0xFF, 0xFF, 0x00, 0x01});
    return;
  }
  queueDataBlock(data, true);
}

void SDCard::cmd18ReadMultipleBlock(u32 block) {
  const bool wasInitialised = initialised;
  // Success is judged by the growth of the queue: a served block adds 519 bytes, a refusal 3 or 4.
  // A change to queueDataBlock's framing must be matched in the test below.
  const size_t before = pending.size();
  cmd17ReadSingleBlock(block);
  // Only a block that was served starts the run.
  if (wasInitialised && pending.size() - before == 5 + kBlock + 2) {
    multiBlock = true;
    multiBlockSector = block + 1;
  }
}

void SDCard::cmdWriteBlock(u32 block, bool multi) {
  if (!initialised) {
    queue({0xFF, 0xFF, 0x01});
    return;
  }
  if ((static_cast<u64>(block) + 1) * kBlock > sizeBytes) {
    queue({0xFF, 0xFF, 0x40});
    return;
  }
  queue({0xFF, 0xFF, 0x00});
  // Arms the write: bytes sent from now on go to writeDataByte until the token and its block
  // arrive or another command starts.
  wr.state = 1;
  wr.multi = multi;
  wr.sector = block;
  wr.buf.clear();
}

void SDCard::cmd55AppCmd() {
  appCmd = true;
  queueR1();
}

void SDCard::cmd58ReadOCR() {
  const u8 ocr = !initialised ? 0x00 : hostSDHC ? 0xC0 : 0x80;
  queue({0xFF, 0xFF, r1(), ocr, 0x7F, 0x80, 0x00});
}

// True means the byte was used up. False hands it back to WriteData, which may start a command
// frame with it.
bool SDCard::writeDataByte(u8 value) {
  switch (wr.state) {
    case 1:
      // A single write opens its block with 0xFE, a multiple one with 0xFC. Any unread R1 is
      // dropped so that the data response is the next thing queued.
      if ((value == 0xFE && !wr.multi) || (value == 0xFC && wr.multi)) {
        wr.state = 2;
        wr.buf.clear();
        pending.clear();
        return true;
      }
      if (value == 0xFD && wr.multi) {
        wr.state = 0;
        queue({0xFF, 0x00, 0xFF});
        persistentByte = 0xFF;
        if (Debug) Fprintf(logErr(), "[sdcard] multiple-block write ended\n");
        return true;
      }
      // A command sent instead of a data token cancels the write. Other bytes, such as 0xFF
      // filler, are swallowed while waiting.
      if ((value & 0xC0) == 0x40) {
        wr.state = 0;
        return false;
      }
      return true;
    case 2:
      wr.buf.push_back(value);
      // The host reads 0xFF during the data. The block is complete at 514 bytes, the last two
      // being its CRC, which is not stored.
      lastByte = 0xFF;
      if (wr.buf.size() == kBlock + 2) finishWriteBlock();
      return true;
    default: return false;
  }
}

void SDCard::finishWriteBlock() {
  u8 token;
  SDCardWriter* w = image ? image->Writer() : nullptr;
  if (wr.WriteProtected || !w) {
    wr.status |= 0x20;
    token = 0x0D;
  } else if (auto ok = w->WriteAt(std::span<const u8>(wr.buf.data(), kBlock), static_cast<u64>(wr.sector) * kBlock);
             !ok) {
    wr.status |= 0x04;
    token = 0x0D;
  } else {
    token = 0x05;
    wr.blocksWritten++;
  }
  if (Debug) Fprintf(logErr(), "[sdcard] write block {} -> data response 0x{:02X}\n", wr.sector, token);
  // The token is followed by one busy byte, 0x00, and then the idle 0xFF.
  queue({token, 0x00, 0xFF});
  persistentByte = 0xFF;
  // Goes on when the next sector also fits: with four blocks, after sector 2 the sum is (2 + 2) *
  // 512 = 2048, so sector 3 may follow. A refused write or the last sector ends the run.
  if (token == 0x05 && wr.multi && (static_cast<u64>(wr.sector) + 2) * kBlock <= sizeBytes) {
    wr.state = 1;
    wr.sector++;
    wr.buf.clear();
  } else {
    wr.state = 0;
  }
}

Result<OpenedCardImage> openSDCardImage(const std::string& path, bool readOnly, CardFileOpener opener) {
  if (!opener) opener = hostOpen;
  bool writable = false;
  int fd = -1;
  if (!readOnly) {
    fd = opener(path.c_str(), true);
    writable = fd >= 0;
  }
  if (fd < 0) fd = opener(path.c_str(), false);
  // errno comes from the read-only attempt, the last one made, so that is the cause reported.
  if (fd < 0) return Failf("open {}: {}", path, ErrnoText(errno));
  OpenedCardImage out;
  out.image = std::make_unique<FileCardImage>(fd, writable);
  out.writeProtected = !writable;
  // A plain copy for Size; the image closes it. It stays valid after image is moved elsewhere, for
  // as long as that object lives.
  out.fd = fd;
  return out;
}

Result<u64> OpenedCardImage::Size(const std::string& path) const {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Failf("stat {}: {}", path, ErrnoText(errno));
  return static_cast<u64>(st.st_size);
}

}  // namespace tarvo
