// tap: the TAP tape image, a plain run of blocks each behind a 16-bit length
// word, exactly as the Spectrum ROM saves them (flag, payload, checksum).
//
// HOWTO:
//   auto blocks = tap::Decode(bytes);     // every block, or the error
//   if (!blocks) { ...blocks.error().blocks holds what came before... }
//   auto image = tap::EncodeProgram("hello", program, 10);
//
// The package has no state; every function is safe to call from any thread.
// File names are UTF-8 text on our side and the Spectrum character set on
// the tape's.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/types.hpp"

namespace tap {

// One decoded block. The header fields are filled only when IsHeader.
struct Block {
  bool IsHeader = false;  // flag 0 and exactly 19 bytes
  u8 Flag = 0;
  std::vector<u8> Data;  // the payload, without flag and checksum
  u8 Checksum = 0;       // the stored checksum byte
  bool ChecksumOK = false;
  u8 Type = 0;       // 0 Program, 1 number array, 2 character array, 3 code
  std::string Name;  // trailing blanks removed
  u16 DataLength = 0;
  u16 Param1 = 0;
  u16 Param2 = 0;
};

// What Decode gives: the blocks before the first bad one, and the error that
// stopped it (none when the whole image decoded).
struct Decoded {
  std::vector<Block> blocks;
  std::optional<tarvo::Error> error;
};

// Decodes a whole image. Only framing stops it ("truncated block length at
// offset %d", "block at offset %d too short (%d bytes)", "block at offset %d
// claims %d bytes, only %d remain"); a wrong checksum or flag never does.
[[nodiscard]] Decoded Decode(std::span<const u8> image);

// Decodes one block given as flag, payload and checksum. Fewer than two bytes
// fail with "block too short (%d bytes, need at least 2 for flag+checksum)".
[[nodiscard]] tarvo::Result<Block> DecodeBlock(std::span<const u8> b);

// A TAP image of a Program header (name cut to ten bytes, auto-start line)
// and its data block.
[[nodiscard]] std::vector<u8> EncodeProgram(std::string_view name, std::span<const u8> program, u16 line);

// One length-prefixed header block (name padded with blanks or cut to ten
// bytes) and one data block (flag 0xFF), checksums included.
[[nodiscard]] std::vector<u8> headerBlock(u8 type, std::span<const u8> name, u16 dataLength, u16 param1, u16 param2);
[[nodiscard]] std::vector<u8> dataBlock(std::span<const u8> payload);

// Text to the Spectrum character set: printable ASCII stays, U+00A3 is 0x60,
// U+00A9 0x7F, any other character (or a byte that is not UTF-8) '*'.
[[nodiscard]] std::vector<u8> sinclairName(std::string_view text);
// The other way: 0x60 is U+00A3, 0x7F U+00A9, a control byte (below 0x20:
// loaders put colour and position codes in names) '?', every other byte
// copied.
[[nodiscard]] std::string decodeSinclairName(std::span<const u8> bytes);

}  // namespace tap
