// Loading a model of the table: its ROM files through its loader (memory model
// flags, contention timing), the Next's extras, and the single-bank overrides.
#include <algorithm>
#include <array>
#include <cctype>
#include <iterator>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "app/machine/machine.hpp"
#include "app/machine/rom_sources.hpp"
#include "assets/roms/romset.hpp"
#include "base/assert.hpp"
#include "base/file.hpp"

namespace tarvo {

namespace {

constexpr std::array<u8, 8> kNextBootSlots{0xFF, 0xFF, 0x0A, 0x0B, 0x04, 0x05, 0x00, 0x01};

// Where a model's files come from: the folder, then the built-in set; or
// the built-in set alone.
struct romSource {
  std::string_view folder;
  bool builtInOnly = false;
};

// The bytes of one file of the source.
Result<std::vector<u8>> resolveFile(std::string_view name, const romSource& from) {
  if (!from.builtInOnly) return resolveROMBytes(name, from.folder);
  if (auto rom = BuiltInROM(std::string("rom/") + std::string(name))) return std::vector<u8>(rom->begin(), rom->end());
  return Failf("{}: not in the embedded set", name);
}

// The model's files, resolved, or the error of the first that cannot be.
Result<std::vector<std::vector<u8>>> resolveFiles(const ModelInfo& model, const romSource& from) {
  std::vector<std::vector<u8>> out;
  if (model.loader == ROMLoader::Plus3 && !from.builtInOnly) {
    auto four = loadPlus3Bytes(from.folder, model.files[0], model.files[1], model.files[2], model.files[3]);
    if (!four) return Fail(four.error());
    for (auto& b : *four) out.push_back(std::move(b));
    return out;
  }
  for (std::string_view name : model.romFiles()) {
    auto bytes = resolveFile(name, from);
    if (!bytes) return Fail(bytes.error());
    out.push_back(std::move(*bytes));
  }
  return out;
}

// The size errors of a model's files, before anything is installed.
Result<void> checkSizes(const ModelInfo& model, const std::vector<std::vector<u8>>& f) {
  switch (model.loader) {
    case ROMLoader::Single:
      if (f[0].size() != kPageSize16k)
        return Failf("{}: ROM image must be 16384 bytes, got {}", model.files[0], f[0].size());
      return {};
    case ROMLoader::TwoBank:
      for (int i = 0; i < 2; i++)
        if (f[i].size() != kPageSize16k)
          return Failf("{}: ROM {} must be 16384 bytes, got {}", model.files[i], i, f[i].size());
      return {};
    case ROMLoader::TS2068:
      if (f[0].size() != kPageSize16k)
        return Failf("{}: TS2068 Home ROM must be 16384 bytes, got {}", model.files[0], f[0].size());
      if (f[1].size() != 8192)
        return Failf("{}: TS2068 Extension ROM must be 8192 bytes, got {}", model.files[1], f[1].size());
      return {};
    case ROMLoader::Plus3: return {};  // each bank is cut or padded to 16 KB
  }
  return {};
}

// The model's own files when they resolve and have their sizes.
Result<std::vector<std::vector<u8>>> usableFiles(const ModelInfo& model, const romSource& from) {
  auto files = resolveFiles(model, from);
  if (!files) return files;
  if (auto sized = checkSizes(model, *files); !sized) return Fail(sized.error());
  return files;
}

// The files a model loads: its own, else its stand-in's; out gets the
// stand-in and why the model's own could not be used.
std::optional<std::vector<std::vector<u8>>> filesToLoad(const ModelInfo& model, const romSource& from, ModelLoad& out) {
  auto own = usableFiles(model, from);
  if (own) return std::move(*own);
  out.why = own.error().Message();
  const ModelInfo* by = standInFor(model.key);
  if (!by) return std::nullopt;
  TARVO_ASSERT(by->loader == model.loader);  // the stand-in fills the same banks
  auto theirs = usableFiles(*by, from);
  if (!theirs) {
    out.why += fmt::format("; nor could those of the {} stand in ({})", by->label, theirs.error().Message());
    return std::nullopt;
  }
  out.standIn = std::string(by->key);
  return std::move(*theirs);
}

}  // namespace

int topROMBank(const SpectrumMemory& mem) {
  if (mem.isTS2068()) return 1;
  if (mem.isPlus3() || mem.isNext()) return 3;
  if (mem.is128K()) return 1;
  return 0;
}

bool modelROMsReadable(std::string_view key, std::string_view folder) {
  const ModelInfo* model = findModel(key);
  return model && usableFiles(*model, {folder}).has_value();
}

ModelLoad probeModelROMs(std::string_view key, std::string_view folder) {
  const ModelInfo* model = findModel(key);
  if (!model) return {};
  ModelLoad out{std::string(model->label), true, false};
  out.loaded = filesToLoad(*model, {folder}, out).has_value();
  return out;
}

std::string standInText(const ModelLoad& load) {
  const ModelInfo* by = findModel(load.standIn);
  return fmt::format("runs the ROMs of the {}: its own could not be loaded ({})", by ? by->label : load.standIn,
                     load.why);
}

namespace {

ModelLoad loadModel(Tarvo& m, std::string_view key, const romSource& from) {
  const ModelInfo* found = findModel(key);
  if (!found) return {};
  const ModelInfo& model = *found;
  ModelLoad out{std::string(model.label), true, false};

  // Everything that can fail happens before the machine is touched, so a
  // failed switch leaves the previous model running as it was.
  auto files = filesToLoad(model, from, out);
  if (!files) return out;

  if (!model.next) {
    m.cpu.Z80N = false;
    m.cpu.NextregWrite = {};
    if (m.memory.isNext()) m.memory.SetNext(false);
  }
  if (model.loader != ROMLoader::TS2068 && m.memory.isTS2068()) m.memory.SetTS2068(false);

  const auto& f = *files;
  Result<void> loaded;
  switch (model.loader) {
    case ROMLoader::Single: loaded = m.LoadROMBytes(f[0]); break;
    case ROMLoader::TwoBank: loaded = m.Load128KROMBytes(f[0], f[1]); break;
    case ROMLoader::Plus3: loaded = m.LoadPlus3ROMBytes(f[0], f[1], f[2], f[3]); break;
    case ROMLoader::TS2068: loaded = m.LoadTS2068ROMBytes(f[0], f[1]); break;
  }
  TARVO_ASSERT(loaded.has_value());  // sizes were checked above

  m.romsOf = out.standIn.empty() ? std::string(model.key) : out.standIn;
  m.cpu.CMOS = model.cmos;
  if (model.fdc) m.io.EnableFDC();
  if (model.next) {
    m.cpu.Z80N = true;
    // The NEXTREG instructions write through the register file when the
    // Next's devices are attached.
    if (m.io.next) m.cpu.NextregWrite = z80::NextregWriteFn::Member<&NextPortHooks::nextRegWriteDirect>(m.io.next);
    m.memory.SetNext(true);
    m.memory.nextSlots = kNextBootSlots;
    m.setupContention128();  // the Next keeps the 128K's contention of 0x4000-0x7FFF
  }
  out.loaded = true;
  return out;
}

}  // namespace

ModelLoad loadModelROMs(Tarvo& m, std::string_view key, std::string_view folder) { return loadModel(m, key, {folder}); }

ModelLoad loadBuiltInModelROMs(Tarvo& m, std::string_view key) { return loadModel(m, key, {{}, true}); }

Result<void> Tarvo::LoadROMBytes(std::span<const u8> image) {
  if (image.size() != 16384 && image.size() != 32768 && image.size() != 65536)
    return Failf("ROM image must be 16384, 32768 or 65536 bytes, got {}", image.size());
  memory.LoadROM(image);
  is128K = memory.is128K();
  isPlus3 = memory.isPlus3();
  if (isPlus3) {
    fmt::print("+3 mode enabled (4 ROM banks)\n");
    setupContentionPlus3();
  } else if (is128K) {
    fmt::print("128K mode enabled (2 ROM banks)\n");
    setupContention128();
  } else {
    fmt::print("48K mode\n");
    setupContention48();
  }
  // The frame's length is the model's from now on, not only from its first
  // frame (a debugger that attaches at once asks for it).
  bringFrameLength();
  return {};
}

Result<void> Tarvo::Load128KROMBytes(std::span<const u8> rom0, std::span<const u8> rom1) {
  if (rom0.size() != kPageSize16k) return Failf("ROM 0 must be 16384 bytes, got {}", rom0.size());
  if (rom1.size() != kPageSize16k) return Failf("ROM 1 must be 16384 bytes, got {}", rom1.size());
  std::vector<u8> image(rom0.begin(), rom0.end());
  image.insert(image.end(), rom1.begin(), rom1.end());
  memory.LoadROM(image);
  is128K = memory.is128K();
  isPlus3 = memory.isPlus3();
  setupContention128();
  bringFrameLength();
  return {};
}

Result<void> Tarvo::LoadPlus3ROMBytes(std::span<const u8> rom0, std::span<const u8> rom1, std::span<const u8> rom2,
                                      std::span<const u8> rom3) {
  std::vector<u8> image(4 * kPageSize16k, 0);
  const std::array<std::span<const u8>, 4> roms{rom0, rom1, rom2, rom3};
  for (size_t b = 0; b < 4; b++) {
    const size_t n = std::min<size_t>(roms[b].size(), kPageSize16k);
    std::copy_n(roms[b].begin(), n, image.begin() + static_cast<std::ptrdiff_t>(b * kPageSize16k));
  }
  return LoadROMBytes(image);
}

Result<void> Tarvo::OverrideROMBank(int bank, const std::string& path) {
  const int top = topROMBank(memory);
  if (bank < 0 || bank > top) return Failf("rom bank {} not valid for this model (valid range: 0-{})", bank, top);
  auto data = ReadFile(path, kMaxROMFileBytes);
  if (!data) return Fail(Wrap(fmt::format("error reading ROM bank {} override {}", bank, path), data.error()));
  return OverrideROMBankBytes(bank, *data);
}

Result<void> Tarvo::OverrideROMBankBytes(int bank, std::span<const u8> bytes) {
  const int top = topROMBank(memory);
  if (bank < 0 || bank > top) return Failf("rom bank {} not valid for this model (valid range: 0-{})", bank, top);
  // A refused image leaves the machine as it was, its custom-ROM mark included.
  Result<void> put;
  if (!memory.isTS2068()) {
    put = memory.SetROMBank(bank, bytes);
  } else if (bank == 0) {
    if (bytes.size() != kPageSize16k)
      return Failf("TS2068 Home ROM (bank 0) must be 16384 bytes, got {}", bytes.size());
    put = memory.SetROMBank(0, bytes);
  } else {
    if (bytes.size() != memory.ts2068ExtROM.size())
      return Failf("TS2068 Extension ROM (bank 1) must be 8192 bytes, got {}", bytes.size());
    std::ranges::copy(bytes, memory.ts2068ExtROM.begin());
  }
  if (put) customROM = true;
  return put;
}

std::pair<int, bool> parseMicrodigitalLanguage(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "es" || lower == "spanish") return {0, true};
  if (lower == "pt" || lower == "portuguese") return {1, true};
  return {0, false};
}

}  // namespace tarvo
