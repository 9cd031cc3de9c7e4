// Finding the boot files, attaching and detaching the chain, and the texts
// that report it.
#include "app/next/boot/chain.hpp"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>
#include <unistd.h>

#include "app/card/divmmc.hpp"
#include "app/card/sdcard.hpp"
#include "app/next/boot/boot_cache.hpp"
#include "app/next/devices.hpp"
#include "base/file.hpp"

namespace tarvo {

namespace {

namespace fs = std::filesystem;

// The size argument given to ReadFile for both ROM files, 67,108,864 bytes.
constexpr u64 kMaxBootFileBytes = 64 << 20;

// The folder of the running program, empty when it cannot be found.
std::string executableDir() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.parent_path().string();
}

// An unset variable and one set to nothing both give an empty string, which the callers here take
// as not given.
std::string envValue(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// The error_code overload turns a missing or unreadable path into false instead of an exception.
bool isDir(const std::string& p) {
  std::error_code ec;
  return !p.empty() && fs::is_directory(p, ec);
}

}  // namespace

// Null both for an empty slot and for a slot holding another kind of NextBootChain.
nextChain* chainOf(Tarvo& m) { return dynamic_cast<nextChain*>(m.next.get()); }

std::vector<std::string> nextFilesDirs(std::string_view filesValue) {
  std::vector<std::string> dirs;
  auto add = [&dirs](std::string d) {
    if (!d.empty()) dirs.push_back(std::move(d));
  };
  // Looked up once for two entries. Duplicates are kept: started from its own folder, the program
  // lists the same "next" folder twice, once relative and once absolute.
  const std::string exeDir = executableDir();
  add(std::string(filesValue));
  add(envValue("NEXT_FILES"));
  add("next");
  if (!exeDir.empty()) add((fs::path(exeDir) / "next").string());
  add("thirdparty");
  if (!exeDir.empty()) add((fs::path(exeDir) / "thirdparty").string());
  if (auto d = nextcard::DefaultDir()) add(*d);
  return dirs;
}

NextFilesFound locateNextFiles(std::string_view filesValue, const UsableCheck& usable) {
  NextFilesFound out;
  for (const std::string& dir : nextFilesDirs(filesValue)) {
    const nextcard::Files f = nextcard::In(dir);
    if (!f.Present()) continue;
    // A default-constructed or null function is false here, which selects nextcard::Usable.
    auto ok = usable ? usable(dir) : nextcard::Usable(dir);
    if (ok) {
      out.files = f;
      out.found = true;
      return out;
    }
    // Only the first refusal is kept, and it stays set when a later folder is found usable. A
    // folder lacking a boot file was skipped above and leaves no reason.
    if (out.why.empty()) out.why = dir + ": " + ok.error().Message();
  }
  return out;
}

// The option and the variable are taken without looking whether the folder exists, since a setup
// may still have to make it. The two "next" folders count only when they exist, and the one beside
// the executable comes first here, the reverse of nextFilesDirs.
Result<std::string> nextDownloadDir(std::string_view filesValue) {
  if (!filesValue.empty()) return std::string(filesValue);
  if (std::string env = envValue("NEXT_FILES"); !env.empty()) return env;
  if (const std::string exeDir = executableDir(); !exeDir.empty()) {
    const std::string beside = (fs::path(exeDir) / "next").string();
    if (isDir(beside)) return beside;
  }
  if (isDir("next")) return std::string("next");
  return nextcard::DefaultDir();
}

Result<bool> attachNextBootChain(Tarvo& m, const nextcard::Files& files, bool readOnly, bool debug) {
  auto boot = ReadFile(files.BootROM, kMaxBootFileBytes);
  if (!boot) return Fail(boot.error());
  auto rom = ReadFile(files.DivMMCROM, kMaxBootFileBytes);
  if (!rom) return Fail(rom.error());
  auto card = openSDCardImage(files.Card, readOnly);
  if (!card) return Fail(card.error());
  auto size = card->Size(files.Card);
  if (!size) return Fail(size.error());  // the card's file closes with it

  // Each step that can return an error lies above this line, so a failed attach leaves the old
  // chain running.
  detachNextBootChain(m);
  m.memory.SetBootROM(std::span<const u8>(*boot).first(std::min<size_t>(boot->size(), m.memory.bootROM.size())));
  NextDevices* nx = NextOf(m);
  if (nx) nx->memory.nextCfg.active = true;
  // Only the image moves into the DivMMC; card->writeProtected is still read below.
  DivMMC& div = EnableDivMMC(m, std::move(card->image), *size, *rom);
  div.sd->wr.WriteProtected = card->writeProtected;
  div.Debug = debug;
  div.sd->Debug = debug;
  if (nx) nx->divMMCDebug = debug;

  auto chain = std::make_unique<nextChain>();
  chain->files = files;
  chain->protected_ = card->writeProtected;
  m.next = std::move(chain);
  if (nx && nx->warnROMSwitchesWait) nx->warnROMSwitchesWait();
  armNextBootCache(m);
  return card->writeProtected;
}

// The chain object goes last because its folder names are needed after the cards are closed.
// Pointers from chainOf are dead afterwards.
void detachNextBootChain(Tarvo& m) {
  nextChain* chain = chainOf(m);
  if (!chain) return;
  RemoveSecondCard(m);
  NextDevices* nx = NextOf(m);
  if (nx) nx->unwireNextConfigDivMMC();
  DisableDivMMC(m);
  m.memory.UnloadBootROM();
  if (nx) nx->memory.nextCfg.active = false;
  std::error_code ec;
  if (!chain->scratchDir.empty()) fs::remove_all(chain->scratchDir, ec);
  // nexScratch is the path of the card file, so its parent is the temporary folder to delete.
  if (!chain->nexScratch.empty()) fs::remove_all(fs::path(chain->nexScratch).parent_path(), ec);
  m.next.reset();
}

std::string describeNextChain(const nextcard::Files& files, bool writeProtected) {
  return fmt::format("Next boot chain attached from {}: nextboot.rom, enNxtmmc.rom, {} (write-protected: {})",
                     files.Dir, fs::path(files.Card).filename().string(), writeProtected);
}

std::string nextSetupHint(std::string_view programName, std::string_view firstError) {
  std::string text;
  if (!firstError.empty()) text = fmt::format("Next boot files found but not usable: {}\n", firstError);
  // Asked without an option value, so the hint names the folder that a plain setup would use, not
  // one given with -next-files.
  auto dir = nextDownloadDir("");
  text += fmt::format(
      "No usable Next boot files found (nextboot.rom, enNxtmmc.rom, next-card.img): the Next runs with the +3's "
      "ROMs.\n  To download them once into {} and boot NextZXOS from then on:  {} -next-firmware setup",
      dir ? *dir : std::string(), programName);
  return text;
}

bool wantNextBootChain(std::string_view model, const NextStartOptions& o) {
  return model == "next" && !o.nextClassic && o.bootrom.empty() && o.divmmcROM.empty() && o.sdcard.empty() &&
         o.snapshot.empty() && o.bin.empty() && o.tape.empty() && o.scr.empty();
}

}  // namespace tarvo
