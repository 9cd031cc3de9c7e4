// Chunk payloads: writers from the machine, readers into records, and the
// records put back into the machine.
#include "app/snapshot/chunks.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include <fmt/format.h>

#include "app/machine/machine.hpp"
#include "app/snapshot/neighbours.hpp"
#include "app/snapshot/next.hpp"
#include "app/snapshot/registers.hpp"
#include "app/sound/audio_engine.hpp"
#include "base/assert.hpp"
#include "base/byte_reader.hpp"
#include "pkg/snapshot/format.hpp"

namespace tarvo {

namespace {

constexpr size_t kBank = kPageSize16k;
// The least bytes each reader accepts; more are allowed and ignored. CPU: 13 words, 6 single
// bytes, 8 for the cycles and 3 flags make 43. I/O: 1 + 8 + 1 + 1 + 16 = 27. Audio: 1 + 16 + 3 * 4
// + 1 = 30. FDC: 3 + 8 + 4 = 15, before the file name. Change one together with its writer and
// reader.
constexpr size_t kCPUBytes = 43, kIOBytes = 27, kPagingBytes = 7, kAudioBytes = 30, kFDCBytes = 15,
                 kTS2068Bytes = 2 + sizeof(TS2068Record::extROM);
// The longest disk file name that readFDC takes from a record.
constexpr u32 kMaxFileName = 1023;

// A little-endian record being built.
struct Out {
  std::vector<u8> b;
  void u8_(u8 v) { b.push_back(v); }
  void flag(bool v) { b.push_back(v ? 1 : 0); }
  // Low byte first whatever the host's order: 0x1234 goes out as 0x34, 0x12.
  void u16_(u16 v) {
    b.push_back(u8(v));
    b.push_back(u8(v >> 8));
  }
  void u32_(u32 v) {
    for (int i = 0; i < 4; i++) b.push_back(u8(v >> (8 * i)));
  }
  void u64_(u64 v) {
    for (int i = 0; i < 8; i++) b.push_back(u8(v >> (8 * i)));
  }
  // Stored by its bit pattern, so the value comes back exactly: 1.0f is 0x3F800000, written 00 00
  // 80 3F.
  void f32(float v) { u32_(std::bit_cast<u32>(v)); }
  void bytes(std::span<const u8> s) { b.insert(b.end(), s.begin(), s.end()); }
};

// Every fixed record is read whole or not at all.
Error shortPayload() { return snapshot::ErrShort(); }

// Gathers what encodeCPU needs: putRegisters fills in the register set, and the state it leaves
// out is copied here. NMIEdge is not taken from the processor, as the chunk stores false for it.
CPUState cpuOf(const z80::Z80& c) {
  CPUState s;
  putRegisters(s, c);
  s.WZ = c.WZ;
  s.Halted = c.Halted;
  s.Cycles = c.Cycles;
  s.INT = c.INT;
  s.NMI = c.NMI;
  return s;
}

}  // namespace

// Null when the machine has no controller, and also when its controller is of another class.
// Callers have to test for it.
FloppyController* floppyOf(Tarvo& m) { return dynamic_cast<FloppyController*>(m.io.fdc.get()); }

// Null unless sound runs on the stream backend. The audio chunk then keeps AudioState's default
// volumes on writing, and on loading the stored volumes are passed over.
AudioEngine* audioEngineOf(Tarvo& m) {
  if (!m.audio || m.audio->Backend() != kAudioBackendStream) return nullptr;
  return m.audio->Engine();
}

// Builds the 43 bytes that readCPU takes apart. There are no field tags, so the order of the words
// and flags is the format and both functions must keep to it.
std::vector<u8> encodeCPU(const CPUState& s) {
  Out o;
  for (u16 v : {s.AF, s.BC, s.DE, s.HL, s.AF_, s.BC_, s.DE_, s.HL_, s.IX, s.IY, s.SP, s.PC, s.WZ}) o.u16_(v);
  o.u8_(s.I);
  o.u8_(s.R);
  o.flag(s.IFF1);
  o.flag(s.IFF2);
  o.u8_(s.IM);
  o.flag(s.Halted);
  o.u64_(s.Cycles);
  o.flag(s.INT);
  o.flag(s.NMI);
  o.flag(false);  // NMIEdge
  return o.b;
}

// Seven bytes in the order of PagingState's fields, which readPaging relies on when it fills the
// struct by position.
std::vector<u8> encodePaging(const PagingState& s) {
  return {s.ROMBank, s.RAMBankTop, s.ScreenBank, u8(s.PagingLocked ? 1 : 0), s.Port7FFD, s.Port1FFD, s.SpecialMode};
}

std::vector<u8> encodeAudio(const AudioState& s) {
  Out o;
  o.flag(s.BeeperLevel);
  o.bytes(s.AYRegisters);
  o.f32(s.MasterVolume);
  o.f32(s.BeeperVolume);
  o.f32(s.AYVolume);
  o.flag(s.AudioEnabled);
  return o.b;
}

std::vector<u8> encodeFDC(const FDCRecord& r) {
  const FloppyState& f = r.state;
  Out o;
  o.flag(r.present);
  o.flag(f.diskPresent);
  o.flag(f.diskModified);
  for (u8 v : {f.currentTrack, f.currentHead, f.currentSector, f.mainStatus, f.st0, f.st1, f.st2, f.st3}) o.u8_(v);
  // The name is its length in four bytes followed by the raw characters, with no terminator.
  o.u32_(u32(f.diskFilename.size()));
  o.bytes(std::span(reinterpret_cast<const u8*>(f.diskFilename.data()), f.diskFilename.size()));
  return o.b;
}

void writeCPUChunk(Tarvo& m, std::vector<u8>& out) {
  snapshot::appendChunk(out, snapshot::kChunkCPU, encodeCPU(cpuOf(m.cpu)));
}

// Writes one chunk whose kind tells the model. The banks carry no numbers, so apply must list them
// in this same order. A failed packing returns before anything is added to out.
Result<void> writeMemoryChunks(Tarvo& m, std::vector<u8>& out) {
  SpectrumMemory& mem = m.memory;
  std::vector<u8> banks;
  auto add = [&](const MemoryPage16k& b) { banks.insert(banks.end(), b.begin(), b.end()); };
  // A 48K has its ROM and three RAM banks in address order: 5 at 0x4000, 2 at 0x8000 and 0 at
  // 0xC000. These 64K are stored as they are, while the larger models' banks are packed.
  if (!m.isPlus3 && !m.is128K) {
    add(mem.rom[0]);
    add(mem.ram[5]);
    add(mem.ram[2]);
    add(mem.ram[0]);
    snapshot::appendChunk(out, snapshot::kChunkMem48, banks);
    return {};
  }
  // Two or four ROMs and then the eight RAM banks, giving the 10 or 12 banks that readMemory
  // expects. The +3 flag is tested first, since a +3 loaded from a snapshot has is128K set too.
  const int roms = m.isPlus3 ? 4 : 2;
  for (int i = 0; i < roms; i++) add(mem.rom[i]);
  for (const auto& b : mem.ram) add(b);
  auto packed = snapshot::Gzip(banks);
  if (!packed) return Fail(packed.error());
  snapshot::appendChunk(out, m.isPlus3 ? snapshot::kChunkMemPlus3 : snapshot::kChunkMem128, *packed);
  return {};
}

// No sizes are stored: readScreen takes the lengths of bitmap and attributes from the machine it
// loads into.
void writeScreenChunk(Tarvo& m, std::vector<u8>& out) {
  Out o;
  o.bytes(m.screen.bitmap);
  o.bytes(m.screen.attributes);
  o.flag(m.screen.flashTickTock);
  o.flag(m.screen.flashEnabled);
  snapshot::appendChunk(out, snapshot::kChunkScreen, o.b);
}

// The offsets are fixed: border at 0, keyboard at 1 to 8, the selected AY register at 9, speaker
// at 10 and the AY registers from 11. readIO picks them out by number.
void writeIOChunk(Tarvo& m, std::vector<u8>& out) {
  Out o;
  o.u8_(m.io.borderColor);
  o.bytes(m.io.keyboard);
  o.u8_(m.io.ayRegister);
  o.flag(m.io.speaker);
  o.bytes(m.io.ayRegisters);
  snapshot::appendChunk(out, snapshot::kChunkIO, o.b);
}

void writePagingChunk(Tarvo& m, std::vector<u8>& out) {
  const SpectrumMemory& mem = m.memory;
  snapshot::appendChunk(out, snapshot::kChunkPaging,
                        encodePaging({mem.romBank(), mem.ramBankTop(), mem.screenBank(), mem.pagingLocked(),
                                      mem.port7FFD(), mem.port1FFD(), mem.specialMode()}));
}

// The speaker level and AY registers come from the I/O state, so they are stored in this chunk as
// well as in the I/O chunk. Volumes and the on/off switch need an engine.
void writeAudioChunk(Tarvo& m, std::vector<u8>& out) {
  AudioState s;
  s.BeeperLevel = m.io.speaker;
  s.AYRegisters = m.io.ayRegisters;
  if (AudioEngine* e = audioEngineOf(m)) {
    const AudioVolumes v = e->Volumes();
    s.MasterVolume = v.masterVolume;
    s.BeeperVolume = v.beeperVolume;
    s.AYVolume = v.ayVolume;
    s.AudioEnabled = e->Enabled();
  }
  snapshot::appendChunk(out, snapshot::kChunkAudio, encodeAudio(s));
}

void writeTS2068Chunk(Tarvo& m, std::vector<u8>& out) {
  Out o;
  o.u8_(m.io.ts2068HSR);
  o.u8_(m.io.ts2068Port0xFF);
  o.bytes(m.memory.ts2068ExtROM);
  snapshot::appendChunk(out, snapshot::kChunkTS2068, o.b);
}

// Without a controller there is no chunk at all. With one, hasFDC is stored as the present flag,
// and a record without it changes nothing on loading.
void writeFDCChunk(Tarvo& m, std::vector<u8>& out) {
  FloppyController* f = floppyOf(m);
  if (!f) return;
  snapshot::appendChunk(out, snapshot::kChunkFDC, encodeFDC({m.io.hasFDC, f->State()}));
}

Result<void> writeDiskChunk(Tarvo& m, std::vector<u8>& out) {
  FloppyController* f = floppyOf(m);
  if (!f) return {};
  auto packed = snapshot::Gzip(f->diskImage());
  if (!packed) return Fail(packed.error());
  snapshot::appendChunk(out, snapshot::kChunkDisk, *packed);
  return {};
}

// Written only while the drive works from a DSK. The disk is first turned back into DSK bytes by
// the controller, then packed.
Result<void> writeDSKChunk(Tarvo& m, std::vector<u8>& out) {
  FloppyController* f = floppyOf(m);
  if (!f || !f->usesDSK()) return {};
  auto bytes = f->serializedDSK();
  if (!bytes) return Fail(bytes.error());
  auto packed = snapshot::Gzip(*bytes);
  if (!packed) return Fail(packed.error());
  snapshot::appendChunk(out, snapshot::kChunkDSK, *packed);
  return {};
}

namespace {

Result<CPUState> readCPU(std::span<const u8> p) {
  // This one check covers all 43 bytes, so the reads below can be dereferenced without a test of
  // their own.
  if (p.size() < kCPUBytes) return Fail(shortPayload());
  ByteReader r(p);
  CPUState s;
  for (u16* v : {&s.AF, &s.BC, &s.DE, &s.HL, &s.AF_, &s.BC_, &s.DE_, &s.HL_, &s.IX, &s.IY, &s.SP, &s.PC, &s.WZ})
    *v = *r.U16();
  s.I = *r.U8();
  s.R = *r.U8();
  s.IFF1 = *r.U8() != 0;
  s.IFF2 = *r.U8() != 0;
  s.IM = *r.U8();
  s.Halted = *r.U8() != 0;
  s.Cycles = *r.U64();
  s.INT = *r.U8() != 0;
  s.NMI = *r.U8() != 0;
  s.NMIEdge = *r.U8() != 0;
  return s;
}

}  // namespace

Result<CPUState> decodeCPU(std::span<const u8> payload) { return readCPU(payload); }

namespace {

Result<MemoryRecord> readMemory(u16 id, std::span<const u8> p) {
  // Four banks are 65536 bytes, ten are 163840 and twelve are 196608. apply copies that many bytes
  // without checking again, so a record must hold them all.
  const size_t banks = id == snapshot::kChunkMem48 ? 4 : id == snapshot::kChunkMem128 ? 10 : 12;
  MemoryRecord rec{id, {}};
  if (id == snapshot::kChunkMem48) {
    if (p.size() < banks * kBank) return Fail(shortPayload());
    rec.bytes.assign(p.begin(), p.begin() + banks * kBank);
    return rec;
  }
  auto data = snapshot::GunzipPrefix(p, banks * kBank);
  if (!data) return Fail(data.error());
  rec.bytes = std::move(*data);
  return rec;
}

Result<ScreenRecord> readScreen(Tarvo& m, std::span<const u8> p) {
  // The lengths are those of this machine's screen, and apply copies by the record's lengths, so a
  // record belongs to a machine with the same screen sizes.
  const size_t bits = m.screen.bitmap.size(), attrs = m.screen.attributes.size();
  if (p.size() < bits + attrs + 2) return Fail(shortPayload());
  ScreenRecord s;
  s.bitmap.assign(p.begin(), p.begin() + bits);
  s.attributes.assign(p.begin() + bits, p.begin() + bits + attrs);
  s.flashTickTock = p[bits + attrs] != 0;
  s.flashEnabled = p[bits + attrs + 1] != 0;
  return s;
}

Result<IOState> readIO(std::span<const u8> p) {
  if (p.size() < kIOBytes) return Fail(shortPayload());
  IOState s;
  s.BorderColor = p[0];
  std::copy_n(p.begin() + 1, 8, s.Keyboard.begin());
  s.AYRegister = p[9];
  s.Speaker = p[10] != 0;
  std::copy_n(p.begin() + 11, 16, s.AYRegisters.begin());
  return s;
}

Result<PagingState> readPaging(std::span<const u8> p) {
  if (p.size() < kPagingBytes) return Fail(shortPayload());
  return PagingState{p[0], p[1], p[2], p[3] != 0, p[4], p[5], p[6]};
}

Result<AudioState> readAudio(std::span<const u8> p) {
  if (p.size() < kAudioBytes) return Fail(shortPayload());
  ByteReader r(p);
  AudioState s;
  s.BeeperLevel = *r.U8() != 0;
  // Copied straight from the payload, which does not move the reader. The Skip below brings it
  // past the same 16 bytes, or the volumes would be read from the AY registers.
  std::copy_n(p.begin() + 1, 16, s.AYRegisters.begin());
  (void)r.Skip(16);
  // Volumes are kept as stored, whatever their range; apply limits them before they reach the
  // engine.
  s.MasterVolume = std::bit_cast<float>(*r.U32());
  s.BeeperVolume = std::bit_cast<float>(*r.U32());
  s.AYVolume = std::bit_cast<float>(*r.U32());
  s.AudioEnabled = *r.U8() != 0;
  return s;
}

Result<TS2068Record> readTS2068(std::span<const u8> p) {
  if (p.size() < kTS2068Bytes) return Fail(shortPayload());
  TS2068Record r;
  r.hsr = p[0];
  r.port0xFF = p[1];
  std::copy_n(p.begin() + 2, r.extROM.size(), r.extROM.begin());
  return r;
}

// Whether the machine has a controller that snapshots can reach or can make
// one.
Result<void> needController(Tarvo& m) {
  // Making one is possible only when the slot is empty. A controller of another class is not
  // replaced, so such a machine is refused here.
  if (floppyOf(m) || (!m.io.fdc && m.io.makeFDC)) return {};
  return Failf("this machine cannot take a floppy controller");
}

Result<FDCRecord> readFDC(Tarvo& m, std::span<const u8> p) {
  if (p.size() < kFDCBytes) return Fail(shortPayload());
  ByteReader r(p);
  FDCRecord rec;
  rec.present = *r.U8() != 0;
  FloppyState& f = rec.state;
  f.diskPresent = *r.U8() != 0;
  f.diskModified = *r.U8() != 0;
  for (u8* v : {&f.currentTrack, &f.currentHead, &f.currentSector, &f.mainStatus, &f.st0, &f.st1, &f.st2, &f.st3})
    *v = *r.U8();
  const u32 n = *r.U32();
  // A length of 0 or above 1023 leaves the name empty without failing the record. A length within
  // range must be backed by that many bytes, or the payload counts as short.
  if (n >= 1 && n <= kMaxFileName) {
    auto name = r.Take(n);
    if (!name) return Fail(shortPayload());
    f.diskFilename.assign(reinterpret_cast<const char*>(name->data()), name->size());
  }
  // An absent controller needs no check, because apply does nothing with such a record.
  if (rec.present)
    if (auto ok = needController(m); !ok) return Fail(ok.error());
  return rec;
}

Result<DiskRecord> readDisk(Tarvo& m, std::span<const u8> p) {
  if (auto ok = needController(m); !ok) return Fail(ok.error());
  FloppyController* f = floppyOf(m);
  // Before the first floppy record is applied there may be no controller yet, so the size is then
  // that of a flat image.
  const size_t size = f ? f->diskImage().size() : kFlatDiskBytes;
  auto data = snapshot::GunzipPrefix(p, size);
  if (!data) return Fail(data.error());
  return DiskRecord{std::move(*data)};
}

Result<DSKRecord> readDSK(Tarvo& m, std::span<const u8> p) {
  if (auto ok = needController(m); !ok) return Fail(ok.error());
  if (!m.io.parseDSK) return Failf("this machine cannot read DSK images");
  auto data = snapshot::Gunzip(p, kMaxDSKBytes);
  if (!data) return Fail(data.error());
  // The disk is parsed while reading, so a bad image is reported before this record is applied,
  // and applying it needs no error path.
  auto disk = m.io.parseDSK(*data);
  if (!disk) return Fail(disk.error());
  return DSKRecord{std::shared_ptr<const ParsedDisk>(std::move(*disk))};
}

// Turns a reader's result into the common record type and puts the name of the chunk in front of
// an error, so that the message tells which part failed.
template <class T>
Result<ChunkRecord> wrapped(Result<T> r, const char* context) {
  if (!r) return Fail(Wrap(context, r.error()));
  return ChunkRecord(std::move(*r));
}

}  // namespace

// First of the two steps of loading: it checks a payload and makes a record, which applyChunk
// later puts into the machine. The readers here use m for sizes and for what it can support.
Result<ChunkRecord> readChunk(Tarvo& m, u16 id, std::span<const u8> payload) {
  using namespace snapshot;
  switch (id) {
    case kChunkCPU: return wrapped(readCPU(payload), "loading CPU chunk");
    case kChunkMem48: return wrapped(readMemory(id, payload), "loading 48K memory");
    case kChunkMem128: return wrapped(readMemory(id, payload), "loading 128K memory");
    case kChunkMemPlus3: return wrapped(readMemory(id, payload), "loading +3 memory");
    case kChunkScreen: return wrapped(readScreen(m, payload), "loading screen");
    case kChunkIO: return wrapped(readIO(payload), "loading I/O state");
    case kChunkPaging: return wrapped(readPaging(payload), "loading paging state");
    case kChunkAudio: return wrapped(readAudio(payload), "loading audio state");
    case kChunkFDC: return wrapped(readFDC(m, payload), "loading FDC state");
    case kChunkDisk: return wrapped(readDisk(m, payload), "loading disk image");
    case kChunkDSK: return wrapped(readDSK(m, payload), "loading DSK disk");
    case kChunkTS2068: return wrapped(readTS2068(payload), "loading TS2068 state");
    // Cards are only checked. The empty record that results is one that applyChunk does nothing
    // with.
    case kChunkCards:
      if (auto ok = checkSnapshotCards(m, payload); !ok) return Fail(ok.error());
      return ChunkRecord(CardsRecord{});
    case kChunkNext: return ChunkRecord(NextRecord{payload});
    // An unknown id is no error: the record keeps just the id, and applyChunk prints it and goes
    // on.
    default: return ChunkRecord(UnknownChunk{id});
  }
}

namespace {

void apply(Tarvo& m, const CPUState& s) {
  z80::Z80& c = m.cpu;
  takeRegisters(c, s);
  c.WZ = s.WZ;
  c.Halted = s.Halted;
  c.Cycles = s.Cycles;
  // The stored interrupt lines are not put back; both start out false, whatever the record says.
  c.INT = false;
  c.NMI = false;
  // Rebuilds the place within the frame from the total, so the two stay in step. With 69888 cycles
  // a frame, 700000 is 10 whole frames and 1120 cycles: cycleCount becomes 1120 and frameOrigin
  // 698880. The frame length must not be 0.
  const u64 into = s.Cycles % u64(m.cyclesPerFrame);
  m.cycleCount = i64(into);
  m.frameOrigin = s.Cycles - into;
}

void apply(Tarvo& m, const MemoryRecord& r) {
  SpectrumMemory& mem = m.memory;
  std::vector<MemoryPage16k*> banks;
  if (r.id == snapshot::kChunkMem48) {
    // The same order as in writeMemoryChunks. A bank missing or swapped here would put each
    // affected page at the wrong place without an error.
    banks = {&mem.rom[0], &mem.ram[5], &mem.ram[2], &mem.ram[0]};
  } else {
    const int roms = r.id == snapshot::kChunkMem128 ? 2 : 4;
    for (int i = 0; i < roms; i++) banks.push_back(&mem.rom[i]);
    for (auto& b : mem.ram) banks.push_back(&b);
  }
  // Bank i starts at i * 16384. In a 128K record the two ROMs come first, so RAM bank 0 is i = 2,
  // at 32768.
  for (size_t i = 0; i < banks.size(); i++) std::memcpy(banks[i]->data(), r.bytes.data() + i * kBank, kBank);
  if (r.id == snapshot::kChunkMem48) {
    m.is128K = m.isPlus3 = false;
    mem.SetModelFlags(false, false);
  } else if (r.id == snapshot::kChunkMem128) {
    m.is128K = true;
    m.isPlus3 = false;
    mem.SetModelFlags(true, mem.isPlus3());
  } else {
    m.is128K = m.isPlus3 = true;
    mem.SetModelFlags(true, true);
  }
}

void apply(Tarvo& m, const ScreenRecord& s) {
  std::copy(s.bitmap.begin(), s.bitmap.end(), m.screen.bitmap.begin());
  std::copy(s.attributes.begin(), s.attributes.end(), m.screen.attributes.begin());
  m.screen.flashTickTock = s.flashTickTock;
  m.screen.flashEnabled = s.flashEnabled;
}

void apply(Tarvo& m, const IOState& s) {
  m.io.borderColor = s.BorderColor;
  m.io.keyboard = s.Keyboard;
  m.io.ayRegister = s.AYRegister;
  m.io.speaker = s.Speaker;
  // Goes through the call, not by plain assignment as the fields above do. The audio record sets
  // the same registers and the speaker too, so the record applied later decides them.
  m.io.SetAYRegisters(s.AYRegisters);
}

void apply(Tarvo& m, const PagingState& s) {
  m.memory.restorePaging(s.ROMBank, s.RAMBankTop, s.ScreenBank, s.PagingLocked, s.Port7FFD, s.Port1FFD, s.SpecialMode);
}

void apply(Tarvo& m, const AudioState& s) {
  m.io.speaker = s.BeeperLevel;
  m.io.SetAYRegisters(s.AYRegisters);
  AudioEngine* e = audioEngineOf(m);
  if (!e) return;
  // Stored floats can be out of range: 1.7 becomes 1 and -0.2 becomes 0.
  auto clamp = [](float v) { return std::clamp(v, 0.0f, 1.0f); };
  e->SetVolumes({clamp(s.MasterVolume), clamp(s.BeeperVolume), clamp(s.AYVolume)});
  // Sound that cannot be switched does not stop the load; it gives a printed warning and the rest
  // of the snapshot still counts.
  if (auto ok = m.audio->SetEnabled(s.AudioEnabled); !ok)
    fmt::print("Warning: could not switch the sound {}: {}\n", s.AudioEnabled ? "on" : "off", ok.error().Message());
}

// The controller, made when the machine has none (readChunk checked that it
// can be).
FloppyController& controller(Tarvo& m) {
  if (!m.io.fdc) m.io.EnableFDC();
  FloppyController* f = floppyOf(m);
  // Holds for a record whose reader called needController on this machine. A record applied
  // without that check can fail here.
  TARVO_ASSERT(f != nullptr);
  return *f;
}

void apply(Tarvo& m, const FDCRecord& r) {
  if (!r.present) return;
  FloppyController& f = controller(m);
  FloppyState s = r.state;
  // A snapshot's disk is written back only to the file already in this
  // drive; any other file it names is left alone.
  const std::string current = f.State().diskFilename;
  // With a.dsk in the drive, a snapshot naming a.dsk keeps the name, while one naming b.dsk has it
  // cleared and the disk stays in the drive with no file. An empty name passes through without the
  // message.
  if (!s.diskFilename.empty() && s.diskFilename != current) {
    fmt::print("The disk of the snapshot came from {}; it is in the drive without a file\n", s.diskFilename);
    s.diskFilename.clear();
  }
  f.SetState(s);
}

void apply(Tarvo& m, const DiskRecord& r) {
  FloppyController& f = controller(m);
  std::span<u8> buf = f.diskImage();
  // Copies no more than the smaller of the two sizes; if the image is shorter, the rest of the
  // drive's buffer keeps its old bytes.
  std::copy_n(r.image.begin(), std::min(buf.size(), r.image.size()), buf.begin());
  // Reads the state back to change one field, so the track, registers and file name set by an FDC
  // record survive.
  FloppyState s = f.State();
  s.diskPresent = true;
  f.SetState(s);
  if (r.flat) f.useFlatImage();
}

void apply(Tarvo& m, const DSKRecord& r) { controller(m).useDSK(*r.disk); }

void apply(Tarvo& m, const TS2068Record& r) {
  // On any other model the record is dropped without an error.
  if (!m.memory.isTS2068()) return;
  std::ranges::copy(r.extROM, m.memory.ts2068ExtROM.begin());
  // Through the ports, as the machine's own writes go: the extension ROM's
  // paging and the display mode follow. The standard picture first, for a
  // mode that picks no renderer of its own.
  (void)m.ts2068WritePort(0xF4, r.hsr);
  m.ts2068VideoModeChange(0);
  (void)m.ts2068WritePort(0xFF, r.port0xFF);
}

}  // namespace

// The second step of loading. Unknown and Next records are handled before the visit, the Next
// because its loading can fail; the apply overloads return nothing, so past that point the result
// is success.
Result<void> applyChunk(Tarvo& m, const ChunkRecord& rec) {
  if (const auto* u = std::get_if<UnknownChunk>(&rec)) {
    fmt::print("Skipping unknown chunk: 0x{:04X}\n", u->id);
    return {};
  }
  if (const auto* n = std::get_if<NextRecord>(&rec)) {
    if (auto ok = loadNextChunk(m, n->payload); !ok) return Fail(Wrap("loading the Next", ok.error()));
    return {};
  }
  std::visit(
      [&](const auto& r) {
        using T = std::decay_t<decltype(r)>;
        // The visit compiles this body for every record type, so those without an apply overload
        // must be left out at compile time. A CardsRecord thus passes through with no effect.
        if constexpr (!std::is_same_v<T, UnknownChunk> && !std::is_same_v<T, NextRecord> &&
                      !std::is_same_v<T, CardsRecord>)
          apply(m, r);
      },
      rec);
  return {};
}

}  // namespace tarvo
