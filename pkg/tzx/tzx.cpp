/*
 * Decodes a TZX image into a list of blocks. Decoder::run checks the signature, then steps from ID
 * byte to ID byte: it handles the loop marks 0x24 and 0x25 itself and passes other IDs to block,
 * which fills one Block and returns the offset of the next. The larger layouts 0x18 and 0x19 go on
 * to csw and generalized. Totals for held bytes and CSW pulses are shared by the whole walk, so
 * blocks repeated by a loop count again on each pass and a small image cannot grow without limit.
 */
#include "pkg/tzx/tzx.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string_view>

#include <fmt/format.h>

#include "pkg/inflate/inflate.hpp"

namespace tzx {

using tarvo::Error;
using tarvo::Fail;
using tarvo::Result;

namespace {

// The eight signature bytes and two more that run steps over without reading.
constexpr std::size_t kHeaderSize = 10;
constexpr std::string_view kSignature{"ZXTape!\x1A", 8};
// Clock ticks per second, used to turn CSW sample counts into pulse lengths.
constexpr double kClock = 3'500'000.0;

// Inflates a zlib stream of at most kMaxInflated bytes.
Result<std::vector<u8>> inflateBounded(std::span<const u8> in) {
  auto out = tarvo::inflate::UpTo(in, kMaxInflated);
  // A result over the limit becomes an error here and is not passed on cut short.
  if (out && out->size() > kMaxInflated)
    return Fail(tarvo::Errorf("data inflates to more than {} bytes", kMaxInflated));
  return out;
}

// The decoder's walk over one image.
class Decoder {
 public:
  explicit Decoder(std::span<const u8> img) : img(img) {}

  Decoded run();

 private:
  // Whether n bytes after the ID byte at `at` lie inside the image.
  [[nodiscard]] bool has(std::size_t at, u64 n) const { return at + 1 <= img.size() && n <= img.size() - at - 1; }
  // Reads n bytes, low byte first. n is at most 4 to fit the result, and the caller checks the
  // range with has beforehand.
  [[nodiscard]] u32 le(std::size_t at, int n) const {
    u32 v = 0;
    for (int i = 0; i < n; i++) v |= static_cast<u32>(img[at + static_cast<std::size_t>(i)]) << (8 * i);
    return v;
  }
  // A copy, so the block stays valid after the image is gone.
  [[nodiscard]] std::vector<u8> bytes(std::size_t at, std::size_t n) const {
    return {img.begin() + static_cast<std::ptrdiff_t>(at), img.begin() + static_cast<std::ptrdiff_t>(at + n)};
  }
  // Counts bytes the records hold against the limit.
  Result<void> hold(u64 n) {
    held += n;
    if (held > kMaxDataBytes) return Fail(tarvo::Errorf("TZX image expands to more than {} data bytes", kMaxDataBytes));
    return {};
  }
  // Decodes the block whose ID byte is at `at`; returns the offset after it.
  // known is false for an ID outside the table (the blocks before it stay).
  Result<std::size_t> block(std::size_t at, Block& b, bool& known);
  Result<std::size_t> csw(std::size_t at, Block& b);
  Result<std::size_t> generalized(std::size_t at, Block& b);

  // Only a view: the image must outlive the Decoder.
  std::span<const u8> img;
  u64 held = 0;
  // Pulses of all CSW blocks so far, not just the current one.
  u64 pulses = 0;
};

// what brings its own leading blank: " header" gives "truncated 0x10 block header", and an empty
// one ends the message at "block".
Error truncated(u8 id, std::string_view what) { return tarvo::Errorf("truncated 0x{:02X} block{}", id, what); }

Result<std::size_t> Decoder::csw(std::size_t at, Block& b) {
  // Four length bytes and the ten-byte sub-header.
  if (!has(at, 14)) return Fail(Error("truncated 0x18 block header"));
  const u64 n = le(at + 1, 4);
  // The length counts the sub-header, so a smaller value would make n - 10 wrap below.
  if (n < 10) return Fail(Error("0x18 block dataLength too short for its own sub-header"));
  if (!has(at, 4 + n)) return Fail(Error("truncated 0x18 block data"));
  b.Pause = static_cast<u16>(le(at + 5, 2));
  const u32 rate = le(at + 7, 3);
  const u8 compression = img[at + 10];
  if (rate == 0) return Fail(Error("0x18 block has a zero CSW sample rate"));
  std::span<const u8> rle = img.subspan(at + 15, static_cast<std::size_t>(n - 10));
  std::vector<u8> inflated;
  // Only 2 means zlib; with any other value the bytes are read as run lengths as they stand.
  if (compression == 2) {
    auto z = inflateBounded(rle);
    if (!z) return Fail(tarvo::Wrap("0x18 block: zlib inflate", z.error()));
    inflated = std::move(*z);
    // rle now points into inflated, which is declared outside the if so that it lives through the
    // loop.
    rle = inflated;
  }
  // A pulse is one byte holding its sample count, or a zero followed by a four-byte count for
  // longer ones.
  for (std::size_t i = 0; i < rle.size();) {
    u64 samples = rle[i++];
    if (samples == 0) {
      if (rle.size() - i < 4) return Fail(Error("0x18 block: truncated extended CSW pulse value"));
      samples = static_cast<u32>(rle[i]) | static_cast<u32>(rle[i + 1]) << 8 | static_cast<u32>(rle[i + 2]) << 16 |
                static_cast<u32>(rle[i + 3]) << 24;
      i += 4;
    }
    // Tested before the push, so the list cannot grow past the limit first and be refused later.
    if (++pulses > kMaxPulses) return Fail(tarvo::Errorf("TZX image holds more than {} CSW pulses", kMaxPulses));
    // Samples become clock ticks, rounded down: 10 samples at 44100 Hz give 793.65, stored as 793.
    // The product is taken in double because a four-byte count times the clock does not fit 32
    // bits.
    const double t = std::trunc(static_cast<double>(samples) * kClock / rate);
    // Very long pulses are capped at the largest int, since converting a larger double would be
    // undefined.
    b.Pulses.push_back(t >= 2147483647.0 ? 2147483647 : static_cast<int>(t));
  }
  if (auto ok = hold(b.Pulses.size() * sizeof(int)); !ok) return Fail(ok.error());
  return at + 5 + static_cast<std::size_t>(n);
}

Result<std::size_t> Decoder::generalized(std::size_t at, Block& b) {
  if (!has(at, 18)) return Fail(Error("truncated 0x19 block header"));
  const u64 n = le(at + 1, 4);
  b.Pause = static_cast<u16>(le(at + 5, 2));
  b.SymbolsInPilot = le(at + 7, 4);
  b.MaxPilotSymLen = img[at + 11];
  // A stored zero stands for 256, which does not fit the byte.
  b.PilotAlphabetSize = img[at + 12] == 0 ? 256 : img[at + 12];
  b.SymbolsInData = le(at + 13, 4);
  b.MaxDataSymLen = img[at + 17];
  b.DataAlphabetSize = img[at + 18] == 0 ? 256 : img[at + 18];
  // Computes the size of the tables from the header fields. A part whose symbol count is zero has
  // no tables at all, whatever its alphabet size says.
  u64 table = 0;
  // Each alphabet entry is one byte plus MaxPilotSymLen words, and each pilot entry takes three
  // bytes. With 2 symbols of up to 3 pulses and 4 entries that is 2 * 7 + 12 = 26.
  if (b.SymbolsInPilot != 0)
    table += u64{b.PilotAlphabetSize} * (2 * u64{b.MaxPilotSymLen} + 1) + 3 * u64{b.SymbolsInPilot};
  if (b.SymbolsInData != 0) {
    // Bits per data symbol, at least one: an alphabet of 2 needs 1, of 3 needs 2, of 256 needs 8.
    u64 nb = 1;
    while ((u64{1} << nb) < b.DataAlphabetSize) nb++;
    // The data stream is packed bits rounded up to whole bytes: 10 symbols of 3 bits are 30 bits,
    // so 4 bytes.
    table += u64{b.DataAlphabetSize} * (2 * u64{b.MaxDataSymLen} + 1) + (u64{b.SymbolsInData} * nb + 7) / 8;
  }
  if (!has(at, 18 + table)) return Fail(Error("truncated 0x19 block: alphabet/stream tables run past end of image"));
  // The declared length also covers the 14 header bytes after the length field (2 + 4 + 1 + 1 + 4
  // + 1 + 1).
  if (n != table + 14)
    return Fail(tarvo::Errorf(
        "0x19 block: declared dataLength ({}) does not match the alphabet/stream tables' own computed length ({}) "
        "-- likely corrupt",
        n, table + 14));
  if (auto ok = hold(table); !ok) return Fail(ok.error());
  // Both alphabets and both streams are kept as one raw run; the counts stored above are needed to
  // split it.
  b.AlphabetData = bytes(at + 19, static_cast<std::size_t>(table));
  return at + 19 + static_cast<std::size_t>(table);
}

Result<std::size_t> Decoder::block(std::size_t at, Block& b, bool& known) {
  const u8 id = img[at];
  b.ID = id;
  known = true;
  // A fixed part of `fixed` bytes after the ID, then `var` bytes.
  auto fixedThen = [&](u64 fixed, std::string_view headErr, auto varOf, std::string_view dataErr) -> Result<u64> {
    if (!has(at, fixed)) return Fail(truncated(id, headErr));
    // varOf reads the fixed part, so it may run only after the check above.
    const u64 var = varOf();
    if (!has(at, fixed + var)) return Fail(truncated(id, dataErr));
    return var;
  };
  auto fixedOnly = [&](u64 fixed) -> Result<std::size_t> {
    if (!has(at, fixed)) return Fail(truncated(id, ""));
    return at + 1 + static_cast<std::size_t>(fixed);
  };
  // Keeps the data bytes that follow a fixed part.
  auto keepData = [&](u64 fixed, u64 n) -> Result<std::size_t> {
    // The limit is tested before the copy is made.
    if (auto ok = hold(n); !ok) return Fail(ok.error());
    b.Data = bytes(at + 1 + static_cast<std::size_t>(fixed), static_cast<std::size_t>(n));
    return at + 1 + static_cast<std::size_t>(fixed + n);
  };
  switch (id) {
    case 0x10: {
      auto n = fixedThen(
          4, " header", [&] { return u64{le(at + 3, 2)}; }, " data");
      // Fields are read only once both parts are known to be inside the image. The offsets count
      // from the ID byte, so the first field is at + 1.
      if (!n) return Fail(n.error());
      b.Pause = static_cast<u16>(le(at + 1, 2));
      return keepData(4, *n);
    }
    case 0x11: {
      auto n = fixedThen(
          18, " header", [&] { return u64{le(at + 16, 3)}; }, " data");
      if (!n) return Fail(n.error());
      b.PilotPulse = static_cast<u16>(le(at + 1, 2));
      b.SyncPulse1 = static_cast<u16>(le(at + 3, 2));
      b.SyncPulse2 = static_cast<u16>(le(at + 5, 2));
      b.DataPulse0 = static_cast<u16>(le(at + 7, 2));
      b.DataPulse1 = static_cast<u16>(le(at + 9, 2));
      b.PilotLength = static_cast<u16>(le(at + 11, 2));
      b.BitsInLastByte = img[at + 13];
      b.Pause = static_cast<u16>(le(at + 14, 2));
      return keepData(18, *n);
    }
    case 0x12: {
      auto end = fixedOnly(4);
      if (!end) return end;
      b.PilotPulse = static_cast<u16>(le(at + 1, 2));
      b.PilotLength = static_cast<u16>(le(at + 3, 2));
      return end;
    }
    case 0x13: {
      auto n = fixedThen(
          1, "", [&] { return u64{img[at + 1]} * 2; }, " data");
      if (!n) return Fail(n.error());
      // n is in bytes and each two-byte pulse becomes an int: 3 pulses give n = 6 and are counted
      // as 12 bytes.
      if (auto ok = hold(*n * 2); !ok) return Fail(ok.error());
      for (std::size_t i = 0; i < *n / 2; i++) b.Pulses.push_back(static_cast<int>(le(at + 2 + 2 * i, 2)));
      return at + 2 + static_cast<std::size_t>(*n);
    }
    case 0x14: {
      auto n = fixedThen(
          10, " header", [&] { return u64{le(at + 8, 3)}; }, " data");
      if (!n) return Fail(n.error());
      b.DataPulse0 = static_cast<u16>(le(at + 1, 2));
      b.DataPulse1 = static_cast<u16>(le(at + 3, 2));
      b.BitsInLastByte = img[at + 5];
      b.Pause = static_cast<u16>(le(at + 6, 2));
      return keepData(10, *n);
    }
    case 0x15: {
      auto n = fixedThen(
          8, " header", [&] { return u64{le(at + 6, 3)}; }, " data");
      if (!n) return Fail(n.error());
      b.SampleStep = static_cast<u16>(le(at + 1, 2));
      b.Pause = static_cast<u16>(le(at + 3, 2));
      b.BitsInLastByte = img[at + 5];
      return keepData(8, *n);
    }
    case 0x16:
    // Only the ID is kept from these two; the four-byte length serves to step over the body.
    case 0x17: {
      if (!has(at, 4)) return Fail(Error("truncated 0x16/0x17 block header"));
      const u64 n = le(at + 1, 4);
      if (!has(at, 4 + n)) return Fail(Error("truncated 0x16/0x17 block data"));
      return at + 5 + static_cast<std::size_t>(n);
    }
    case 0x18: return csw(at, b);
    case 0x19: return generalized(at, b);
    case 0x20: {
      auto end = fixedOnly(2);
      if (end) b.Pause = static_cast<u16>(le(at + 1, 2));
      return end;
    }
    case 0x21:
    case 0x30: {
      auto n = fixedThen(
          1, "", [&] { return u64{img[at + 1]}; }, " data");
      if (!n) return Fail(n.error());
      return at + 2 + static_cast<std::size_t>(*n);
    }
    case 0x22:
    case 0x27: return at + 1;
    // Stepped over, not followed: the loop marks are the only IDs that change where run reads
    // next.
    case 0x23: return fixedOnly(2);
    case 0x26: {
      // The word counts two-byte entries, not bytes.
      auto n = fixedThen(
          2, " header", [&] { return u64{le(at + 1, 2)} * 2; }, " data");
      if (!n) return Fail(n.error());
      return at + 3 + static_cast<std::size_t>(*n);
    }
    case 0x28:
    case 0x32: {
      auto n = fixedThen(
          2, id == 0x28 ? " header" : "", [&] { return u64{le(at + 1, 2)}; }, " data");
      if (!n) return Fail(n.error());
      return at + 3 + static_cast<std::size_t>(*n);
    }
    case 0x2A: return fixedOnly(4);
    case 0x2B: {
      auto end = fixedOnly(5);
      // The level is the fifth byte, after a four-byte field that is not read.
      if (end) b.SignalLevel = img[at + 5] != 0;
      return end;
    }
    case 0x31: {
      if (!has(at, 2)) return Fail(Error("truncated 0x31 block header"));
      // The message's length is not checked: a message running past the end
      // ends the list.
      return std::min<std::size_t>(img.size(), at + 3 + img[at + 2]);
    }
    case 0x33: {
      auto n = fixedThen(
          1, "", [&] { return u64{img[at + 1]} * 3; }, " data");
      if (!n) return Fail(n.error());
      return at + 2 + static_cast<std::size_t>(*n);
    }
    case 0x35: {
      // The length sits behind 16 other bytes, which makes the fixed part 20.
      auto n = fixedThen(
          20, " header", [&] { return u64{le(at + 17, 4)}; }, " data");
      if (!n) return Fail(n.error());
      return at + 21 + static_cast<std::size_t>(*n);
    }
    // 0x5A is the letter Z, the first byte of the signature. Stepping over nine more bytes passes
    // a whole ten-byte header, so images joined end to end decode as one.
    case 0x5A: return fixedOnly(9);
    // known = false tells run to keep the blocks decoded so far.
    default: known = false; return Fail(tarvo::Errorf("unsupported TZX block id 0x{:02X} at offset {}", id, at));
  }
}

Decoded Decoder::run() {
  Decoded d;
  // Must come before memcmp, which reads eight bytes.
  if (img.size() < kHeaderSize) {
    d.error = Error("too short to be a TZX file");
    return d;
  }
  if (std::memcmp(img.data(), kSignature.data(), kSignature.size()) != 0) {
    d.error = Error("missing TZX signature");
    return d;
  }
  std::size_t at = kHeaderSize;
  bool inLoop = false;
  int loopCount = 0;
  std::size_t loopStart = 0;
  std::size_t steps = 0;
  while (at < img.size()) {
    // Counts every step, loop marks and repeated blocks included, so even a loop with nothing in
    // it uses up the limit.
    if (++steps > kMaxBlocks) {
      d.blocks.clear();
      d.error = tarvo::Errorf("TZX image expands to more than {} blocks", kMaxBlocks);
      return d;
    }
    const u8 id = img[at];
    if (id == 0x24) {
      if (!has(at, 2)) {
        d.blocks.clear();
        d.error = Error("truncated 0x24 block");
        return d;
      }
      loopCount = static_cast<int>(le(at + 1, 2));
      at += 3;
      // There is one loop state, so a second 0x24 before the 0x25 replaces the first.
      loopStart = at;
      inLoop = true;
      continue;
    }
    if (id == 0x25) {
      at += 1;
      if (inLoop) {
        // before is the number of passes due, counting the one just finished. A count of 3 sees 3,
        // 2 and 1 here and jumps back twice, for three passes; counts 0 and 1 both give a single
        // pass.
        const int before = loopCount--;
        if (before != 0 && before != 1)
          at = loopStart;
        else
          inLoop = false;
      }
      continue;
    }
    // A fresh Block each time, so no field carries over from the one before.
    Block b;
    bool known = false;
    auto next = block(at, b, known);
    if (!next) {
      // A damaged block of a known kind discards the whole list, while an unknown ID keeps what
      // came before it.
      if (known) d.blocks.clear();
      d.error = next.error();
      return d;
    }
    d.blocks.push_back(std::move(b));
    // The new offset is at least one past the old, so only a loop can move the walk backwards.
    at = *next;
  }
  return d;
}

}  // namespace

Decoded Decode(std::span<const u8> image) { return Decoder(image).run(); }

}  // namespace tzx
