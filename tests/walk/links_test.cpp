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
#include "app/machine/machine_test_util.hpp"
#include "app/next/boot/boot_testing.hpp"
#include "app/next/boot/chain.hpp"
#include "app/next/boot/nex_run.hpp"
#include "app/program/frame_loop.hpp"
#include "app/program/wiring.hpp"
#include "app/snapshot/dispatch.hpp"
#include "base/types.hpp"
#include "kovui/text_modal.hpp"
#include "pkg/nextcard/nextcard.hpp"
#include "pkg/nextcard/nextcard_testing.hpp"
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
             w.check(!card.empty() && nextcard::test::CardFile(card, "prog.nex") == nexProgram(),
                     "the card in slot 2 does not hold prog.nex");
             w.quit();
           },
       .prepare =
           [](const std::string& folder) {
             test::writeBootFiles(folder + "/next");
             writeBytes(fs::path(folder) / "prog.nex", nexProgram());
           }});
}

// ---- every link, whichever way a machine comes in ----

// The eleven models, as the Machine menu lists them: the title above the row
// and the row's label.
struct ModelRow {
  std::string_view id, title, label;
};
constexpr ModelRow kModels[] = {
    {"48k", "Sinclair", "ZX Spectrum 48k"},           {"128k", "Sinclair", "ZX Spectrum 128k"},
    {"plus2", "Amstrad", "ZX Spectrum +2"},           {"plus2a", "Amstrad", "ZX Spectrum +2A"},
    {"plus3", "Amstrad", "ZX Spectrum +3"},           {"next", "TBBlue", "ZX Spectrum Next"},
    {"spanish48k", "In Spanish", "ZX Spectrum 48k"},  {"spanish128k", "In Spanish", "ZX Spectrum 128k"},
    {"spanishplus2", "In Spanish", "ZX Spectrum +2"}, {"spanishplus3", "In Spanish", "ZX Spectrum +3"},
    {"ts2068", "Timex", "Timex Sinclair 2068"},
};

int machineCount(const TurnView& v) { return v.deck ? int(v.deck->machines.size()) : 1; }
std::string frontModel(const TurnView& v) {
  if (!v.deck || v.deck->machines.empty()) return "";
  return v.deck->machines[std::size_t(v.deck->front)]->model;
}

// Once the front machine has been wired for (a turn after it came to the
// front), every link of the run is set.
void everyLinkSet(Walker& w, const std::string& how) {
  w.step("the links after " + how);
  w.until("the front machine wired", [](const TurnView& v) { return v.input && v.wired == v.front; });
  const std::vector<std::string> gaps = w.onWindow([](const TurnView& v) { return unsetLinks(v); });
  std::string list;
  for (const std::string& g : gaps) list += "\n  " + g;
  w.check(gaps.empty(), "after " + how + " these links are unset:" + list);
}

// Picks the row of model under its title in the Machine menu.
void pickModel(Walker& w, const ModelRow& model) {
  const std::vector<Row> rows = w.openMenu("Machine");
  const auto under =
      std::ranges::find_if(rows, [&model](const Row& r) { return r.label.find(model.title) != std::string::npos; });
  w.check(under != rows.end(), fmt::format("the Machine menu has no {} title", model.title));
  const auto row = std::find_if(under, rows.end(), [&model](const Row& r) { return r.label == model.label; });
  w.check(row != rows.end() && row->enabled, fmt::format("no {} row under {}", model.label, model.title));
  w.click(row->rect.X + row->rect.W / 2, row->rect.Y + row->rect.H / 2);
}

// Brings machine n (from 1) to the front through the dock.
void frontFromDock(Walker& w, int n) {
  w.step(fmt::format("Alt+M, a click on machine {}", n));
  w.key(SDLK_m, {SDLK_LALT});
  w.until("the dock", [](const TurnView& v) { return v.deck->state == 2 && !v.deck->flying; });
  const auto [x, y] = w.onWindow([n](const TurnView& v) {
    const dockGeometry g = v.deck->layout(v.window->Width(), v.window->Height(), v.bar->renderer->LineHeight(1));
    const gfx::RectF& r = g.tiles.at(std::size_t(n - 1));
    return std::pair{int(r.x + r.w / 2), int(r.y + r.h / 2)};
  });
  w.click(x, y);
  w.until(fmt::format("machine {} in front", n),
          [n](const TurnView& v) { return v.deck->front == n - 1 && !v.deck->flying; });
  w.closeAll();
}

// Whether the rows of a submenu name the file.
bool listed(Walker& w, std::string_view menu, std::string_view row, std::string_view name) {
  const std::vector<Row> rows = w.openSubmenu(menu, row);
  w.closeAll();
  return std::ranges::any_of(rows, [name](const Row& r) { return r.label.find(name) != std::string::npos; });
}

// File > Open... of prog.tap in the working folder, its path typed and
// Return: the tape goes into the machine in front.
void openTape(Walker& w) {
  w.step("File > Open... of a tape");
  w.pick({"File", "Open..."});
  w.until("the file dialog", [](const TurnView& v) { return v.bar->diskDialog != nullptr; });
  w.type((fs::current_path() / "prog.tap").string());
  w.key(SDLK_RETURN);
  w.until("the tape in the machine in front",
          [](const TurnView& v) { return v.said.starts_with("The tape prog.tap "); });
}

// Every model started with -multi: each machine carries the window's hooks
// and its devices, and each one brought to the front gets the front's keys,
// files and menus. A tape opened once the first machine has gone goes into
// the recent tapes of the machine in front.
TEST_F(Links, EveryModelStartedTogetherIsWired) {
  std::string multi;
  for (const ModelRow& m : kModels) multi += (multi.empty() ? "" : ",") + std::string(m.id);
  run({.name = "links-multi",
       .args = {"-noaudio", "-next-classic", "-multi=" + multi, "-script=wait.txt"},
       .script =
           [](Walker& w) {
             w.until("every machine started",
                     [](const TurnView& v) { return machineCount(v) == int(std::size(kModels)); });
             everyLinkSet(w, "the start of every model with -multi");
             for (int n = 2; n <= int(std::size(kModels)); n++) {
               if (n <= 9) {
                 w.step(fmt::format("Alt+{}", n));
                 w.key(SDLK_0 + n, {SDLK_LALT});
                 w.until(fmt::format("machine {} in front", n),
                         [n](const TurnView& v) { return v.deck->front == n - 1; });
               } else {
                 frontFromDock(w, n);
               }
               everyLinkSet(w, fmt::format("machine {} ({}) came to the front", n, kModels[n - 1].id));
             }

             // The machine start-up made first (the Next, the primary place
             // of -multi) holds the action script.
             const int primary = w.onWindow([](const TurnView& v) {
               for (std::size_t i = 0; i < v.deck->machines.size(); i++)
                 if (v.loop->scripts->Find(*v.deck->machines[i]->zx)) return int(i) + 1;
               return 0;
             });
             w.check(primary >= 1 && primary <= 9, fmt::format("the script is on machine {}", primary));
             w.step(fmt::format("Alt+{}, Machine > Stop (the first machine made goes)", primary));
             w.key(SDLK_0 + primary, {SDLK_LALT});
             w.until("the first machine made in front",
                     [primary](const TurnView& v) { return v.deck->front == primary - 1; });
             const Tarvo* first = w.onWindow([](const TurnView& v) -> const Tarvo* { return v.front; });
             w.pick({"Machine", "Stop"});
             w.until("the first machine gone", [](const TurnView& v) {
               return machineCount(v) == int(std::size(kModels)) - 1 && !v.deck->stomp;
             });
             w.closeAll();
             // The table is asked by the address alone: a machine made later
             // in the same memory must not find the script.
             w.check(w.onWindow([first](const TurnView& v) { return v.loop->scripts->Find(*first) == nullptr; }),
                     "the script of the machine that went stays in the table");
             everyLinkSet(w, "the first machine went");
             // The settings cannot be written now (a folder stands in their
             // file's place): noting the tape among the recent tapes tells
             // the machine in front so.
             const fs::path settings = fs::current_path() / "settings.json";
             fs::rename(settings, fs::current_path() / "settings.kept");
             fs::create_directories(settings / "in the way");
             openTape(w);
             w.check(listed(w, "Tape", "Recent Tapes", "prog.tap"), "Tape > Recent Tapes does not list prog.tap");
             fs::remove_all(settings);
             fs::rename(fs::current_path() / "settings.kept", settings);
             w.quit();
           },
       .prepare =
           [](const std::string& folder) {
             writeBytes(fs::path(folder) / "prog.tap", tap::EncodeProgram("prog", std::vector<u8>{0xF9, 0xC0}, 10));
             std::ofstream(fs::path(folder) / "wait.txt") << "600s quit\n";
           }});
}

// One machine, then every other way a machine comes to the front or changes:
// an action script at the start, the dock's New tile, a live switch to every
// model from the Machine menu, a snapshot that makes a new machine, a
// dropped snapshot, the File menu, and machines revived after every one has
// stopped (from the Machine menu and by the quick load). After each, every
// link of the run is set; the snapshots opened join the recent snapshots.
TEST_F(Links, EveryWayInIsWired) {
  run({.name = "links-ways",
       .args = {"-noaudio", "-next-classic", "-model=48k", "-script=wait.txt"},
       .script =
           [](Walker& w) {
             everyLinkSet(w, "the start with an action script");
             w.step("F9 (a quick save to come back to)");
             w.key(SDLK_F9);
             w.until("the quick save", [](const TurnView& v) { return v.said.starts_with("Quick saved to "); });

             w.step("Alt+M, the dock's New tile");
             w.key(SDLK_m, {SDLK_LALT});
             w.until("the dock", [](const TurnView& v) { return v.deck->state == 2 && !v.deck->flying; });
             const auto [nx, ny] = w.onWindow([](const TurnView& v) {
               const dockGeometry g =
                   v.deck->layout(v.window->Width(), v.window->Height(), v.bar->renderer->LineHeight(1));
               const gfx::RectF& r = g.tiles.back();
               return std::pair{int(r.x + r.w / 2), int(r.y + r.h / 2)};
             });
             w.click(nx, ny);
             w.until("a second machine", [](const TurnView& v) { return machineCount(v) == 2; });
             w.closeAll();
             everyLinkSet(w, "the dock's New tile");

             for (const ModelRow& m : kModels) {
               w.step(fmt::format("Machine > {} > {} (a live switch)", m.title, m.label));
               pickModel(w, m);
               w.until(fmt::format("the machine in front a {}", m.id),
                       [&m](const TurnView& v) { return frontModel(v) == m.id && !v.front->stopped; });
               w.closeAll();
               everyLinkSet(w, fmt::format("a live switch to the {}", m.id));
             }

             w.step("Snapshot > Load Snapshot... of a 128K snapshot (a new machine)");
             const int before = w.onWindow(machineCount);
             w.pick({"Snapshot", "Load Snapshot..."});
             w.until("the file dialog", [](const TurnView& v) { return v.bar->diskDialog != nullptr; });
             w.type((fs::current_path() / "big.z80").string());
             w.key(SDLK_RETURN);
             w.until("a new 128K in front",
                     [before](const TurnView& v) { return machineCount(v) == before + 1 && frontModel(v) == "128k"; });
             w.closeAll();
             everyLinkSet(w, "a snapshot that made a new machine");

             w.step("a 48K snapshot dropped on the window");
             const auto [cx, cy] = w.size();
             w.drop((fs::current_path() / "dropped.z80").string(), cx / 2, cy / 2);
             w.until("the dropped snapshot restored", [](const TurnView& v) {
               return v.said.find("dropped.z80 has been restored") != std::string::npos;
             });
             everyLinkSet(w, "a dropped snapshot");
             w.check(listed(w, "Snapshot", "Recent Snapshots", "dropped.z80"),
                     "Snapshot > Recent Snapshots does not list the dropped snapshot");

             openTape(w);
             everyLinkSet(w, "File > Open...");

             const auto stopAll = [&w] {
               for (int n = w.onWindow(machineCount); n > 0; --n) {
                 w.step(fmt::format("Machine > Stop ({} running)", n));
                 w.pick({"Machine", "Stop"});
                 w.until("the machine to stop", [n](const TurnView& v) {
                   return (n == 1 ? v.front->stopped && v.deck->machines.empty() : machineCount(v) == n - 1) &&
                          !v.deck->stomp;
                 });
                 w.closeAll();
               }
             };
             stopAll();
             w.step("Machine > Sinclair > ZX Spectrum 128k (the idle machine revived)");
             pickModel(w, kModels[1]);
             w.until("a 128K running", [](const TurnView& v) { return frontModel(v) == "128k" && !v.front->stopped; });
             w.closeAll();
             everyLinkSet(w, "a revive from the Machine menu");
             stopAll();
             w.step("F10 (the quick save revives the idle machine)");
             w.key(SDLK_F10);
             w.until("a machine running", [](const TurnView& v) { return !v.front->stopped; });
             everyLinkSet(w, "a revive by the quick load");
             w.quit();
           },
       .prepare =
           [](const std::string& folder) {
             const fs::path f(folder);
             writeBytes(f / "prog.tap", tap::EncodeProgram("prog", std::vector<u8>{0xF9, 0xC0}, 10));
             std::ofstream(f / "wait.txt") << "600s quit\n";
             RomFolder roms;
             auto big = ModelMachine(roms, "128k");
             EXPECT_TRUE(SaveSnapshotFormat(*big, (f / "big.z80").string(), "z80"));
             auto small = ModelMachine(roms, "48k");
             EXPECT_TRUE(SaveSnapshotFormat(*small, (f / "dropped.z80").string(), "z80"));
           }});
}

}  // namespace
}  // namespace tarvo::walk
