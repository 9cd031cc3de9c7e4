// The models of the family, in one table: each model's key, label, ROM files
// and loader, and the line start-up prints once its ROMs are in. Every list of
// models the program shows (the -model help, -multi's errors, the unknown-model
// message) is the keys of this table, in this order.
//
//   const ModelInfo* info = findModel("plus2a");   // nullptr for an unknown key
//   if (info) for (std::string_view file : info->romFiles()) ...
//   modelKeyList(", ", " or ")                      // "48k, 128k, ..., ts2068 or next"
//
// The table is constant data; everything here may be called from any thread.
// The Machine menu's built-in layout (pkg/machineconfig) names every key once;
// model_table_test.cpp holds it to this table.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

// How a model's ROM files become its ROM banks.
enum class ROMLoader {
  Single,   // one 16 KB image: Tarvo::LoadROMBytes
  TwoBank,  // two 16 KB banks: Tarvo::Load128KROMBytes
  Plus3,    // four banks, each cut or padded to 16 KB: Tarvo::LoadPlus3ROMBytes
  TS2068,   // the 16 KB home ROM and the 8 KB extension ROM: Tarvo::LoadTS2068ROMBytes
};

struct ModelInfo {
  std::string_view key;    // as options, menus and files spell it
  std::string_view label;  // what loadModelROMs reports
  ROMLoader loader = ROMLoader::Single;
  std::array<std::string_view, 4> files;  // in bank order; the unused tail is empty
  std::string_view loadedLine;            // start-up's line when the model's own ROMs load
  bool next = false;                      // Z80N, the NextREG hook and the Next's memory
  bool fdc = false;                       // the floppy controller is attached at load
  // A CMOS processor: LD A,I and LD A,R keep IFF2 in P/V when an interrupt is
  // accepted right after them (the NMOS Z80 of every other model clears it).
  bool cmos = false;

  // The ROM file names, without the empty tail.
  [[nodiscard]] constexpr std::span<const std::string_view> romFiles() const {
    std::size_t n = 0;
    while (n < files.size() && !files[n].empty()) n++;
    return {files.data(), n};
  }
};

inline constexpr std::array<std::string_view, 4> kPlus3Files{"plus3-0.rom", "plus3-1.rom", "plus3-2.rom",
                                                             "plus3-3.rom"};

inline constexpr std::array<ModelInfo, 11> kModelTable{{
    {"48k", "48K", ROMLoader::Single, {"48.rom"}, "Loaded 48K ROM"},
    {"128k", "128K (Sinclair)", ROMLoader::TwoBank, {"128-0.rom", "128-1.rom"}, "Loaded 128K ROM (Sinclair)"},
    {"plus2",
     "Spectrum +2 (grey)",
     ROMLoader::TwoBank,
     {"plus2-0.rom", "plus2-1.rom"},
     "Loaded Spectrum +2 ROM (grey model)"},
    {"plus2a", "Spectrum +2A (+3 ROM, no floppy controller)", ROMLoader::Plus3, kPlus3Files,
     "Loaded Spectrum +2A ROM (black model, +3 architecture)"},
    {"plus3", "Spectrum +3", ROMLoader::Plus3, kPlus3Files, "Loaded Spectrum +3 ROM", false, true},
    {"spanish48k", "Spanish 48K", ROMLoader::Single, {"48-spanish.rom"}, "Loaded Spanish 48K ROM"},
    {"spanish128k",
     "Spanish 128K",
     ROMLoader::TwoBank,
     {"128-spanish-0.rom", "128-spanish-1.rom"},
     "Loaded Spanish 128K ROM"},
    {"spanishplus2",
     "Spanish Spectrum +2",
     ROMLoader::TwoBank,
     {"plus2-spanish-0.rom", "plus2-spanish-1.rom"},
     "Loaded Spanish Spectrum +2 ROM"},
    {"spanishplus3",
     "Spanish Spectrum +3",
     ROMLoader::Plus3,
     {"plus3-spanish-0.rom", "plus3-spanish-1.rom", "plus3-spanish-2.rom", "plus3-spanish-3.rom"},
     "Loaded Spanish Spectrum +3 ROM",
     false,
     true},
    {"ts2068",
     "TS2068 (Home + Extension)",
     ROMLoader::TS2068,
     {"ts2068-0.rom", "ts2068-1.rom"},
     "Loaded TS2068 ROM (Home + Extension)"},
    {"next", "ZX Spectrum Next (+3 ROM base)", ROMLoader::Plus3, kPlus3Files,
     "Loaded ZX Spectrum Next (+3 ROM base; NextZXOS boots with -bootrom, -divmmc-rom and -sdcard, see the "
     "Next's boot files under \"Using it\" in README.md)",
     true, false, true},
}};

// What start-up falls back to, in this order, when a model's own ROMs do not
// load, with the line it prints for each.
struct ModelFallback {
  std::string_view key;
  std::string_view line;
};
inline constexpr std::array<ModelFallback, 2> kModelFallbacks{{
    {"128k", "Loaded 128K ROM (default)"},
    {"48k", "Loaded 48K ROM (default)"},
}};

// The models that run another model's ROMs when their own cannot be had: the
// Spanish models, whose ROM images few people have and the program does not
// carry, run those of their English counterpart (same class, same devices).
struct ModelStandIn {
  std::string_view key;  // the model
  std::string_view by;   // whose ROMs stand in
};
inline constexpr std::array<ModelStandIn, 4> kModelStandIns{{
    {"spanish48k", "48k"},
    {"spanish128k", "128k"},
    {"spanishplus2", "plus2"},
    {"spanishplus3", "plus3"},
}};

// The model whose ROMs stand in for those of key, or nullptr.
[[nodiscard]] const ModelInfo* standInFor(std::string_view key);

// The model of key (exact, lower case), or nullptr.
[[nodiscard]] const ModelInfo* findModel(std::string_view key);

// Every model key, in table order.
[[nodiscard]] std::vector<std::string_view> modelKeys();

// The keys in table order, separated by sep and the last two by lastSep.
[[nodiscard]] std::string modelKeyList(std::string_view sep, std::string_view lastSep);

// What is said when the Next's boot files are wanted and not found: why (the
// folder that failed and its reason; empty when none was found) and how to
// get them.
[[nodiscard]] std::string nextBootFilesMissing(std::string_view why);

}  // namespace tarvo
