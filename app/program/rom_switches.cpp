/*
 * Turns the ROM switches of the command line into a list of runnable patches that overwrite ROM
 * banks. applyROMSwitches collects them in order, then passes each to runROMPatch, which splits
 * the patch's outcome between the sink and the returned error. On a Next with its devices, a
 * shared copy of the list also goes into the device's callbacks, so that replayROMPatches can run
 * it again after the firmware has replaced the banks. Order matters throughout: a patch filling
 * from the current ROM sees what the earlier ones left there.
 */
#include "app/program/rom_switches.hpp"

#include <fstream>
#include <memory>
#include <span>

#include <fmt/format.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include "app/machine/rom_sources.hpp"
#include "app/next/devices.hpp"
#include "base/file.hpp"
#include "base/quote.hpp"
#include "base/text.hpp"
#include "pkg/romimage/romimage.hpp"

namespace tarvo {

namespace {

// A ROM file's bytes, bounded by the largest ROM image accepted.
Result<std::vector<u8>> readROMFile(const std::string& path) { return ReadFile(path, kMaxROMFileBytes); }

// The SHA-256 of bytes in lower-case hexadecimal.
std::string romDigestHex(std::span<const u8> bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // A failed digest gives an empty string. Both callers test for that, since a real SHA-256 always
  // gives 64 digits.
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr) != 1) return {};
  std::string hex;
  for (unsigned int i = 0; i < len; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

std::string baseName(std::string_view path) {
  // Either kind of slash ends the folder part: "roms/p.bin" gives "p.bin", and a path without a
  // slash is returned whole.
  const auto cut = path.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

}  // namespace

Result<std::string> hashFile(const std::string& path) {
  auto data = readROMFile(path);
  if (!data) return std::unexpected(data.error());
  std::string hex = romDigestHex(*data);
  if (hex.empty()) return Failf("sha256 of {} failed", path);
  return hex;
}

bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
  // An inode number is unique only within its device, so both must match. stat follows symbolic
  // links, so a link and its target count as the same file.
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

int topROMBankOf(const Tarvo& m) {
  if (m.memory.isTS2068()) return 1;
  if (m.memory.isPlus3() || m.memory.isNext()) return 3;
  if (m.memory.is128K()) return 1;
  return 0;
}

Result<std::vector<u8>> ROMBankBytes(const Tarvo& m, int bank) {
  const int top = topROMBankOf(m);
  // This must come before the bank is used as an index below: a negative number would turn into a
  // huge std::size_t.
  if (bank < 0 || bank > top) return Failf("rom bank {} not valid for this model (valid range: 0-{})", bank, top);
  // The TS2068's second ROM is kept in an array of its own, not in memory.rom.
  if (m.memory.isTS2068() && bank == 1)
    return std::vector<u8>(m.memory.ts2068ExtROM.begin(), m.memory.ts2068ExtROM.end());
  // A Next's ROM is the bottom of its physical address space.
  if (m.memory.isNext() && NextOf(m)) return nextROMRegion(m, static_cast<u32>(bank) * kPageSize16k, kPageSize16k);
  const auto& page = m.memory.rom[static_cast<std::size_t>(bank)];
  return std::vector<u8>(page.begin(), page.end());
}

RomPatchOutcome applyROMBin(Tarvo& m, const romBinFlags& f) {
  RomPatchOutcome out;
  // Returns a copy of out, so warnings gathered before the failure travel with the error.
  auto fail = [&](Error e) {
    out.error = std::move(e);
    return out;
  };
  if (auto ok = f.check(); !ok) return fail(ok.error());
  const int top = topROMBankOf(m);
  if (f.bank < 0 || f.bank > top)
    return fail(Errorf("-rom-bank {} not valid for this model (valid range: 0-{})", f.bank, top));
  // The value is within 0 to top here, so the conversion to int cannot change it.
  const int bank = static_cast<int>(f.bank);
  i64 offset = 0;
  if (!f.at.empty()) {
    auto at = romimage::ParseAddress(f.at);
    if (!at) return fail(Errorf("-rom-at: {}", at.error()));
    offset = *at;
  }
  auto file = readROMFile(f.bin);
  if (!file) return fail(Errorf("-rom-bin: cannot read {}: {}", f.bin, file.error()));

  // Used for the zero fill and in the cut warning. With the "rom" fill the image takes its size
  // from the bank copy instead.
  const std::size_t size = (m.memory.isTS2068() && bank == 1) ? 8192 : 16384;
  std::vector<u8> base;
  std::string fillText;
  // The bank is copied when the patch runs, not when it is made, so it holds whatever an earlier
  // switch or the firmware put there.
  if (f.fill == "rom") {
    auto cur = ROMBankBytes(m, bank);
    if (!cur) return fail(cur.error());
    base = std::move(*cur);
    fillText = fmt::format("what ROM bank {} held", bank);
  } else {
    base.assign(size, 0);
    fillText = "zeroes";
  }
  auto img = romimage::Build(*file, offset, base);
  if (!img) return fail(Errorf("-rom-at: {}", img.error()));

  if (file->empty()) out.warnings.push_back("-rom-bin: the file is empty; the ROM is only what is around it");
  if (img->cut > 0)
    out.warnings.push_back("-rom-bin: " + romimage::CutWarning(i64(file->size()), offset, i64(size), img->cut));

  std::string savedText;
  if (!f.save.empty()) {
    // Must come before the stream is opened: std::ios::trunc would empty the user's input file.
    if (sameFile(f.save, f.bin)) return fail(Errorf("-rom-save: {} is the -rom-bin file; give another name", f.save));
    std::ofstream o(f.save, std::ios::binary | std::ios::trunc);
    o.write(reinterpret_cast<const char*>(img->bytes.data()), std::streamsize(img->bytes.size()));
    // Closing flushes the buffered bytes and sets the stream's fail state if that goes wrong, so
    // the test has to follow it.
    o.close();
    if (!o) return fail(Errorf("-rom-save: cannot write {}: the file cannot be written", f.save));
    chmod(f.save.c_str(), 0644);
    savedText = ", saved as " + f.save;
  }
  // Installing comes after saving, so a failed save leaves the machine's bank as it was.
  if (auto ok = m.OverrideROMBankBytes(bank, img->bytes); !ok) return fail(ok.error());

  // What was left after the cut: 20000 bytes at 0 with 3616 cut place 16384, shown as
  // 0x0000-0x3FFF. An empty file places nothing and needs its own text, as its end would lie
  // before its start.
  const i64 placed = i64(file->size()) - img->cut;
  const std::string placedText = placed <= 0 ? std::string("nothing placed")
                                             : fmt::format("{} at 0x{:04X}-0x{:04X} ({})", baseName(f.bin), offset,
                                                           offset + placed - 1, CountOf(placed, "byte"));
  out.message = fmt::format("ROM bank {} built: {}, around it {}{}", bank, placedText, fillText, savedText);
  return out;
}

Result<romPatch> romFilePatch(const std::string& name, int bank, const std::string& path) {
  // The file is read once: the patch installs the bytes that were hashed.
  auto data = readROMFile(path);
  if (!data) return std::unexpected(data.error());
  const std::string digest = romDigestHex(*data);
  if (digest.empty()) return Failf("sha256 of {} failed", path);
  romPatch p;
  p.name = name;
  p.key = fmt::format("rom bank {} sha256:{}", bank, digest);
  // The move empties data, so the digest has to be taken first. The closure owns the bytes, so a
  // replay installs them again without going back to the file.
  p.run = [bank, path, bytes = std::move(*data)](Tarvo& m) {
    RomPatchOutcome o;
    if (auto ok = m.OverrideROMBankBytes(bank, bytes); !ok)
      o.error = ok.error();
    else
      o.message = fmt::format("ROM bank {} overridden: {}", bank, path);
    return o;
  };
  return p;
}

Result<romPatch> romBinPatch(const romBinFlags& f) {
  auto digest = hashFile(f.bin);
  if (!digest) return Failf("-rom-bin: cannot read {}: {}", f.bin, digest.error());
  romPatch p;
  p.name = "-rom-bin";
  p.key = fmt::format("rom-bin sha256:{} at {} fill {} bank {}", *digest, Quote(f.at), f.fill, f.bank);
  p.fatal = true;
  // The flags are captured by value, and applyROMBin reads the file and builds the image anew on
  // each run. That lets a replay with the "rom" fill use the banks the firmware loaded.
  p.run = [f](Tarvo& m) { return applyROMBin(m, f); };
  return p;
}

Result<void> runROMPatch(Tarvo& m, const romPatch& p, const romSink& sink) {
  RomPatchOutcome o = p.run(m);
  // Warnings go out before the error is looked at, so they reach the user even when the patch
  // failed.
  for (const auto& w : o.warnings)
    if (sink.warn) sink.warn(w);
  if (o.error) {
    if (p.fatal) return std::unexpected(*o.error);
    if (sink.warn) sink.warn(fmt::format("{}: {}", p.name, *o.error));
    return {};
  }
  if (sink.say) sink.say(o.message);
  return {};
}

void warnROMSwitchesWaitForFirmware(romPatchSet& set) {
  // The set is shared by the first start and the device's callback, so noted keeps the second of
  // them quiet.
  if (set.list.empty() || !set.sink.warn || set.noted) return;
  set.noted = true;
  set.sink.warn(
      "a Next loads its ROMs from its card, about 450 frames in, and replaces the ROM banks: the ROM switches (-rom, "
      "-romN, -rom-bin) are applied when it has done, and again after a hard reset; -rom-fill rom, -rom-save and the "
      "warning for a file that does not fit use the ROMs it loaded");
}

void replayROMPatches(Tarvo& m, const romPatchSet& set) {
  if (set.list.empty() || !set.sink.say) return;
  for (const romPatch& p : set.list) {
    // Unlike the first run in applyROMSwitches, a fatal error here does not stop the patches after
    // it.
    if (auto ok = runROMPatch(m, p, set.sink); !ok && set.sink.warn)
      set.sink.warn(fmt::format("{}: {}", p.name, ok.error()));
  }
}

Result<void> applyROMSwitches(Tarvo& m, bool willBoot, const romSink& sink, std::string_view rom,
                              const std::array<std::string, 4>& romN, const romBinFlags& bin) {
  std::vector<romPatch> patches;
  auto addFile = [&](const std::string& name, int bank, const std::string& path) {
    auto p = romFilePatch(name, bank, path);
    if (!p) {
      if (sink.warn)
        sink.warn(fmt::format("{}: error reading ROM bank {} override {}: {}", name, bank, path, p.error()));
      return;
    }
    patches.push_back(std::move(*p));
  };
  if (!rom.empty()) {
    int i = 0;
    std::size_t from = 0;
    // Empty elements still count: "a, ,b" gives a to bank 0, skips bank 1 and gives b to bank 2.
    // The bank number is not checked here; one the model lacks fails when its patch runs.
    while (true) {
      const std::size_t comma = rom.find(',', from);
      const std::string_view part =
          TrimSpace(rom.substr(from, comma == std::string_view::npos ? rom.npos : comma - from));
      if (!part.empty()) addFile(fmt::format("-rom bank {}", i), i, std::string(part));
      if (comma == std::string_view::npos) break;
      from = comma + 1;
      ++i;
    }
  }
  for (int b = 0; b < 4; ++b)
    if (!romN[static_cast<std::size_t>(b)].empty())
      addFile(fmt::format("-rom{}", b), b, romN[static_cast<std::size_t>(b)]);
  if (!bin.bin.empty()) {
    // Checked before romBinPatch, so inconsistent options are reported without the file being
    // read.
    if (auto ok = bin.check(); !ok) return std::unexpected(ok.error());
    auto p = romBinPatch(bin);
    if (!p) return std::unexpected(p.error());
    patches.push_back(std::move(*p));
  }
  if (patches.empty()) return {};
  // A Next's firmware replaces the ROM banks when it hands over: the reset
  // service applies the switches again then.
  if (NextDevices* nx = m.memory.isNext() ? NextOf(m) : nullptr) {
    // Both callbacks hold the same set, so the noted mark set through one is seen by the other.
    // The local list stays usable for the run below.
    auto kept = std::make_shared<romPatchSet>(romPatchSet{patches, sink, false});
    // Holds the machine by reference, so the callback must not be called once m is gone.
    nx->replayROMPatches = [&m, kept] { replayROMPatches(m, *kept); };
    // Cleared first, so the keys describe just the switches of this call.
    nx->romPatchKeys.clear();
    for (const romPatch& p : patches) nx->romPatchKeys.push_back(p.key);
    nx->warnROMSwitchesWait = [kept] { warnROMSwitchesWaitForFirmware(*kept); };
    if (willBoot) warnROMSwitchesWaitForFirmware(*kept);
  }
  if (willBoot) return {};
  // Only a fatal patch can end this loop early; a whole-file patch that fails has become a warning
  // inside runROMPatch.
  for (const auto& p : patches)
    if (auto ok = runROMPatch(m, p, sink); !ok) return ok;
  return {};
}

}  // namespace tarvo
