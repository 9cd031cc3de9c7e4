// The payloads of the own snapshot format: what each chunk takes from the
// machine, and the records its bytes are read into.
//
// Reading is split in two so that a damaged image changes nothing: every
// chunk is first read and checked into a record of its own (readChunk), and
// only when the whole image has been read are the records applied to the
// machine, in the image's order (applyChunk).
//
// Payloads are packed little-endian records, booleans one byte (written 0 or
// 1, read as true when not 0); bytes past what a reader needs are ignored.
#pragma once

#include <array>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "app/machine/floppy.hpp"
#include "base/error.hpp"
#include "base/types.hpp"

namespace tarvo {

class Tarvo;

// CP, 43 bytes: register pairs with the first-named register high.
struct CPUState {
  u16 AF = 0, BC = 0, DE = 0, HL = 0, AF_ = 0, BC_ = 0, DE_ = 0, HL_ = 0, IX = 0, IY = 0, SP = 0, PC = 0, WZ = 0;
  u8 I = 0, R = 0;
  bool IFF1 = false, IFF2 = false;
  u8 IM = 0;
  bool Halted = false;
  u64 Cycles = 0;
  bool INT = false, NMI = false, NMIEdge = false;
};

// M4, M1 or M3: the banks in the chunk's order, each 16 KB.
struct MemoryRecord {
  u16 id = 0;
  std::vector<u8> bytes;
};

// SC: the screen shadow and its flash phase.
struct ScreenRecord {
  std::vector<u8> bitmap, attributes;
  bool flashTickTock = false, flashEnabled = false;
};

// IO, 27 bytes.
struct IOState {
  u8 BorderColor = 0;
  std::array<u8, 8> Keyboard{};
  u8 AYRegister = 0;
  bool Speaker = false;
  std::array<u8, 16> AYRegisters{};
};

// PG, 7 bytes.
struct PagingState {
  u8 ROMBank = 0, RAMBankTop = 0, ScreenBank = 5;
  bool PagingLocked = false;
  u8 Port7FFD = 0, Port1FFD = 0, SpecialMode = 0;
};

// AU, 30 bytes.
struct AudioState {
  bool BeeperLevel = false;
  std::array<u8, 16> AYRegisters{};
  float MasterVolume = 0, BeeperVolume = 0, AYVolume = 0;
  bool AudioEnabled = false;
};

// FD: 15 bytes and the file name.
struct FDCRecord {
  bool present = false;
  FloppyState state;
};

// DS: the flat disk image, inflated to the size of the buffer it fills.
// Without a DK chunk in the image it puts the controller on its flat form.
struct DiskRecord {
  std::vector<u8> image;
  bool flat = true;
};

// DK: the disk as a DSK file, inflated and parsed.
struct DSKRecord {
  std::shared_ptr<const ParsedDisk> disk;
};

// TS, 8,194 bytes: the TS2068's horizontal select register (port 0xF4), its
// display and paging register (port 0xFF), then its 8 KB extension ROM.
// Applied only to a TS2068.
struct TS2068Record {
  u8 hsr = 0, port0xFF = 0;
  std::array<u8, 8192> extROM{};
};

// A chunk the reader does not know; applying it prints its skip line.
struct UnknownChunk {
  u16 id = 0;
};

// NC: the card records, checked while reading; nothing to apply.
struct CardsRecord {};

// NX: the Next's whole state, restored in place when applied.
struct NextRecord {
  std::span<const u8> payload;
};

using ChunkRecord = std::variant<CPUState, MemoryRecord, ScreenRecord, IOState, PagingState, AudioState, FDCRecord,
                                 DiskRecord, DSKRecord, TS2068Record, UnknownChunk, CardsRecord, NextRecord>;

// Writers: each appends its chunk header and payload to out.
void writeCPUChunk(Tarvo& m, std::vector<u8>& out);
// M3 with +3 paging, else M1 with 128K paging, else M4; fails only when the
// packing fails.
[[nodiscard]] Result<void> writeMemoryChunks(Tarvo& m, std::vector<u8>& out);
void writeScreenChunk(Tarvo& m, std::vector<u8>& out);
void writeIOChunk(Tarvo& m, std::vector<u8>& out);
void writePagingChunk(Tarvo& m, std::vector<u8>& out);
void writeAudioChunk(Tarvo& m, std::vector<u8>& out);
void writeTS2068Chunk(Tarvo& m, std::vector<u8>& out);
void writeFDCChunk(Tarvo& m, std::vector<u8>& out);
[[nodiscard]] Result<void> writeDiskChunk(Tarvo& m, std::vector<u8>& out);
// The DK chunk, while the controller uses a DSK image; nothing otherwise.
[[nodiscard]] Result<void> writeDSKChunk(Tarvo& m, std::vector<u8>& out);

// The payload as written.
[[nodiscard]] std::vector<u8> encodeCPU(const CPUState& s);
// A CP payload read back into its record; fails on a short payload.
[[nodiscard]] Result<CPUState> decodeCPU(std::span<const u8> payload);
[[nodiscard]] std::vector<u8> encodeAudio(const AudioState& s);
[[nodiscard]] std::vector<u8> encodePaging(const PagingState& s);
[[nodiscard]] std::vector<u8> encodeFDC(const FDCRecord& r);

// The floppy controller, when the machine has one that snapshots can reach.
[[nodiscard]] FloppyController* floppyOf(Tarvo& m);
// The machine's sound engine when its sound selector uses one, else null.
[[nodiscard]] class AudioEngine* audioEngineOf(Tarvo& m);

// Reads one chunk's payload into its record, with the chunk's error
// ("loading CPU chunk: unexpected EOF", ...). Nothing in the machine changes;
// the machine is read only to size the disk buffer and to check that a
// floppy controller can be had.
[[nodiscard]] Result<ChunkRecord> readChunk(Tarvo& m, u16 id, std::span<const u8> payload);
// Puts a record into the machine. Only the Next's state can fail here
// ("loading the Next: %w").
[[nodiscard]] Result<void> applyChunk(Tarvo& m, const ChunkRecord& rec);

}  // namespace tarvo
