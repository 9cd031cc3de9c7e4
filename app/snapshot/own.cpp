// Saving and restoring the machine in the own snapshot format.
#include "app/snapshot/own.hpp"

#include <algorithm>
#include <cerrno>
#include <map>
#include <system_error>

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include "app/machine/machine.hpp"
#include "app/snapshot/chunks.hpp"
#include "app/snapshot/neighbours.hpp"
#include "app/snapshot/next.hpp"
#include "app/snapshot/save_files.hpp"
#include "app/sound/audio_engine.hpp"
#include "base/file.hpp"
#include "pkg/snapshot/format.hpp"

namespace tarvo {

namespace {

// Byte limits handed to ReadFile: 64u << 20 is 67108864 for an image and 4u << 20 is 4194304 for a
// sidecar. A save uses the sidecar limit too, when it checks whose file is already there.
constexpr size_t kMaxSnapshotFile = 64u << 20;
constexpr size_t kMaxSidecarFile = 4u << 20;

// Puts the machine's pause flag back on every way out.
class PauseGuard {
 public:
  // was_ takes the old flag before the body raises it, so a machine that was paused before a save
  // stays paused after it.
  explicit PauseGuard(Tarvo& m) : m_(m), was_(m.paused) { m.paused = true; }
  ~PauseGuard() { m_.paused = was_; }
  PauseGuard(const PauseGuard&) = delete;
  PauseGuard& operator=(const PauseGuard&) = delete;

 private:
  Tarvo& m_;
  bool was_;
};

// The system's text follows a colon in the error messages, so its first letter is lowered: ENOSPC
// reads "no space left on device". An empty text is left alone.
std::string causeOf(int err) {
  std::string s = std::generic_category().message(err);
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = char(s[0] - 'A' + 'a');
  return s;
}

// The first test that holds wins, in the same order as classOfMachine, so a machine with both the
// +3 and the 128K flag reads as "Spectrum +3".
std::string modelText(const Tarvo& m) {
  if (m.memory.isNext()) return "ZX Spectrum Next";
  if (m.memory.isTS2068()) return "Timex Sinclair 2068";
  if (m.isPlus3) return "Spectrum +3";
  if (m.is128K) return "Spectrum 128K";
  return "Spectrum 48K";
}

std::string hex2(u8 v) { return fmt::format("{:02X}", v); }
std::string hex4(u16 v) { return fmt::format("{:04X}", v); }

// The floppy controller when the FD chunk is written: +3 paging, the port
// decoder says a controller is present, and it exists.
FloppyController* savedFloppy(Tarvo& m) { return m.isPlus3 && m.io.hasFDC ? floppyOf(m) : nullptr; }

// Fills the sidecar record except for the timestamp, which SaveSnapshot sets, and the checksums
// and chunk sizes, which buildImage adds chunk by chunk.
void fillMetadata(Tarvo& m, snapshot::SnapshotMetadata& meta) {
  meta.version = 3;
  meta.model = modelText(m);
  meta.emulator = "Tarvo";
  meta.emulator_version = "1.0";
  const z80::Z80& c = m.cpu;
  // The values go in by position, so their order must match the order of the record's fields. The
  // index registers are joined from halves: IXH 0x12 and IXL 0x34 give "1234".
  meta.cpu = {hex4(c.PC),
              hex4(c.SP),
              hex4(c.AF()),
              hex4(c.BC()),
              hex4(c.DE()),
              hex4(c.HL()),
              hex4(u16(c.IXH << 8 | c.IXL)),
              hex4(u16(c.IYH << 8 | c.IYL)),
              hex2(c.I),
              hex2(c.R),
              c.IFF1,
              c.IFF2,
              c.IM,
              c.Halted,
              c.Cycles};
  const SpectrumMemory& mem = m.memory;
  meta.memory = {meta.model,         mem.romBank(),     mem.ramBankTop(),     mem.screenBank(),
                 mem.pagingLocked(), mem.specialMode(), hex2(mem.port7FFD()), hex2(mem.port1FFD())};
  std::string keys;
  for (u8 k : m.io.keyboard) keys += (keys.empty() ? "" : " ") + hex2(k);
  meta.io = {m.io.borderColor, m.io.speaker, m.io.ayRegister, keys};
  meta.fdc.reset();
  // buildImage asks savedFloppy the same question, so the sidecar has an fdc section exactly when
  // the image has an FD chunk.
  if (FloppyController* f = savedFloppy(m)) {
    const FloppyState s = f->State();
    snapshot::FDCMetadata fd;
    fd.disk_present = s.diskPresent;
    fd.disk_modified = s.diskModified;
    fd.disk_filename = s.diskFilename;
    if (s.diskPresent) fd.disk_size = f->diskImage().size();
    fd.track = s.currentTrack;
    fd.head = s.currentHead;
    fd.sector = s.currentSector;
    meta.fdc = fd;
  }
  meta.audio.reset();
  if (m.audio) {
    snapshot::AudioMetadata a;
    // Without an engine, enabled and the three volumes keep the record's initial values; the
    // speaker and the AY registers come from m.io either way.
    if (AudioEngine* e = audioEngineOf(m)) {
      const AudioVolumes v = e->Volumes();
      a.enabled = e->Enabled();
      a.master_volume = v.masterVolume;
      a.beeper_volume = v.beeperVolume;
      a.ay_volume = v.ayVolume;
    }
    a.speaker = m.io.speaker;
    for (size_t i = 0; i < 16; i++) a.ay_registers[i] = hex2(m.io.ayRegisters[i]);
    meta.audio = a;
  }
  // During a save PauseGuard holds paused at true, so the sidecar records true even for a machine
  // that was running.
  meta.debug = {m.cycleCount, m.frameCount, m.paused, m.running};
}

// Returns the flags and sets model. A TS2068 shares the 48K model byte and is told apart by its
// flag alone, so both results are needed to name the machine.
u16 headerFlags(Tarvo& m, u8& model) {
  if (m.isPlus3) {
    model = snapshot::kModelPlus3;
    u16 flags = snapshot::kFlagAlways | snapshot::kFlag128K | snapshot::kFlagPlus3;
    if (m.io.hasFDC) flags |= snapshot::kFlagFDC;
    // The controller flag follows hasFDC alone, but the disk flag also needs a controller object
    // with a disk in it. With hasFDC set and no object, the header claims a controller and no FD
    // chunk is written.
    if (FloppyController* f = floppyOf(m); m.io.hasFDC && f && f->State().diskPresent) flags |= snapshot::kFlagDisk;
    return flags;
  }
  if (m.is128K) {
    model = snapshot::kModel128K;
    return snapshot::kFlagAlways | snapshot::kFlag128K;
  }
  model = snapshot::kModel48K;
  if (m.memory.isTS2068()) return snapshot::kFlagAlways | snapshot::kFlagTS2068;
  return snapshot::kFlagAlways;
}

// An empty time is shown as year 1, and a text that DisplayTimestamp can't convert is shown as it
// stands.
std::string shownTime(const std::string& rfc3339) {
  if (rfc3339.empty()) return "0001-01-01 00:00:00";
  return snapshot::DisplayTimestamp(rfc3339).value_or(rfc3339);
}

}  // namespace

std::string savePath(const std::string& path, std::string_view ext) {
  return path.ends_with(ext) ? path : path + std::string(ext);
}

std::timespec realNow() {
  std::timespec t{};
  ::clock_gettime(CLOCK_REALTIME, &t);
  return t;
}

// Writes bytes into a new temporary file beside path and renames it over
// path. On any failure the temporary file is removed and path is untouched.
Result<void> writeReplacing(const std::string& path, std::span<const u8> bytes, mode_t mode, const SaveEnv& env,
                            const char* createContext, const char* writeContext) {
  std::string tmp;
  int fd = -1;
  // O_EXCL refuses a name that is already taken, so no existing file is overwritten. Only EEXIST
  // moves on to the next of 100 names, such as game.tvs.4711-0.tmp and then game.tvs.4711-1.tmp;
  // another error ends the search at once.
  for (int i = 0; i < 100 && fd < 0; i++) {
    tmp = fmt::format("{}.{}-{}.tmp", path, ::getpid(), i);
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return Fail(Wrap(createContext, Errorf("open {}: {}", path, causeOf(errno))));
  // The caller passes the error number in, because close and unlink may change errno before the
  // message is built. The message names the target path, not the temporary one.
  auto fail = [&](std::string what, int err) {
    if (fd >= 0) ::close(fd);
    ::unlink(tmp.c_str());
    return Fail(Wrap(writeContext, Errorf("{} {}: {}", what, path, causeOf(err))));
  };
  const auto& write = env.write ? env.write : [](int f, const void* d, size_t n) { return ::write(f, d, n); };
  size_t done = 0;
  // A write may take fewer bytes than it was given, so done moves on by what was accepted. An
  // interrupted call is repeated from the same place.
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 counts as EIO; otherwise the loop could spin forever without progress.
    if (n <= 0) return fail("write", n < 0 ? errno : EIO);
    done += size_t(n);
  }
  // An error may surface only at close, so it is checked before the rename. Setting fd to -1 keeps
  // fail from closing the descriptor a second time.
  if (::close(fd) != 0) {
    const int err = errno;
    fd = -1;
    return fail("close", err);
  }
  fd = -1;
  if (::rename(tmp.c_str(), path.c_str()) != 0) return fail("rename", errno);
  return {};
}

// Writes the sidecar unless the file at its path is someone else's.
void writeSidecar(const std::string& path, const snapshot::SnapshotMetadata& meta, const SaveEnv& env) {
  if (::access(path.c_str(), F_OK) == 0) {
    auto old = ReadFile(path, kMaxSidecarFile);
    // A file that can't be read counts as not ours, so it is kept too.
    const bool ours =
        old && snapshot::IsOwnSidecar(std::string_view(reinterpret_cast<const char*>(old->data()), old->size()));
    if (!ours) {
      fmt::print(
          "Warning: Could not save metadata file: {} is not a snapshot sidecar of this program, so it is "
          "left as it was\n",
          path);
      return;
    }
  }
  const std::string text = snapshot::EncodeMetadata(meta);
  // A failure here only prints a warning: by now SaveSnapshot has the image in place, and the save
  // still succeeds.
  auto ok = writeReplacing(path, std::span(reinterpret_cast<const u8*>(text.data()), text.size()), 0644, env,
                           "creating metadata file", "writing metadata file");
  if (!ok) {
    fmt::print("Warning: Could not save metadata file: {}\n", ok.error().Message());
    return;
  }
  fmt::print("Saved metadata to {}\n", path);
}

// loadSnapshotData compares this class with the one in an image's header. The order of the tests
// matters: a machine with both the +3 and the 128K flag is a +3.
snapshot::machineClass classOfMachine(const Tarvo& m) {
  if (m.memory.isNext()) return snapshot::kClassNext;
  if (m.memory.isTS2068()) return snapshot::kClassTS2068;
  if (m.isPlus3) return snapshot::kClassPlus3;
  if (m.is128K) return snapshot::kClass128K;
  return snapshot::kClass48K;
}

// Appends the header, one chunk for each part the machine has, and the end chunk. The sidecar's
// sums are taken on the way, from the same bytes that go into the file.
Result<std::vector<u8>> buildImage(Tarvo& m, u64 timestamp, snapshot::SnapshotMetadata* meta) {
  // A turbo load runs on flat copies: the machine catches up first.
  m.turboSyncToReal();
  u8 model = 0;
  const u16 flags = headerFlags(m, model);
  std::vector<u8> img;
  // 131072 bytes up front save regrowing for small machines: a 48K image with audio is 24 bytes of
  // header, 72550 of payload and 6 chunk headers of 6 bytes, 72610 in all.
  img.reserve(1 << 17);
  snapshot::appendHeader(img, {.Flags = flags, .Timestamp = timestamp, .Model = model});
  // Each chunk is appended, then summed under its name.
  auto note = [&](size_t from) {
    if (!meta || from == img.size()) return;
    const std::span<const u8> chunk(img.data() + from, img.size() - from);
    // The ID is stored low byte first: 0x50 then 0x43 gives 0x4350, the CPU chunk.
    const u16 id = u16(chunk[0] | chunk[1] << 8);
    const auto payload = chunk.subspan(snapshot::kChunkHeaderSize);
    // The name is used without a test, so a chunk type written here must be known to chunkName.
    const std::string name(*snapshot::chunkName(id));
    meta->checksums[name] = snapshot::calculateChecksum(payload);
    meta->chunk_sizes[name] = payload.size();
  };
  size_t at = img.size();
  writeCPUChunk(m, img);
  note(at);
  at = img.size();
  if (auto ok = writeMemoryChunks(m, img); !ok)
    return Fail(Wrap(meta ? "writing memory chunks" : "writing memory chunk", ok.error()));
  note(at);
  at = img.size();
  writeScreenChunk(m, img);
  note(at);
  at = img.size();
  writeIOChunk(m, img);
  note(at);
  if (m.memory.isTS2068()) {
    at = img.size();
    writeTS2068Chunk(m, img);
    note(at);
  }
  if (m.is128K || m.isPlus3) {
    at = img.size();
    writePagingChunk(m, img);
    note(at);
  }
  if (m.audio) {
    at = img.size();
    writeAudioChunk(m, img);
    note(at);
  }
  if (FloppyController* f = savedFloppy(m)) {
    at = img.size();
    writeFDCChunk(m, img);
    note(at);
    if (f->State().diskPresent) {
      at = img.size();
      if (auto ok = writeDiskChunk(m, img); !ok) return Fail(Wrap("writing disk chunk", ok.error()));
      note(at);
      at = img.size();
      if (auto ok = writeDSKChunk(m, img); !ok) return Fail(Wrap("writing DSK chunk", ok.error()));
      note(at);
    }
  }
  // The end chunk has no payload and is not passed to note, so the sidecar doesn't list it.
  snapshot::appendChunk(img, snapshot::kChunkEnd, {});
  return img;
}

Result<void> SaveSnapshot(Tarvo& m, const std::string& path) { return SaveSnapshot(m, path, SaveEnv{}); }

Result<void> SaveSnapshot(Tarvo& m, const std::string& given, const SaveEnv& env) {
  const std::string path = savePath(given, ".tvs");
  PauseGuard pause(m);
  // One clock reading serves both files, so they agree: the sidecar keeps the fraction of a
  // second, the header whole seconds.
  const std::timespec now = env.now ? env.now() : realNow();
  snapshot::SnapshotMetadata meta;
  meta.timestamp = snapshot::FormatTimestamp(now);
  fillMetadata(m, meta);
  if (m.memory.isNext()) return saveNextSnapshot(m, path, meta, env);
  auto img = buildImage(m, u64(now.tv_sec), &meta);
  if (!img) return Fail(img.error());
  // Returning here comes before writeSidecar, so a failed image write also leaves the old sidecar
  // in place.
  if (auto ok = writeReplacing(path, *img, 0666, env, "creating snapshot file", "writing to file"); !ok)
    return Fail(ok.error());
  writeSidecar(snapshot::SidecarPath(path), meta, env);
  fmt::print("Snapshot saved: {} (PC={:04X}, Halted={}, Cycles={})\n", path, m.cpu.PC, m.cpu.Halted, m.cpu.Cycles);
  return {};
}

// Time 0 makes the image depend on the machine's state alone, so two images can be compared byte
// for byte.
Result<std::vector<u8>> SnapshotBytes(Tarvo& m) {
  PauseGuard pause(m);
  if (m.memory.isNext()) return nextSnapshotImage(m);
  return buildImage(m, 0, nullptr);
}

// The sidecar is optional: a missing one is passed over in silence and an unparsable one gives a
// warning, and the load goes on without it.
Result<void> LoadSnapshot(Tarvo& m, const std::string& path) {
  rzxStop(m, "");
  fmt::print("Loading snapshot from {}\n", path);
  std::optional<snapshot::SnapshotMetadata> sidecar;
  if (auto text = ReadFile(snapshot::SidecarPath(path), kMaxSidecarFile)) {
    auto meta = snapshot::ParseMetadata(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
    if (!meta) {
      fmt::print("Warning: Could not parse metadata file: {}\n", meta.error().Message());
    } else {
      sidecar = std::move(*meta);
      fmt::print("Found metadata: Model={}, Time={}, PC={}, Halted={}\n", sidecar->model, shownTime(sidecar->timestamp),
                 sidecar->cpu.pc, sidecar->cpu.halted);
    }
  }
  // Set before the file is read, so a load that fails on a missing file also ends paused.
  m.paused = true;
  auto bytes = ReadFile(path, kMaxSnapshotFile);
  if (!bytes) return Fail(Wrap("reading snapshot file", bytes.error()));
  return loadSnapshotData(m, *bytes, sidecar ? &*sidecar : nullptr);
}

Result<void> LoadSnapshotData(Tarvo& m, std::span<const u8> data) {
  rzxStop(m, "");
  m.paused = true;
  return loadSnapshotData(m, data, nullptr);
}

Result<void> RestoreBytes(Tarvo& m, std::span<const u8> data) { return LoadSnapshotData(m, data); }

// Works in stages: compare the classes, turn every chunk into a record, apply the records in
// order, then start the machine. An error in the first two stages returns before a record is
// applied.
Result<void> loadSnapshotData(Tarvo& m, std::span<const u8> data, const snapshot::SnapshotMetadata* sidecar) {
  auto header = snapshot::ReadHeader(data);
  if (!header) return Fail(header.error());
  const snapshot::machineClass mine = classOfMachine(m);
  const snapshot::machineClass theirs = snapshot::classOfHeader(*header);
  if (mine != snapshot::kClassNone && theirs != mine) return Fail(snapshot::snapshotMismatch{theirs, mine}.AsError());

  Display* const display = m.display;
  const escapeMode escape = m.escape;
  fmt::print("Loading snapshot: PC before = 0x{:04X}, running = {}\n", m.cpu.PC, m.running);

  // The whole image is read and checked before the machine changes.
  auto image = snapshot::ReadImage(data);
  if (!image) return Fail(image.error());
  std::vector<ChunkRecord> records;
  records.reserve(image->Chunks.size());
  std::map<std::string, std::string> sums;
  for (const snapshot::ChunkRef& c : image->Chunks) {
    auto rec = readChunk(m, c.ID, c.Payload);
    if (!rec) return Fail(rec.error());
    records.push_back(std::move(*rec));
    // An unknown chunk has no name and so no sum. If two chunks share a name, the later one's sum
    // stays.
    if (auto name = snapshot::chunkName(c.ID)) sums[std::string(*name)] = snapshot::calculateChecksum(c.Payload);
  }

  // A DS chunk keeps the DSK form when the image also carries the DSK.
  if (std::any_of(records.begin(), records.end(),
                  [](const ChunkRecord& r) { return std::holds_alternative<DSKRecord>(r); }))
    for (ChunkRecord& r : records)
      if (auto* d = std::get_if<DiskRecord>(&r)) d->flat = false;

  m.cpu.INT = false;
  m.cpu.NMI = false;
  for (const ChunkRecord& rec : records)
    if (auto ok = applyChunk(m, rec); !ok) return Fail(ok.error());

  if (sidecar) {
    // A mismatch only warns, after the chunks are applied. A name found in just one of the two
    // lists is passed over.
    for (const auto& [name, want] : sidecar->checksums) {
      auto got = sums.find(name);
      if (got != sums.end() && got->second != want)
        fmt::print("Warning: Checksum mismatch for {} chunk (expected {}, got {})\n", name, want, got->second);
    }
  }
  m.restarts++;
  m.StartedRunning(StartedBy::Snapshot);
  m.running = true;
  m.display = display;
  m.escape = escape;
  // The sidecar decides the pause state if it holds one, so a false there lets the machine run on.
  // Otherwise the machine ends paused.
  if (sidecar && sidecar->debug.paused) {
    m.paused = *sidecar->debug.paused;
    fmt::print("Restored pause state: {}\n", m.paused);
  } else {
    m.paused = true;
  }
  fmt::print("Snapshot loaded: PC after = 0x{:04X}, Halted = {}, IFF1 = {}, Cycles = {}\n", m.cpu.PC, m.cpu.Halted,
             m.cpu.IFF1, m.cpu.Cycles);
  if (sidecar)
    fmt::print("Snapshot info: Created {}, Model {}, Emulator {} {}\n", shownTime(sidecar->timestamp), sidecar->model,
               sidecar->emulator, sidecar->emulator_version);
  return {};
}

}  // namespace tarvo
