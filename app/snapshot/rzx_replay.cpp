/*
 * Plays a recording back on the emulated machine. Snapshot blocks set the machine's state, and
 * each recorded frame gives a count of opcode fetches and the bytes its IN reads returned.
 * LoadRZXBytes checks the recording, has rzxReplay::advance load up to the first frames and hooks
 * the port reads; ReplayCompanion::Frame then plays one frame a call, stepping the CPU until the
 * fetch count is reached. A frame whose fetches or reads differ from the recorded counts ends the
 * playback.
 */
#include "app/snapshot/rzx_replay.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include <fmt/format.h>

#include "app/machine/display.hpp"
#include "app/machine/machine.hpp"
#include "app/machine/tape.hpp"
#include "app/snapshot/foreign.hpp"
#include "app/snapshot/neighbours.hpp"
#include "base/file.hpp"
#include "base/text.hpp"
#include "pkg/szx/szx.hpp"

namespace tarvo {

namespace {

constexpr std::size_t kMaxRZXFile = 64 * 1024 * 1024;
constexpr std::size_t kSNA128From = 49180;
constexpr i64 kAudioUpdateEvery = 500;

// The text doubles as a key: rzxModelFits compares it with snapshotClass's, so the wording of the
// two must stay the same.
std::string machineClass(const Tarvo& m) {
  if (m.memory.isTS2068()) return "TS2068";  // no recording format has one
  if (m.memory.isPlus3()) return "+2A or +3";
  if (m.memory.is128K()) return "128K or +2";
  return "48K";
}

std::string snapshotClass(snapshot::Model model) {
  if (model == snapshot::Model128K || model == snapshot::ModelPlus2) return "128K or +2";
  if (model == snapshot::ModelPlus2A || model == snapshot::ModelPlus3) return "+2A or +3";
  return "48K";
}

// Strips padding and dots from both ends and lowers the case, so ".SNA" followed by zero bytes
// gives "sna".
std::string trimmedExtension(std::string_view ext) {
  auto junk = [](char c) { return c == '\0' || c == ' ' || c == '.'; };
  while (!ext.empty() && junk(ext.front())) ext.remove_prefix(1);
  while (!ext.empty() && junk(ext.back())) ext.remove_suffix(1);
  std::string out(ext);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Walks the blocks up to the first recording block with frames making every
// check that can refuse the start, without changing the machine.
Result<void> checkStart(Tarvo& m, const rzx::File& f) {
  bool have = false;
  for (const rzx::Block& b : f.Blocks) {
    if (const auto* s = std::get_if<rzx::SnapshotBlock>(&b)) {
      // The decoded state is dropped: this only proves that the snapshot reads and fits the
      // machine, and advance decodes it again to load it.
      auto st = rzxDecodeSnapshot(m, *s);
      if (!st) return Fail(st.error());
      have = true;
    } else if (const auto* rec = std::get_if<rzx::RecordingBlock>(&b)) {
      if (rec->Protected) return Fail(Error("the recording is encrypted, which is not supported"));
      if (rec->Frames.empty()) continue;
      if (!have) return Fail(Error("the recording starts with no snapshot"));
      // Later blocks are not checked here, so a fault in one shows up only when advance reaches it
      // during playback.
      return {};
    }
  }
  return Fail(Error("the recording has no frames"));
}

}  // namespace

Result<snapshot::MachineState> rzxDecodeSnapshot(Tarvo& m, const rzx::SnapshotBlock& b) {
  if (b.External) return Fail(Error("the snapshot is a file outside the recording, which is not supported"));
  const std::string ext = trimmedExtension(b.Extension);
  Result<snapshot::MachineState> st = Fail(Error(""));
  if (ext == "sna")
    st = b.Data.size() < kSNA128From ? snapshot::DecodeSNA(b.Data) : snapshot::DecodeSNA128(b.Data);
  else if (ext == "szx")
    st = szx::Decode(b.Data);
  else if (ext == "z80")
    st = snapshot::DecodeZ80(b.Data);
  else
    return Fail(Errorf("the recording's snapshot is a .{}, which is not supported", ext));
  if (!st) return Fail(Wrap("the recording's snapshot", st.error()));
  if (auto fits = rzxModelFits(m, st->Model); !fits) return Fail(fits.error());
  return st;
}

Result<void> rzxLoadSnapshot(Tarvo& m, const rzx::SnapshotBlock& b) {
  auto st = rzxDecodeSnapshot(m, b);
  if (!st) return Fail(st.error());
  // The load would end any playback: the companion steps aside meanwhile.
  std::unique_ptr<RZXCompanion> keep = std::move(m.rzx);
  // In mid-playback b lies in the replay that the companion owns, so keep also holds b alive
  // through the load.
  fromMachineState(m, *st);
  resyncAfterLoad(m);
  m.rzx = std::move(keep);
  m.cpu.INT = false;
  m.cpu.Halted = false;
  return {};
}

Result<void> rzxModelFits(Tarvo& m, snapshot::Model model) {
  const std::string want = snapshotClass(model), have = machineClass(m);
  if (want != have)
    return Fail(Errorf("the recording was made on a {}, and this machine is a {}: start that model first", want, have));
  return {};
}

// Tells the instructions whose fetches Frame does not take from R: 1 for LD R,A (ED 4F), which
// overwrites R, 2 for the repeating block instructions (ED B0 to B3 and B8 to BB), 0 for the rest.
int rzxKind(Tarvo& m, u16 a) {
  if (m.memory.Read(a) != 0xED) return 0;
  const u8 b = m.memory.Read(static_cast<u16>(a + 1));
  if (b == 0x4F) return 1;
  if ((b & 0xF4) == 0xB0) return 2;
  return 0;
}

// Recognises an acceptance by its traces: IFF1 off, SP two lower and the old pc on the stack. With
// pc 0x8000 and sp 0xFF00, SP must be 0xFEFE and the bytes there 00 80.
bool rzxTookInterrupt(Tarvo& m, u16 pc, u16 sp) {
  const u16 now = m.cpu.SP;
  if (m.cpu.IFF1 || now != static_cast<u16>(sp - 2)) return false;
  const u16 word = static_cast<u16>(m.memory.Read(now) | m.memory.Read(static_cast<u16>(now + 1)) << 8);
  return word == pc;
}

// Gives true with a block's frames ready, false when no blocks are left. Each return from inside
// the loop steps blk on first, so that the next call does not meet the same block again.
Result<bool> rzxReplay::advance(Tarvo& m) {
  for (; blk < file.Blocks.size(); blk++) {
    const rzx::Block& b = file.Blocks[blk];
    if (const auto* s = std::get_if<rzx::SnapshotBlock>(&b)) {
      if (auto ok = rzxLoadSnapshot(m, *s); !ok) {
        blk++;
        return Fail(ok.error());
      }
      // fresh makes the next frame start without an interrupt and at the block's own T-state.
      fresh = have = true;
    } else if (const auto* rec = std::get_if<rzx::RecordingBlock>(&b)) {
      if (rec->Protected) {
        blk++;
        return Fail(Error("the recording is encrypted, which is not supported"));
      }
      if (rec->Frames.empty()) continue;
      if (!have) {
        blk++;
        return Fail(Error("the recording starts with no snapshot"));
      }
      frames = rec->Frames;
      frame = 0;
      // A repeated frame at the head of a block must not pick up reads from the block before.
      last.clear();
      tstates = rec->TStatesStart;
      blk++;
      return true;
    }
  }
  return false;
}

// rd goes on counting past the last recorded byte, so that the out-of-step message can tell how
// many reads were made.
std::optional<u8> rzxReplay::in() {
  if (rd < reads.size()) return reads[rd++];
  over = true;
  rd++;
  return std::nullopt;
}

// Returns false when no frame was played, and true once one has run, even if it went out of step
// and ended the playback.
bool ReplayCompanion::Frame() {
  if (!replay) return false;
  rzxReplay& r = *replay;
  if (r.frame >= r.frames.size()) {
    auto more = r.advance(m);
    if (!more) {
      stop(fmt::format("{} stopped at frame {} of {}: {}", r.name, r.played, r.total, more.error().Message()));
      return false;
    }
    if (!*more) {
      stop(r.total == 1 ? fmt::format("{} has ended: its one frame has played", r.name)
                        : fmt::format("{} has ended: all {} frames have played", r.name, r.total));
      return false;
    }
  }
  const rzx::Frame& f = r.frames[r.frame++];
  r.played++;
  if (f.Repeated) {
    r.reads = r.last;
  } else {
    r.reads = f.PortReads;
    r.last = f.PortReads;
  }
  r.rd = 0;
  r.over = false;
  r.want = f.FetchCount;
  r.count = r.carry;
  r.carry = 0;
  // Places the frame's start so that the present cycle falls at tstates: at cycle 1000 with
  // tstates 200, the origin is 800.
  if (r.fresh && m.cpu.Cycles >= r.tstates) m.frameOrigin = m.cpu.Cycles - r.tstates;
  m.cpu.INT = !r.fresh;
  r.fresh = false;

  AudioEngine* gen = m.audio ? m.audio->Engine() : nullptr;
  const bool tellAudio = gen != nullptr && gen->Enabled();
  Tape* const t = m.tape.get();
  i64 audioCount = 0;
  bool prefixed = false;
  while (r.count < r.want && m.running) {
    const u16 pc = m.cpu.PC, sp = m.cpu.SP;
    const u8 before = m.cpu.R;
    const int k = rzxKind(m, pc);
    const bool i = m.cpu.INT;
    const u8 op = m.memory.Read(pc);
    const int n = m.stepCPU();
    m.cpu.INT = false;
    m.cycleCount += n;
    // Holds for the latest step only. A step begun with INT up is left out, as it may have been
    // the acceptance and not the opcode at pc.
    prefixed = !i && (op == 0xCB || op == 0xDD || op == 0xED || op == 0xFD);
    if (i && rzxTookInterrupt(m, pc, sp)) {
      // The acceptance fetches no opcode.
    } else if (k == 1 || (k == 2 && m.cpu.PC == pc)) {
      r.count += 2;
    } else {
      // Only R's low seven bits count fetches, and the mask takes care of their wrap: from 0x7F to
      // 0x01 gives 2.
      r.count += (m.cpu.R - before) & 0x7F;
    }
    audioCount += n;
    if (tellAudio && audioCount >= kAudioUpdateEvery) {
      gen->UpdateCPUCycle(m.cpu.Cycles);
      audioCount = 0;
    }
    if (t) t->Tick(n);
  }
  // INT is still up if the loop ran no step, as when the frame wants 0 fetches.
  m.cpu.INT = false;
  // The recorded frame may end between a prefix and the opcode after it, which one step here runs
  // together. With 100 wanted and 101 counted, the frame passes as 100 and the next starts at 1.
  if (r.count == r.want + 1 && prefixed) {
    r.count = r.want;
    r.carry = 1;
  }
  if (tellAudio) gen->UpdateCPUCycle(m.cpu.Cycles);
  m.display->SetBorderChanges(m.io.borderHistory.changes, m.frameOrigin, m.cyclesPerFrame, m.beamTiming());
  if (m.io.next) m.io.next->rasterFrameEnd();
  m.frameCount++;
  if (m.shots) m.shots->Frame();

  // A machine halted in mid-frame has not reached the counts, so they are not compared.
  if (!m.running) return true;
  if (r.count != r.want) {
    stop(
        fmt::format("{} went out of step at frame {} of {} ({} fetched where {} {} recorded): playback has "
                    "stopped and the machine runs on by itself",
                    r.name, r.played, r.total, CountOf(r.count, "opcode"), r.want, r.want == 1 ? "was" : "were"));
  } else if (r.over || r.rd != r.reads.size()) {
    stop(fmt::format(
        "{} went out of step at frame {} of {} ({} where {} {} recorded): playback has "
        "stopped and the machine runs on by itself",
        r.name, r.played, r.total, CountOf(r.rd, "IN read"), r.reads.size(), r.reads.size() == 1 ? "was" : "were"));
  }
  return true;
}

// Destroys the replay, so callers must not touch it afterwards, and message must not point into
// it. An empty message ends the playback silently.
void ReplayCompanion::stop(std::string_view message) {
  if (!replay) return;
  replay.reset();
  m.io.replayIn = {};
  if (message.empty()) return;
  fmt::print("{}\n", message);
  std::fflush(stdout);
  if (OnRZX) OnRZX(message);
}

// Reuses a ReplayCompanion already in place; a companion of another type is replaced and
// destroyed.
ReplayCompanion& InstallReplay(Tarvo& m) {
  if (auto* c = dynamic_cast<ReplayCompanion*>(m.rzx.get())) return *c;
  auto c = std::make_unique<ReplayCompanion>(m);
  ReplayCompanion& ref = *c;
  m.rzx = std::move(c);
  return ref;
}

void rzxStop(Tarvo& m, std::string_view message) {
  if (auto* c = dynamic_cast<ReplayCompanion*>(m.rzx.get())) c->stop(message);
}

i64 rzxTotal(Tarvo& m) {
  auto* c = dynamic_cast<ReplayCompanion*>(m.rzx.get());
  return c && c->replay ? c->replay->total : 0;
}

Result<void> LoadRZX(Tarvo& m, const std::string& path) {
  auto bytes = ReadFile(path, kMaxRZXFile);
  if (!bytes) return Fail(bytes.error());
  return LoadRZXBytes(m, std::filesystem::path(path).filename().string(), *bytes);
}

Result<void> LoadRZXBytes(Tarvo& m, const std::string& name, std::span<const u8> bytes) {
  auto f = rzx::Decode(bytes);
  if (!f) return Fail(Wrap("decode .rzx", f.error()));
  if (m.memory.isNext()) return Fail(Error("an .rzx recording is for a 48K, 128K, +2, +2A or +3, not a Next"));
  auto r = std::make_unique<rzxReplay>();
  for (const rzx::Block& b : f->Blocks)
    if (const auto* rec = std::get_if<rzx::RecordingBlock>(&b)) r->total += static_cast<i64>(rec->Frames.size());
  if (r->total == 0) return Fail(Error("the recording has no frames"));
  // Everything up to here leaves the machine and any running playback alone, so a refused
  // recording costs nothing.
  if (auto ok = checkStart(m, *f); !ok) return Fail(ok.error());
  ReplayCompanion& c = InstallReplay(m);
  c.stop("");
  r->file = std::move(*f);
  r->name = name;
  // The replay is handed to the companion only after this succeeds; on failure the earlier
  // playback has already been stopped and none takes its place.
  auto more = r->advance(m);
  if (!more) return Fail(more.error());
  if (!*more) return Fail(Error("the recording has no frames"));
  c.replay = std::move(r);
  // The callback keeps a bare pointer to the companion; stop clears it.
  m.io.replayIn = Callback<std::optional<u8>()>::Member<&ReplayCompanion::in>(&c);
  return {};
}

Result<i64> MachineRecordingFiles::LoadRZX(Tarvo& m, const std::string& path) {
  // Without the tarvo:: the name would find this method itself, and the call would recurse.
  if (auto ok = tarvo::LoadRZX(m, path); !ok) return Fail(ok.error());
  return rzxTotal(m);
}

}  // namespace tarvo
