// Test helpers: a 48K machine on a made-up ROM whose font the screen reader
// knows, and a scheduler whose lines are caught. Include only from tests.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "app/machine/machine_test_util.hpp"
#include "app/scripts/scheduler.hpp"
#include "app/scripts/screen_text_testing.hpp"
#include "base/temp_dir_testing.hpp"

namespace tarvo::test {

struct StringWriter final : Writer {
  std::string text;
  void Write(std::string_view t) override { text += t; }
};

// The made-up font in a 48K ROM image.
inline std::vector<u8> fontROM() {
  std::vector<u8> rom(16384, 0);
  rom[0] = 0xC3;  // JP 0
  test::FontMemory::putFont(rom.data() + kROMFont);
  return rom;
}

class Scripts : public ::testing::Test {
 public:
  RomFolder roms;
  test::TempDir dir{"scripts"};
  std::unique_ptr<Tarvo> m;
  std::unique_ptr<Scheduler> s;
  StringWriter out, err;

  void SetUp() override {
    roms.write("48.rom", fontROM());
    m = ModelMachine(roms, "48k");
  }
  // A scheduler of the script text with its shots in dir.
  void load(std::string_view text) {
    auto script = parseScript(text, "s.kov");
    ASSERT_TRUE(script) << script.error().Message();
    s = NewScheduler(std::move(*script), dir.Path(), "tarvo", "48k");
    s->out = &out;
    s->err = &err;
  }
  // As load, where a line "<offset> mark" records its line and the frame it
  // ran at in marks.
  void loadMarked(std::string_view text) {
    std::string t;
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = text.find('\n', at);
      if (end == std::string_view::npos) end = text.size();
      std::string line(text.substr(at, end - at));
      // Parsed as a shot named "marker", then renamed.
      if (line.ends_with(" mark")) line = line.substr(0, line.size() - 5) + " shot marker";
      t += line + "\n";
      at = end + 1;
    }
    auto script = parseScript(t, "s.kov");
    ASSERT_TRUE(script) << script.error().Message();
    for (Action& a : script->Actions)
      if (a.Verb == "shot" && a.Args.size() == 1 && a.Args[0] == "marker") a = {a.Frame, "mark", {}, a.Line};
    s = NewScheduler(std::move(*script), dir.Path(), "tarvo", "48k");
    s->out = &out;
    s->err = &err;
    s->handlers["mark"] = [this](Scheduler& sc, Tarvo&, const Action& a) -> Result<void> {
      marks.emplace_back(a.Line, sc.frame);
      return {};
    };
  }
  std::vector<std::pair<i64, i64>> marks;  // (line, frame) of each mark run
  void ticks(int n) {
    for (int i = 0; i < n; i++) s->Tick(*m);
  }
  // Ticks, each followed by a frame of the machine.
  void turns(int n) {
    for (int i = 0; i < n; i++) {
      s->Tick(*m);
      m->RunFrame();
    }
  }
  // Loads and runs one line at frame 0.
  void run(std::string_view line) {
    load(std::string("0 ") + std::string(line));
    ticks(1);
  }
  std::string path(std::string_view name) const { return dir.Path() + "/" + std::string(name); }
  void drawText(int row, int column, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); i++) {
      const auto g = test::testGlyph(static_cast<u8>(text[i]));
      for (int l = 0; l < 8; l++) m->memory.Write(test::bitmapAddr(row * 8 + l, column + int(i)), g[l]);
    }
  }
};

}  // namespace tarvo::test
