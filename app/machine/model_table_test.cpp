#include "app/machine/model_table.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/machine/machine.hpp"
#include "app/machine/machine_test_util.hpp"
#include "assets/roms/romset.hpp"
#include "base/readme_testing.hpp"
#include "pkg/machineconfig/machineconfig.hpp"

namespace tarvo {
namespace {

struct Expected {
  std::string_view key;
  std::string_view label;
  std::vector<std::string_view> files;  // bank order
};

const std::vector<std::string_view> kPlus3Roms{"plus3-0.rom", "plus3-1.rom", "plus3-2.rom", "plus3-3.rom"};

// The models as the options, the menus and the messages list them.
const Expected kExpected[] = {
    {"48k", "48K", {"48.rom"}},
    {"128k", "128K (Sinclair)", {"128-0.rom", "128-1.rom"}},
    {"plus2", "Spectrum +2 (grey)", {"plus2-0.rom", "plus2-1.rom"}},
    {"plus2a", "Spectrum +2A (+3 ROM, no floppy controller)", kPlus3Roms},
    {"plus3", "Spectrum +3", kPlus3Roms},
    {"spanish48k", "Spanish 48K", {"48-spanish.rom"}},
    {"spanish128k", "Spanish 128K", {"128-spanish-0.rom", "128-spanish-1.rom"}},
    {"spanishplus2", "Spanish Spectrum +2", {"plus2-spanish-0.rom", "plus2-spanish-1.rom"}},
    {"spanishplus3",
     "Spanish Spectrum +3",
     {"plus3-spanish-0.rom", "plus3-spanish-1.rom", "plus3-spanish-2.rom", "plus3-spanish-3.rom"}},
    {"ts2068", "TS2068 (Home + Extension)", {"ts2068-0.rom", "ts2068-1.rom"}},
    {"next", "ZX Spectrum Next (+3 ROM base)", kPlus3Roms},
};

TEST(ModelTable, KeysAndLabelsInOrder) {
  const std::vector<std::string_view> keys = modelKeys();
  ASSERT_EQ(keys.size(), std::size(kExpected));
  for (std::size_t i = 0; i < keys.size(); i++) {
    SCOPED_TRACE(kExpected[i].key);
    EXPECT_EQ(keys[i], kExpected[i].key);
    const ModelInfo* info = findModel(kExpected[i].key);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->label, kExpected[i].label);
    EXPECT_EQ(info->key == "next", info->next);
  }
  for (std::string_view unknown : {"48K", "", "next ", "plus"}) EXPECT_EQ(findModel(unknown), nullptr) << unknown;
  for (const ModelFallback& f : kModelFallbacks) EXPECT_NE(findModel(f.key), nullptr) << f.key;
}

// The Next's start-up line sends the user to the README's words on its boot
// files, and they are there: what it needs and how it gets them.
TEST(ModelTable, TheNextsLinePointsToWordsTheREADMEHas) {
  const ModelInfo* next = findModel("next");
  ASSERT_NE(next, nullptr);
  EXPECT_TRUE(next->loadedLine.ends_with("see the Next's boot files under \"Using it\" in README.md)"))
      << next->loadedLine;
  const std::string usingIt = ReadmeSection(TARVO_TESTDATA_DIR, "Using it");
  ASSERT_FALSE(usingIt.empty()) << "README.md has no \"Using it\" section";
  for (const char* words : {"- **The Next's boot files:** The Next needs no `-sdcard`: it boots from its boot files",
                            "`-next-firmware setup`", "The second SD slot takes `-sdcard2`"})
    EXPECT_NE(usingIt.find(words), std::string::npos) << words;
}

TEST(ModelTable, KeyListJoinsEveryKeyInOrder) {
  std::string want;
  for (std::size_t i = 0; i < std::size(kExpected); i++)
    want += std::string(i == 0 ? "" : i + 1 == std::size(kExpected) ? " or " : ", ") + std::string(kExpected[i].key);
  EXPECT_EQ(modelKeyList(", ", " or "), want);
}

// Every file of every model holds its own fill byte, so each bank shows which
// file the model's loader put there.
TEST(ModelTable, EachModelLoadsItsFilesInBankOrder) {
  RomFolder roms;
  std::vector<std::string_view> names;
  for (const Expected& e : kExpected)
    for (std::string_view f : e.files)
      if (std::ranges::find(names, f) == names.end()) names.push_back(f);
  auto fill = [&](std::string_view name) {
    return static_cast<u8>(0x10 + (std::ranges::find(names, name) - names.begin()));
  };
  for (std::string_view name : names)
    roms.write(std::string(name), std::vector<u8>(name == "ts2068-1.rom" ? 8192 : 16384, fill(name)));

  for (const Expected& e : kExpected) {
    SCOPED_TRACE(e.key);
    ASSERT_EQ(findModel(e.key)->romFiles().size(), e.files.size());
    auto m = NewTarvo(kAudioBackendSilent);
    const ModelLoad r = loadModelROMs(*m, e.key, roms.path);
    ASSERT_TRUE(r.loaded);
    EXPECT_EQ(r.label, e.label);
    for (std::size_t b = 0; b < e.files.size(); b++) {
      const bool ext = e.key == "ts2068" && b == 1;
      const u8 first = ext ? m->memory.ts2068ExtROM.front() : m->memory.rom[b].front();
      const u8 last = ext ? m->memory.ts2068ExtROM.back() : m->memory.rom[b].back();
      EXPECT_EQ(first, fill(e.files[b])) << "bank " << b;
      EXPECT_EQ(last, fill(e.files[b])) << "bank " << b;
    }
    EXPECT_EQ(m->memory.isPlus3(), e.files.size() == 4);
    EXPECT_EQ(m->memory.isTS2068(), e.key == "ts2068");
    EXPECT_EQ(m->cpu.Z80N, e.key == "next");
    EXPECT_EQ(m->cpu.CMOS, e.key == "next");  // every other model has the NMOS part
  }
}

// A Spanish model whose own ROMs are neither in the folder nor built in runs
// its English counterpart's, as that model would (its class), and says
// which and why; its own files, where present, win. A model without a
// stand-in, or whose stand-in cannot load either, loads nothing and says why.
TEST(ModelTable, SpanishModelsRunTheirCounterpartsROMsWhenTheirOwnAreMissing) {
  for (const ModelStandIn& s : kModelStandIns)
    for (std::string_view f : findModel(s.key)->romFiles())
      if (BuiltInROM("rom/" + std::string(f))) GTEST_SKIP() << f << " is built in";
  RomFolder roms;
  struct Case {
    std::string_view key, by, missing;
    char mark;  // bank 0's mark: the first letter of the file it came from
    bool is128K, isPlus3;
  };
  const Case cases[] = {
      {"spanish48k", "48k", "48-spanish.rom", '4', false, false},
      {"spanish128k", "128k", "128-spanish-0.rom", '1', true, false},
      {"spanishplus2", "plus2", "plus2-spanish-0.rom", 'p', true, false},
      {"spanishplus3", "plus3", "plus3-spanish-0.rom", 'p', true, true},
  };
  std::vector<u8> plus2(16384, 0);
  plus2[3] = 'p';
  roms.write("plus2-0.rom", plus2);
  roms.write("plus2-1.rom", plus2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    ASSERT_EQ(standInFor(c.key), findModel(c.by));
    auto m = NewTarvo(kAudioBackendSilent);
    const ModelLoad r = loadModelROMs(*m, c.key, roms.path);
    ASSERT_TRUE(r.loaded) << r.why;
    EXPECT_EQ(r.label, findModel(c.key)->label);
    EXPECT_EQ(r.standIn, c.by);
    EXPECT_EQ(r.why, fmt::format("{}: not found on disk at {}/{}, and not in the embedded set", c.missing, roms.path,
                                 c.missing));
    EXPECT_EQ(standInText(r),
              fmt::format("runs the ROMs of the {}: its own could not be loaded ({})", findModel(c.by)->label, r.why));
    const ModelLoad probe = probeModelROMs(c.key, roms.path);
    EXPECT_TRUE(probe.loaded && probe.standIn == r.standIn && probe.why == r.why);
    EXPECT_EQ(m->memory.rom[0][3], c.mark);
    EXPECT_EQ(m->memory.is128K(), c.is128K);
    EXPECT_EQ(m->memory.isPlus3(), c.isPlus3);
    EXPECT_FALSE(modelROMsReadable(c.key, roms.path));
  }
  // The Spanish 48K's own file, once there, is the one it runs.
  std::vector<u8> own(16384, 0);
  own[3] = 'S';
  roms.write("48-spanish.rom", own);
  auto m = NewTarvo(kAudioBackendSilent);
  const ModelLoad r = loadModelROMs(*m, "spanish48k", roms.path);
  EXPECT_TRUE(r.loaded && r.standIn.empty() && r.why.empty());
  EXPECT_EQ(m->memory.rom[0][3], 'S');

  // A broken own file and a broken stand-in: nothing loads, and both say why.
  roms.write("48-spanish.rom", std::vector<u8>(100, 0));
  roms.write("48.rom", std::vector<u8>(200, 0));
  const ModelLoad none = loadModelROMs(*m, "spanish48k", roms.path);
  EXPECT_FALSE(none.loaded);
  EXPECT_EQ(none.why,
            "48-spanish.rom: ROM image must be 16384 bytes, got 100; nor could those of the 48K stand in (48.rom: ROM "
            "image must be 16384 bytes, got 200)");
  EXPECT_EQ(m->memory.rom[0][3], 'S');
  roms.write("ts2068-0.rom", std::vector<u8>(300, 0));
  const ModelLoad ts = probeModelROMs("ts2068", roms.path);
  EXPECT_FALSE(ts.loaded);
  EXPECT_EQ(ts.standIn, "");
  EXPECT_EQ(ts.why, "ts2068-0.rom: TS2068 Home ROM must be 16384 bytes, got 300");
}

// The Machine menu's built-in layout lives in pkg/machineconfig, which cannot
// see this table: it must name every key of the table exactly once.
TEST(ModelTable, BuiltInMachineMenuNamesEveryModelOnce) {
  std::vector<std::string> ids;
  for (std::string_view k : modelKeys()) ids.emplace_back(k);
  const auto config = machineconfig::parseAndValidate(machineconfig::DefaultDocument, ids);
  EXPECT_TRUE(config.has_value()) << config.error().Message();
}

}  // namespace
}  // namespace tarvo
