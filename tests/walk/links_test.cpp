// The program's links on the user's paths: what the menus, the keys, the
// dialogs and the drops of the whole program reach, on the machines as
// start-up and the deck make them, read back from the machine or the file.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/bar/drop_choice.hpp"
#include "app/bar/menu_bar.hpp"
#include "app/card/divmmc.hpp"
#include "app/deck/deck.hpp"
#include "app/machine/machine.hpp"
#include "app/next/boot/boot_testing.hpp"
#include "app/next/boot/chain.hpp"
#include "app/next/boot/nex_run.hpp"
#include "base/types.hpp"
#include "kovui/text_modal.hpp"
#include "pkg/nextcard/nextcard.hpp"
#include "pkg/tap/tap.hpp"
#include "tests/walk/walker.hpp"
#include "tests/xserver.hpp"

namespace tarvo::walk {
namespace {

namespace fs = std::filesystem;

bool haveROMs() { return fs::exists(fs::path(TARVO_SHARED_DIR) / "roms" / "48.rom"); }

std::vector<u8> readBytes(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void writeBytes(const fs::path& p, const std::vector<u8>& bytes) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The rows of View > Screenshot that can be picked, in order.
std::vector<std::string> shotRowsOn(Walker& w) {
  std::vector<std::string> on;
  for (const Row& r : w.openSubmenu("View", "Screenshot"))
    if (r.enabled && r.label != "Manage Screenshots...") on.push_back(r.label);
  w.closeAll();
  return on;
}

// Picks View > Screenshot > row and gives the file the notice names, read
// from the screenshots folder.
std::vector<u8> shoot(Walker& w, const std::string& row) {
  w.step("View > Screenshot > " + row);
  const std::string before = w.onWindow([](const TurnView& v) { return v.said; });
  w.pick({"View", "Screenshot", row});
  std::string said;
  w.until("the notice of the saved " + row, [&](const TurnView& v) {
    said = v.said;
    return said != before && said.starts_with("Saved ");
  });
  w.closeAll();
  return readBytes(fs::current_path() / "screenshots" / said.substr(6));
}

class Links : public testing::Test {
 protected:
  static void SetUpTestSuite() { x = std::make_unique<e2e::XServer>(); }
  static void TearDownTestSuite() { x.reset(); }
  void SetUp() override {
    if (!haveROMs()) GTEST_SKIP() << "no ROM images in ../shared/roms";
    if (!x->ready()) GTEST_SKIP() << "Xvfb could not start a virtual display";
  }
  static void run(const WalkPlan& plan) {
    std::string display;
    for (const std::string& e : x->env())
      if (e.starts_with("DISPLAY=")) display = e.substr(8);
    const WalkResult r = runWalk(display, plan);
    EXPECT_TRUE(r.ok()) << r.report();
  }
  static std::unique_ptr<e2e::XServer> x;
};
std::unique_ptr<e2e::XServer> Links::x;

// A Next's screenshots from the View menu are the Next's own: the rows
// follow its Timex mode, LoRes and Layer 2, each file holds what that layer
// shows, and the PNG is the Next's frame as it is.
TEST_F(Links, ANextIsScreenshottedAsANext) {
  std::vector<u8> hires(12289);
  for (std::size_t i = 0; i < 12288; i++) hires[i] = u8(i * 7 + i / 251);
  hires[12288] = 0x28;
  run({.name = "next-shots",
       .args = {"-noaudio", "-model=next", "-next-classic", "-scr=title.hires.scr"},
       .script =
           [&hires](Walker& w) {
             // Bank 5 as a Next program's screens leave it: the hi-res halves.
             const auto bank5 = [](const TurnView& v) {
               return std::vector<u8>(v.front->memory.ram[5].begin(), v.front->memory.ram[5].end());
             };
             w.step("the Next in Timex hi-res");
             w.until(
                 "the hi-res screen of the file, once the Next has started",
                 [&hires, &bank5](const TurnView& v) {
                   if (v.front->atBoot) return false;
                   const std::vector<u8> b = bank5(v);
                   return std::equal(hires.begin(), hires.begin() + 6144, b.begin()) &&
                          std::equal(hires.begin() + 6144, hires.begin() + 12288, b.begin() + 0x2000);
                 },
                 120s);
             w.check(shotRowsOn(w) == std::vector<std::string>{"PNG", "Hi-Res SCR", "GIF"},
                     "in hi-res the rows on are not PNG, Hi-Res SCR and GIF");
             std::vector<u8> file = shoot(w, "Hi-Res SCR");
             w.check(file.size() == 12289, fmt::format("the Hi-Res SCR file holds {} bytes", file.size()));
             w.check(std::equal(hires.begin(), hires.end() - 1, file.begin()) && (file.back() & 7) == 6,
                     "the Hi-Res SCR file is not the Next's hi-res screen");
             file = shoot(w, "PNG");
             const auto be32 = [&file](std::size_t at) {
               return u32(file[at]) << 24 | u32(file[at + 1]) << 16 | u32(file[at + 2]) << 8 | u32(file[at + 3]);
             };
             w.check(file.size() > 24 && be32(16) == 640 && be32(20) == 256,
                     fmt::format("the PNG is {}x{}, not the Next's 640x256 frame", file.size() > 24 ? be32(16) : 0,
                                 file.size() > 24 ? be32(20) : 0));

             w.step("LoRes on (register 0x15 = 0x80)");
             w.onWindow([](const TurnView& v) {
               v.front->io.WritePort(0x243B, 0x15);
               v.front->io.WritePort(0x253B, 0x80);
             });
             w.check(shotRowsOn(w) == std::vector<std::string>{"PNG", "LoRes", "GIF"},
                     "with LoRes on the rows on are not PNG, LoRes and GIF");
             file = shoot(w, "LoRes");
             const std::vector<u8> b = w.onWindow(bank5);
             w.check(file.size() == 512 + 12288, fmt::format("the LoRes file holds {} bytes", file.size()));
             w.check(std::equal(b.begin(), b.begin() + 6144, file.begin() + 512) &&
                         std::equal(b.begin() + 0x2000, b.begin() + 0x3800, file.begin() + 512 + 6144),
                     "the LoRes file does not hold bank 5's halves after its palette");

             w.step("Layer 2 shown (port 0x123B = 0x02)");
             w.onWindow([](const TurnView& v) { v.front->io.WritePort(0x123B, 0x02); });
             w.check(shotRowsOn(w) == std::vector<std::string>{"PNG", "Layer 2", "LoRes", "GIF"},
                     "with Layer 2 shown the rows on are not PNG, Layer 2, LoRes and GIF");
             file = shoot(w, "Layer 2");
             w.check(file.size() == 512 + 6 * 8192, fmt::format("the Layer 2 file holds {} bytes", file.size()));
             w.quit();
           },
       .prepare = [&hires](const std::string& folder) { writeBytes(fs::path(folder) / "title.hires.scr", hires); }});
}

// The text of the information window open now, line by line; empty when
// none is open.
std::vector<std::string> infoWindow(const TurnView& v) {
  if (!v.bar || !v.bar->activeModal) return {};
  std::vector<std::string> lines{v.bar->activeModal->Title()};
  for (const std::string& l : v.bar->activeModal->Lines()) lines.push_back(l);
  return lines;
}

// Tape > Tape Info opens the report Alt+I opens: the tape's file, mode,
// state, size and blocks.
TEST_F(Links, TapeInfoFromTheMenuIsTheReportOfAltI) {
  run({.name = "tape-info",
       .args = {"-noaudio", "-model=48k", "-tape=prog.tap"},
       .script =
           [](Walker& w) {
             // The tape moves while the machine runs: the two reports are
             // taken of the machine paused.
             w.step("F2 (pause)");
             w.key(SDLK_F2);
             w.until("the machine paused", [](const TurnView& v) { return v.front->paused; });
             w.step("Alt+I");
             w.key(SDLK_i, {SDLK_LALT});
             std::vector<std::string> byKey;
             w.until("the TAPE INFO window", [&byKey](const TurnView& v) {
               byKey = infoWindow(v);
               return !byKey.empty();
             });
             w.closeAll();
             w.step("Tape > Tape Info");
             w.pick({"Tape", "Tape Info"});
             std::vector<std::string> byMenu;
             w.until("the TAPE INFO window", [&byMenu](const TurnView& v) {
               byMenu = infoWindow(v);
               return !byMenu.empty();
             });
             w.closeAll();
             const auto has = [&byMenu](std::string_view head) {
               return std::ranges::any_of(byMenu,
                                          [head](const std::string& l) { return l.find(head) != std::string::npos; });
             };
             w.check(byMenu.front() == "TAPE INFO", "the menu's window is " + byMenu.front());
             for (const char* head : {"prog.tap", "Mode", "State", "Size", "Blocks", "Header 'prog'"})
               w.check(has(head), fmt::format("the menu's tape report has no {}", head));
             const auto joined = [](const std::vector<std::string>& lines) {
               std::string s;
               for (const std::string& l : lines) s += l + "\n";
               return s;
             };
             w.check(byMenu == byKey, "Tape > Tape Info shows\n" + joined(byMenu) + "and Alt+I\n" + joined(byKey));
             w.quit();
           },
       .prepare =
           [](const std::string& folder) {
             writeBytes(fs::path(folder) / "prog.tap", tap::EncodeProgram("prog", std::vector<u8>{0xF9, 0xC0}, 10));
           }});
}

// A NEX program: the header's first bytes and room for the rest.
std::vector<u8> nexProgram() {
  std::vector<u8> b(1024, 0);
  const std::string_view head = "NextV1.2";
  std::copy(head.begin(), head.end(), b.begin());
  b[1000] = 0x5A;
  return b;
}

// The bytes of the file at path on a card image; empty when it is not there.
std::vector<u8> onCard(const std::string& card, std::string_view path) {
  auto img = nextcard::OpenImage(card);
  if (!img) return {};
  auto vol = nextcard::Open(**img);
  if (!vol) return {};
  const nextcard::Node* n = vol->Root.Find(path);
  if (!n) return {};
  auto b = vol->ReadFile(*n);
  return b ? *b : std::vector<u8>{};
}

// A NEX opened from Snapshot > Load Snapshot... on a busy Next that boots
// from its boot files asks to reset it; Reset and Run resets the Next and
// runs the program from a card in slot 2.
TEST_F(Links, ANEXFromTheSnapshotMenuRunsAfterTheReset) {
  run({.name = "nex-menu",
       .args = {"-noaudio", "-model=next"},
       .script =
           [](Walker& w) {
             w.step("the Next boots its boot ROM (which waits, away from the Browser)");
             w.until(
                 "the Next's boot chain, its boot ROM run",
                 [](const TurnView& v) { return chainOf(*v.front) != nullptr && v.front->memory.Read(0x8000) > 0; },
                 120s);
             const std::string path = (fs::current_path() / "prog.nex").string();
             w.step("Snapshot > Load Snapshot...");
             w.pick({"Snapshot", "Load Snapshot..."});
             w.until("the file dialog", [](const TurnView& v) { return v.bar->diskDialog != nullptr; });
             w.step("the path of prog.nex typed, then Enter");
             w.type(path);
             w.key(SDLK_RETURN);
             w.until("the question \"Run on the Next\"",
                     [](const TurnView& v) { return v.dropAsk && v.dropAsk->active && v.dropAsk->reset; });
             w.step("Reset and Run");
             const auto [run, before] = w.onWindow([](const TurnView& v) {
               return std::pair{v.dropAsk->runBtn, v.said};
             });
             w.click(run.X + run.W / 2, run.Y + run.H / 2);
             const std::string want = "Resetting the Next to run prog.nex (on a scratch card in slot 2)";
             std::string said;
             w.until("the notice of the answer", [&said, before](const TurnView& v) {
               said = v.said;
               return !v.dropAsk->active && said != before;
             });
             w.check(said == want, "the notice is \"" + said + "\"");
             const auto [running, card] = w.onWindow([](const TurnView& v) {
               return std::pair{nexRunOf(*v.front) != nullptr, SecondCardPath(*v.front)};
             });
             w.check(running, "no NEX run is under way on the Next");
             w.check(!card.empty() && onCard(card, "prog.nex") == nexProgram(),
                     "the card in slot 2 does not hold prog.nex");
             w.quit();
           },
       .prepare =
           [](const std::string& folder) {
             test::writeBootFiles(folder + "/next");
             writeBytes(fs::path(folder) / "prog.nex", nexProgram());
           }});
}

}  // namespace
}  // namespace tarvo::walk
