// Taking a machine's picture: which formats apply, and the bytes of each.
#include "app/capture/capture.hpp"

namespace tarvo {
namespace {

constexpr u8 kRegLayerControl = 0x15;  // bit 7 LoRes on
// Its low seven bits are a 16K bank, which shotLayer2 doubles into an 8K page number.
constexpr u8 kRegLayer2Bank = 0x12;
constexpr u8 kRegULAControl = 0x68;  // bit 7 ULA output off
// Bits 3-0 are the palette offset in sixteens, bit 5 picks 16 colours and bit 4 flips which half
// of bank 5 is used.
constexpr u8 kRegLoResControl = 0x6A;
// Bits 5-4 are the mode, bits 3-0 the palette offset in sixteens.
constexpr u8 kRegLayer2Control = 0x70;
constexpr int kPageBytes = 8192;
constexpr std::string_view kHiColourRenderer = "mode-timex-001-hicolour";

// Register 0x69 bit 7 switches this same bit.
bool layer2Visible(const NextPicture& next) { return (next.layer2Access() & 0x02) != 0; }

bool loResOn(const NextPicture& next) { return (next.nextRegister(kRegLayerControl) & 0x80) != 0; }

// count bytes of bank 5 from offset on.
void appendBank5(std::vector<u8>& out, const NextPicture& next, int offset, int count) {
  for (int i = 0; i < count; i++) out.push_back(next.bank5(offset + i));
}

// count bytes of the screen bank shown from offset on.
void appendShownScreen(std::vector<u8>& out, const NextPicture& next, int offset, int count) {
  for (int i = 0; i < count; i++) out.push_back(next.shownScreenByte(offset + i));
}

// An enum can hold a value cast from an arbitrary int, and the format later indexes
// shotFormatExtensions.
bool inTable(ShotFormat format) {
  const int v = static_cast<int>(format);
  return v >= 0 && v < kShotFormats;
}

}  // namespace

// Classifies the ULA picture: 0 none, 1 standard, 2 the second display file, 3 hi-res, 4
// hi-colour. On a Next, LoRes or a switched-off ULA gives 0 whatever the Timex port says;
// otherwise the port's low three bits decide, and modes other than 1, 2 and 6 count as standard.
int shotULA(const Tarvo& m, const NextPicture* next) {
  if (next != nullptr) {
    if ((next->nextRegister(kRegULAControl) & 0x80) != 0 || loResOn(*next)) return 0;
    switch (next->nextTimexPort() & 7) {
      case 1: return 2;
      case 2: return 4;
      case 6: return 3;
      default: return 1;
    }
  }
  // Without a Next the hi-colour mode is recognised by the name of the renderer in use.
  if (m.videoRenderer != nullptr && m.videoRenderer->Name() == kHiColourRenderer) return 4;
  return 1;
}

// The Layer 2 and LoRes cases require a non-null next, and ShotBytes relies on that when it
// dereferences the pointer. A value outside the enum matches no case and ends at false.
bool ShotApplicable(const Tarvo& m, ShotFormat format, const NextPicture* next) {
  switch (format) {
    case ShotFormat::PNG:
    case ShotFormat::GIF: return true;
    case ShotFormat::SCR: {
      const int kind = shotULA(m, next);
      return kind == 1 || kind == 2;
    }
    case ShotFormat::HiResSCR: return shotULA(m, next) == 3;
    case ShotFormat::HiColourSCR: return shotULA(m, next) == 4;
    case ShotFormat::Layer2: return next != nullptr && layer2Visible(*next);
    case ShotFormat::LoRes: return next != nullptr && loResOn(*next);
  }
  return false;
}

// Gives nullopt when there is no renderer or the picture is empty. withBorder has an effect just
// for machines without a Next picture.
std::optional<RGBAImage> ShotImage(Tarvo& m, bool withBorder, const NextPicture* next) {
  if (next != nullptr) {
    // The Next's frame holds its border area already.
    RGBAImage frame = next->Frame();
    if (frame.width <= 0 || frame.height <= 0) return std::nullopt;
    return frame;
  }
  if (m.videoRenderer == nullptr) return std::nullopt;
  RGBAImage pic = m.DecodeDisplay();
  if (pic.width <= 0 || pic.height <= 0) return std::nullopt;
  if (!withBorder) return pic;
  const Margins mg = m.videoRenderer->BorderMargins();
  if (mg.left + mg.right + mg.top + mg.bottom == 0) return pic;
  // One colour all round: the border as it is now, not its changes over the
  // frame.
  RGBAImage out(mg.left + pic.width + mg.right, mg.top + pic.height + mg.bottom);
  const RGBA border = spectrumPalette[m.io.borderColor & 7];
  // The whole image is filled with the border colour first; the picture's rows are then copied
  // over the middle.
  for (int y = 0; y < out.height; y++) {
    for (int x = 0; x < out.width; x++) out.Set(x, y, border);
  }
  const size_t rowBytes = static_cast<size_t>(pic.width) * 4;
  for (int y = 0; y < pic.height; y++) {
    // The target is a pixel index times 4. With margins of 32 left and 24 above and a total width
    // of 320, row 0 starts at pixel 24 x 320 + 32 = 7,712, byte 30,848.
    std::copy_n(&pic.pixels[static_cast<size_t>(y) * rowBytes], rowBytes,
                &out.pixels[(static_cast<size_t>(y + mg.top) * out.width + mg.left) * 4]);
  }
  return out;
}

// Reads one byte by 8K page number. Pages 0-15 are the eight 16K banks, two pages each, so page 13
// is the upper half of bank 6. Pages 16-223 lie in nextExtraRAM and read 0 past its end; pages
// from 224 read 0xFF. offset must be within 0-8191.
u8 nextPageByte(const SpectrumMemory& memory, int page, int offset) {
  page &= 0xFF;
  if (page < 16) return memory.ram[page / 2][(page % 2) * kPageBytes + offset];
  if (page < 224) {
    const size_t at = static_cast<size_t>(page - 16) * kPageBytes + static_cast<size_t>(offset);
    return at < memory.nextExtraRAM.size() ? memory.nextExtraRAM[at] : 0;
  }
  return 0xFF;
}

// Gives 6,912 bytes, bitmap then attributes. Kind 2 is the second display file, whose bitmap and
// attributes lie together from 0x2000 in the shown bank.
std::vector<u8> shotSCR(const Tarvo& m, int kind, const NextPicture* next) {
  std::vector<u8> out;
  out.reserve(kScreenSize);
  if (kind == 2 && next != nullptr) {
    appendShownScreen(out, *next, 0x2000, kScreenSize);
    return out;
  }
  // The screen shadow holds the bank shown, 5 or 7.
  out.insert(out.end(), m.screen.bitmap.begin(), m.screen.bitmap.end());
  out.insert(out.end(), m.screen.attributes.begin(), m.screen.attributes.end());
  return out;
}

// Two 6,144-byte halves, from 0x0000 and 0x2000 of the shown bank; the bytes between them are
// skipped. The extra byte reserved is for the port value that ShotBytes appends to a hi-res file.
std::vector<u8> shotTimexHalves(Tarvo& m, const NextPicture* next) {
  std::vector<u8> out;
  out.reserve(2 * kScreenBitmapSize + 1);
  if (next != nullptr) {
    appendShownScreen(out, *next, 0x0000, kScreenBitmapSize);
    appendShownScreen(out, *next, 0x2000, kScreenBitmapSize);
    return out;
  }
  // The second half from the bank shown, as the hi-colour picture reads it.
  out.insert(out.end(), m.screen.bitmap.begin(), m.screen.bitmap.end());
  const auto& shown = m.memory.ram[m.memory.screenBank() & 7];
  out.insert(out.end(), shown.begin() + 0x2000, shown.begin() + 0x2000 + kScreenBitmapSize);
  return out;
}

// Palettes are numbered 0 for the ULA and 1 for Layer 2, plus 4 for the second of each, so Layer
// 2's second is 5. Entries wrap at 256: offset 250 with count 16 ends at entry 9.
std::vector<u8> shotPalette(const NextPicture& next, bool layer2, int count, int offset) {
  const bool second = layer2 ? next.displaySecondLayer2() : next.displaySecondULA();
  const int palette = (layer2 ? 1 : 0) + (second ? 4 : 0);
  zxn::Palette p;
  p.Colors.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; i++) {
    zxn::Color333 c = next.paletteEntry(palette, (offset + i) % 256);
    c.Priority = false;
    p.Colors.push_back(c);
  }
  // count is 16 or 256, within what a palette file holds.
  return *zxn::EncodeNXP(p);
}

// The palette comes first, then the pages in order. Modes 1 and 2 take 10 pages and the others 6;
// mode 2 has 16 colours and the others 256. Control 0x23 is mode 2 with offset 48, so the file is
// 32 + 10 x 8,192 = 81,952 bytes.
std::vector<u8> shotLayer2(const SpectrumMemory& memory, const NextPicture& next) {
  const u8 control = next.GetNextRegister(kRegLayer2Control);
  const int mode = (control >> 4) & 3;
  const bool wide = mode == 1 || mode == 2;
  std::vector<u8> out = shotPalette(next, true, mode == 2 ? 16 : 256, 16 * (control & 0x0F));
  const int pages = wide ? 10 : 6;
  const int first = 2 * (next.GetNextRegister(kRegLayer2Bank) & 0x7F);
  out.reserve(out.size() + static_cast<size_t>(pages) * kPageBytes);
  for (int p = 0; p < pages; p++) {
    // Page numbers wrap at 256, so bank 0x7F gives pages 254, 255, 0, 1 and on.
    for (int i = 0; i < kPageBytes; i++) out.push_back(nextPageByte(memory, (first + p) % 256, i));
  }
  return out;
}

// With 16 colours the picture is a single half of bank 5 and the file 32 + 6,144 bytes; with 256
// it is both halves and 512 + 12,288 bytes.
std::vector<u8> shotLoRes(const NextPicture& next) {
  const u8 control = next.nextRegister(kRegLoResControl);
  const int offset = 16 * (control & 0x0F);
  if ((control & 0x20) != 0) {
    std::vector<u8> out = shotPalette(next, false, 16, offset);
    // Port bit 0 and control bit 4 each pick the upper half, and both together cancel out.
    const bool upper = ((next.nextTimexPort() & 1) ^ ((control >> 4) & 1)) != 0;
    appendBank5(out, next, upper ? 0x2000 : 0x0000, kScreenBitmapSize);
    return out;
  }
  std::vector<u8> out = shotPalette(next, false, 256, offset);
  appendBank5(out, next, 0x0000, kScreenBitmapSize);
  appendBank5(out, next, 0x2000, kScreenBitmapSize);
  return out;
}

// The order of the checks matters. GIF counts as applicable, so it is turned away first, and
// ShotApplicable must pass before the Layer 2 and LoRes cases use *next.
Result<std::vector<u8>> ShotBytes(Tarvo& m, ShotFormat format, bool withBorder, const NextPicture* next) {
  if (format == ShotFormat::GIF) return Failf("a GIF is made over two seconds: use StartGIF");
  if (!inTable(format)) return Failf("unknown screenshot format");
  if (!ShotApplicable(m, format, next)) return Failf("the picture is not one that format holds");
  switch (format) {
    case ShotFormat::PNG: {
      auto pic = ShotImage(m, withBorder, next);
      if (!pic) return Failf("the machine has no picture");
      return shotPNG(*pic);
    }
    case ShotFormat::SCR: return shotSCR(m, shotULA(m, next), next);
    case ShotFormat::HiColourSCR: return shotTimexHalves(m, next);
    case ShotFormat::HiResSCR: {
      std::vector<u8> out = shotTimexHalves(m, next);
      // The port value makes the file 12,289 bytes and carries the ink that decodeShotHiRes reads
      // back.
      out.push_back(next != nullptr ? next->nextTimexPort() : 0);
      return out;
    }
    case ShotFormat::Layer2: return shotLayer2(m.memory, *next);
    case ShotFormat::LoRes: return shotLoRes(*next);
    case ShotFormat::GIF: break;
  }
  return Failf("unknown screenshot format");
}

// The first program's name is preferred; if shotMachineField leaves nothing of it, as with "  !!
// ", the model's name is used. The model tests run in order and the first that holds wins.
std::string ShotMachineName(const Tarvo& m) {
  std::string field = shotMachineField(m.firstProgram);
  if (!field.empty()) return field;
  std::string_view model = m.memory.isNext() ? "ZX Spectrum Next"
                           : m.isPlus3       ? "Spectrum +3"
                           : m.is128K        ? "Spectrum 128K"
                                             : "Spectrum 48K";
  field = shotMachineField(model);
  return field.empty() ? "machine" : field;
}

Result<std::string> SaveScreenshot(Tarvo& m, const std::string& dir, ShotFormat format, bool withBorder, ShotTime time,
                                   const NextPicture* next) {
  // The bytes are made before the disk is touched, so a refused format leaves no file or folder.
  // Success also means the format is in the table, which makes the index below valid.
  auto bytes = ShotBytes(m, format, withBorder, next);
  if (!bytes) return Fail(bytes.error());
  return writeScreenshotFile(dir, ShotMachineName(m), time, shotFormatExtensions[static_cast<int>(format)], *bytes);
}

}  // namespace tarvo
