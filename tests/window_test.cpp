// The program with its window, on a virtual X display: start-up lines, the
// Escape modes, shutdown and what the window shows.
#include <array>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>
#include <utility>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <signal.h>

#include "app/capture/gif_testing.hpp"
#include "app/disk/disk_testing.hpp"
#include "app/machine/model_table.hpp"
#include "app/next/boot/boot_testing.hpp"
#include "app/remote/dzrp_client_testing.hpp"
#include "app/tape/turbo_tape_testing.hpp"
#include "base/types.hpp"
#include "base/version.hpp"
#include "kovui/theme.hpp"
#include "pkg/dzrp/registers.hpp"
#include "pkg/fetch/fetch_testing.hpp"
#include "pkg/tap/tap.hpp"
#include "pkg/tcp/tcp.hpp"
#include "tests/exported_program.hpp"
#include "tests/late_wm.hpp"
#include "tests/openbox.hpp"
#include "tests/picture.hpp"
#include "tests/window_picture.hpp"
#include "tests/xserver.hpp"

namespace tarvo::e2e {
namespace {

namespace fs = std::filesystem;

bool haveROMs() { return fs::exists(fs::path(TARVO_SHARED_DIR) / "roms" / "48.rom"); }

// SDL unloads the window system's libraries before the process ends, so
// what they leave allocated cannot be told from the program's own leaks;
// the leak check of sanitizer builds is off for these runs (the packages'
// own tests keep it).
std::string noLeakCheck() { return "ASAN_OPTIONS=detect_leaks=0"; }

// One run of the program, its output going to files in the test's folder.
struct TarvoRun {
  pid_t pid = -1;
  std::string outPath, errPath;
  [[nodiscard]] std::string out() const { return slurp(outPath); }
  [[nodiscard]] std::string err() const { return slurp(errPath); }
  [[nodiscard]] bool started() const {
    return pollUntil([&] { return out().find("Tarvo Started") != std::string::npos; }, kWaitLimit);
  }
};

class Window : public testing::Test {
 protected:
  static void SetUpTestSuite() { x = std::make_unique<XServer>(); }
  static void TearDownTestSuite() { x.reset(); }
  void SetUp() override {
    if (!x->ready()) GTEST_SKIP() << "xvfb-run could not start a virtual display";
    dir = x->dir() / testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(dir);
  }
  // A program that a failed check left running is stopped here, so that it
  // does not slow the tests after it.
  void TearDown() override {
    for (const pid_t pid : spawned)
      if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
  }

  // Starts the program shown on the virtual display, with its settings file
  // in the test's folder. A folder without one gets settings whose menu bar
  // is not fixed, so that the window shows the machine's picture alone.
  TarvoRun start(std::vector<std::string> args, const std::string& tag = "run", const std::string& exe = TARVO_EXE) {
    const fs::path settings = dir / "settings.json";
    if (!fs::exists(settings))
      std::ofstream(settings) << "{\n  \"version\": 1,\n  \"theme\": \"Spectrum\",\n  \"font\": \"Spleen\",\n"
                                 "  \"fontZoom\": 3,\n  \"displayScale\": 3,\n  \"fixedMenuBar\": false\n}\n";
    args.insert(args.begin(), "-settings=" + settings.string());
    auto env = x->env();
    env.push_back(noLeakCheck());
    for (const auto& [name, value] : envOverride) {
      std::erase_if(env, [&](const std::string& e) { return e.starts_with(name + "="); });
      if (!value.empty()) env.push_back(name + "=" + value);
    }
    TarvoRun r{-1, (dir / (tag + ".out")).string(), (dir / (tag + ".err")).string()};
    r.pid = spawnWith(exe, args, env, r.outPath, r.errPath);
    spawned.push_back(r.pid);
    return r;
  }
  // The program's window, once it is mapped and has the keyboard focus;
  // when it does not come, the failure says why and what the program printed.
  std::string windowOf(const TarvoRun& r) {
    std::string id = x->windowOf(r.pid);
    if (id.empty()) ADD_FAILURE() << x->windowFault() << "\nthe program's output:\n" << r.out() << r.err();
    return id;
  }
  std::string title(const std::string& id) {
    std::string t = x->run("xdotool getwindowname " + id);
    while (!t.empty() && t.back() == '\n') t.pop_back();
    return t;
  }
  // Strikes a key once the window has the focus; the caller waits for its effect.
  void press(const std::string& id, const std::string& key) { EXPECT_TRUE(x->key(id, key)) << key; }
  std::optional<picture> shot(const std::string& id) { return x->shot(id); }
  std::string writeFile(const std::string& name, std::size_t size, u8 fill = 0) {
    const fs::path p = dir / name;
    std::ofstream(p, std::ios::binary) << std::string(size, char(fill));
    return p.string();
  }

  static std::unique_ptr<XServer> x;
  fs::path dir;
  std::vector<pid_t> spawned;  // by start
  // Environment variables the program gets instead of the test's (an empty value removes one).
  std::vector<std::pair<std::string, std::string>> envOverride;
};
std::unique_ptr<XServer> Window::x;

// A remote debugger attaches to the 48K held at its start, sets a breakpoint
// in the ROM's start-up code and runs the machine into it.
TEST_F(Window, ARemoteDebuggerRunsTheMachineToABreakpoint) {
  if (!haveROMs()) GTEST_SKIP() << "no ROM images in ../shared/roms";
  TarvoRun r = start({"-noaudio", "-model=48k", "-dzrp=on", "-dzrp-port=0"});
  const std::string head = "Machine 1 (48k): DZRP on 127.0.0.1:";
  std::string out;
  ASSERT_TRUE(pollUntil([&] { return (out = r.out()).find(head) != std::string::npos; }, kWaitLimit)) << out << r.err();
  const std::size_t at = out.find(head) + head.size();
  const int port = std::atoi(out.c_str() + at);
  ASSERT_GT(port, 0) << out;
  {
    tarvo::test::DzrpClient c(port, 30);
    ASSERT_TRUE(c.connected());
    auto init = c.ask(1, dzrp::CMD_INIT, std::vector<u8>{2, 0, 0});
    ASSERT_TRUE(init);
    ASSERT_GE(init->size(), 5u);
    EXPECT_EQ((std::vector<u8>(init->begin(), init->begin() + 5)), (std::vector<u8>{0, 2, 2, 0, 2}));
    // 0x11CB: the ROM's START/NEW, which the reset's first jump reaches.
    EXPECT_EQ(c.ask(2, dzrp::CMD_ADD_BREAKPOINT, std::vector<u8>{0xCB, 0x11, 0, 0}), (std::vector<u8>{1, 0}));
    EXPECT_EQ(c.ask(3, dzrp::CMD_CONTINUE, std::vector<u8>{0, 0, 0, 0, 0, 0}), std::vector<u8>{});
    auto n = c.read();
    ASSERT_TRUE(n) << "no NTF_PAUSE";
    EXPECT_EQ(n->body, (std::vector<u8>{0, dzrp::NTF_PAUSE, 2, 0xCB, 0x11, 1, 0}));
  }
  kill(r.pid, SIGTERM);
  EXPECT_EQ(waitExit(r.pid, 60s), 0) << r.err();
}

// -dzrp given alone, before another option, turns the listeners on.
TEST_F(Window, DzrpGivenAloneServesTheMachines) {
  if (!haveROMs()) GTEST_SKIP() << "no ROM images in ../shared/roms";
  TarvoRun r = start({"-noaudio", "-model=48k", "-dzrp", "-dzrp-port", "0"});
  const std::string head = "Machine 1 (48k): DZRP on 127.0.0.1:";
  std::string out;
  ASSERT_TRUE(waitFor("the listener's line", [&] { return (out = r.out()).find(head) != std::string::npos; }))
      << out << r.err();
  const int port = std::atoi(out.c_str() + out.find(head) + head.size());
  ASSERT_GT(port, 0) << out;
  {
    tarvo::test::DzrpClient c(port, 30);
    ASSERT_TRUE(c.connected());
    auto init = c.ask(1, dzrp::CMD_INIT, std::vector<u8>{2, 0, 0});
    ASSERT_TRUE(init);
    ASSERT_GE(init->size(), 5u);
    EXPECT_EQ((std::vector<u8>(init->begin(), init->begin() + 5)), (std::vector<u8>{0, 2, 2, 0, 2}));
  }
  kill(r.pid, SIGTERM);
  EXPECT_EQ(waitExit(r.pid, 60s), 0) << r.err();
}

// A port nobody listens on whose next port is free as well.
int freePortPair() {
  for (int tries = 0; tries < 20; tries++) {
    auto probe = tcp::Listener::Listen("127.0.0.1:0");
    if (!probe) continue;
    const std::string a = probe->Addr();
    const int port = std::atoi(a.c_str() + a.rfind(':') + 1);
    if (port >= 65535) continue;
    *probe = {};
    if (tcp::Listener::Listen("127.0.0.1:" + std::to_string(port + 1))) return port;
  }
  return 0;
}

// -listen gives each machine of the run a byte link, on consecutive ports
// from the one given; a port that is taken ends the run.
TEST_F(Window, EachMachineListensOnItsLinkPort) {
  if (!haveROMs()) GTEST_SKIP() << "no ROM images in ../shared/roms";
  const int base = freePortPair();
  ASSERT_GT(base, 0);
  const std::string first = "Machine 1 (48k): link on 127.0.0.1:" + std::to_string(base) + "\n";
  const std::string second = "Machine 2 (48k): link on 127.0.0.1:" + std::to_string(base + 1) + "\n";
  {
    TarvoRun r = start({"-noaudio", "-multi=2:48k", "-listen=" + std::to_string(base)}, "two");
    std::string out;
    ASSERT_TRUE(pollUntil([&] { return (out = r.out()).find(second) != std::string::npos; }, kWaitLimit))
        << out << r.err();
    EXPECT_NE(out.find(first), std::string::npos) << out;
    auto peer = tcp::Conn::Dial("127.0.0.1:" + std::to_string(base + 1));
    ASSERT_TRUE(peer) << peer.error().Message();
    // Accepted and kept open: a read waits (the machine writes nothing)
    // instead of finding the stream's end.
    ASSERT_TRUE(peer->SetReadTimeout(500ms));
    std::array<u8, 1> b{};
    EXPECT_FALSE(peer->Read(b));
    kill(r.pid, SIGTERM);
    EXPECT_EQ(waitExit(r.pid, 60s), 0) << r.err();
  }
  {
    // The first machine's port is taken: nothing listens afterwards.
    auto holder = tcp::Listener::Listen("127.0.0.1:" + std::to_string(base));
    ASSERT_TRUE(holder);
    TarvoRun r = start({"-noaudio", "-multi=2:48k", "-listen=" + std::to_string(base)}, "taken");
    EXPECT_EQ(waitExit(r.pid, 60s), 1);
    EXPECT_TRUE(r.err().starts_with("Error: machine 1: link: ")) << r.err();
    EXPECT_EQ(r.out().find("link on"), std::string::npos) << r.out();
    EXPECT_TRUE(tcp::Listener::Listen("127.0.0.1:" + std::to_string(base + 1)));
  }
  {
    TarvoRun r = start({"-noaudio", "-listen=" + std::to_string(base)}, "one");
    std::string out;
    ASSERT_TRUE(pollUntil([&] { return (out = r.out()).find("Tarvo Started") != std::string::npos; }, kWaitLimit))
        << out << r.err();
    EXPECT_NE(out.find(first), std::string::npos) << out;
    EXPECT_EQ(out.find("Machine 2"), std::string::npos) << out;
    kill(r.pid, SIGTERM);
    EXPECT_EQ(waitExit(r.pid, 60s), 0) << r.err();
  }
}

// The launch configuration for the command line's machines: printed, or
// written into a project folder (which wins when both are given).
TEST_F(Window, TheLaunchConfigurationIsPrintedOrWritten) {
  if (!haveROMs()) GTEST_SKIP() << "no ROM images in ../shared/roms";
  TarvoRun printed = start({"-noaudio", "-model=128k", "-dzrp-config", "-dzrp-port=15000"}, "printed");
  ASSERT_EQ(waitExit(printed.pid, 60s), 0) << printed.err();
  // Standard output is the configuration alone (redirected into launch.json
  // it is the file); the start-up lines went to standard error.
  const std::string out = printed.out();
  ASSERT_TRUE(out.starts_with("{\n")) << out;
  EXPECT_NE(printed.err().find("Audio output:"), std::string::npos) << printed.err();
  const auto j = nlohmann::json::parse(out, nullptr, false, true);
  ASSERT_FALSE(j.is_discarded()) << out;
  ASSERT_EQ(j["configurations"].size(), 1u);
  EXPECT_EQ(j["configurations"][0]["name"], "Tarvo machine 1 (128k)");
  EXPECT_EQ(j["configurations"][0]["cspect"]["port"], 15000);

  const fs::path project = dir / "project";
  fs::create_directories(project);
  TarvoRun written = start({"-noaudio", "-dzrp-config", "-dzrp-config-dir=" + project.string()}, "written");
  ASSERT_EQ(waitExit(written.pid, 60s), 0) << written.err();
  const std::string path = (project / ".vscode" / "launch.json").string();
  EXPECT_NE(written.out().find("DeZog configuration written to " + path + "\n"), std::string::npos) << written.out();
  EXPECT_EQ(written.out().find("\"configurations\""), std::string::npos) << "-dzrp-config-dir wins";
  EXPECT_TRUE(fs::exists(path));

  fs::create_directories(project / "blocked");
  std::ofstream(project / "blocked" / ".vscode") << "a file where the folder goes";
  TarvoRun failed = start({"-noaudio", "-dzrp-config-dir=" + (project / "blocked").string()}, "failed");
  EXPECT_EQ(waitExit(failed.pid, 60s), 1);
  EXPECT_TRUE(failed.err().starts_with("Error: ")) << failed.err();
}

// With -dzrp-config standard output holds the launch configuration and
// nothing else, whatever the model (the ROM loads of some print lines of
// their own) and with several machines: every start-up line goes to
// standard error.
TEST_F(Window, TheLaunchConfigurationIsAllThatIsPrinted) {
  if (!haveROMs()) GTEST_SKIP() << "no ROM images in ../shared/roms";
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> names;  // of the configurations, in order
    TarvoRun run;
  };
  std::vector<Case> cases;
  for (std::string_view model : modelKeys())
    cases.push_back({{"-model=" + std::string(model)}, {fmt::format("Tarvo machine 1 ({})", model)}, {}});
  cases.push_back({{"-multi=48k,plus3"}, {"Tarvo machine 1 (48k)", "Tarvo machine 2 (plus3)"}, {}});
  envOverride = {{"NEXT_FILES", (dir / "no-next-files").string()}};
  for (std::size_t i = 0; i < cases.size(); i++) {
    std::vector<std::string> args = {"-noaudio", "-dzrp-config"};
    args.insert(args.end(), cases[i].args.begin(), cases[i].args.end());
    cases[i].run = start(args, "config" + std::to_string(i));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    ASSERT_EQ(waitExit(c.run.pid, 120s), 0) << c.run.err();
    const std::string out = c.run.out(), err = c.run.err();
    // The configuration carries comments, as the editor's launch files may.
    const auto j = nlohmann::json::parse(out, nullptr, false, true);
    ASSERT_FALSE(j.is_discarded()) << "standard output is not the configuration alone:\n" << out;
    ASSERT_EQ(j["configurations"].size(), c.names.size()) << out;
    for (std::size_t i = 0; i < c.names.size(); i++) EXPECT_EQ(j["configurations"][i]["name"], c.names[i]) << out;
    EXPECT_NE(err.find("Tarvo Started - "), std::string::npos) << err;
  }
}

TEST_F(Window, WithoutADisplayTheRunEndsWithSDLsReason) {
  // A private runtime folder keeps the Wayland client quiet when it finds no server.
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
  // No display at all: SDL falls back to an invisible driver. A display
  // named, that no server answers: the driver asked for says why it failed.
  struct Case {
    std::vector<std::string> env;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {{}, "SDL found only its offscreen driver, which shows nothing"},
      {{"DISPLAY=unix:65000", "SDL_VIDEODRIVER=x11"}, "x11 not available"},
  };
  for (std::size_t i = 0; i < cases.size(); i++) {
    SCOPED_TRACE(cases[i].reason);
    auto env = environmentWithout(
        {"DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "ASAN_OPTIONS", "XDG_RUNTIME_DIR"},
        {"SDL_AUDIODRIVER=dummy", noLeakCheck(), "XDG_RUNTIME_DIR=" + dir.string()});
    env.insert(env.end(), cases[i].env.begin(), cases[i].env.end());
    const std::string tag = "run" + std::to_string(i);
    TarvoRun r{-1, (dir / (tag + ".out")).string(), (dir / (tag + ".err")).string()};
    r.pid = spawnWith(TARVO_EXE, {"-noaudio", "-settings=" + (dir / "s.json").string()}, env, r.outPath, r.errPath);
    ASSERT_GT(r.pid, 0);
    EXPECT_EQ(waitExit(r.pid, 60s), 1);
    EXPECT_EQ(r.err(),
              "Error: cannot open a window; no display is available (is DISPLAY or WAYLAND_DISPLAY set, and is a "
              "display server running?): " +
                  cases[i].reason + "\n");
  }
}

TEST_F(Window, LeftOverSnapshotsMoveIntoTheSnapshotsFolderFirst) {
  // The move comes right after the options, so it is done even when no
  // window can open.
  for (const char* name : {"quicksave.tvs", "snapshot_20240315_142501.z80", "QuickSave.sna"}) (void)writeFile(name, 3);
  auto env = environmentWithout(
      {"DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "ASAN_OPTIONS", "XDG_RUNTIME_DIR"},
      {"SDL_AUDIODRIVER=dummy", noLeakCheck(), "XDG_RUNTIME_DIR=" + dir.string()});
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
  TarvoRun r{-1, (dir / "run.out").string(), (dir / "run.err").string()};
  r.pid = spawnWith(TARVO_EXE, {"-noaudio", "-settings=s.json"}, env, r.outPath, r.errPath, dir.string());
  ASSERT_GT(r.pid, 0);
  EXPECT_EQ(waitExit(r.pid, 60s), 1);
  EXPECT_EQ(r.out().rfind("Snapshots: 2 moved into snapshots/ (quicksave.tvs, snapshot_20240315_142501.z80)\n", 0), 0u)
      << r.out();
  EXPECT_TRUE(fs::exists(dir / "snapshots" / "quicksave.tvs"));
  EXPECT_TRUE(fs::exists(dir / "snapshots" / "snapshot_20240315_142501.z80"));
  EXPECT_TRUE(fs::exists(dir / "QuickSave.sna"));
}

TEST_F(Window, EscapeInOnModeQuitsWithTheStopLine) {
  if (!haveROMs()) GTEST_SKIP() << "no ROM images in ../shared/roms";
  TarvoRun r = start({"-noaudio", "-escape=on"});
  ASSERT_TRUE(r.started()) << r.out() << r.err();
  const std::string id = windowOf(r);
  ASSERT_FALSE(id.empty());
  // The machine's picture shows once the frame loop runs, which takes the keys.
  ASSERT_TRUE(x->waitShows(id, "the 48K's start screen", copyright48));
  press(id, "Escape");
  EXPECT_EQ(waitExit(r.pid, 60s), 0);
  const std::string out = r.out();
  EXPECT_NE(out.find("Audio: Disabled\n"), std::string::npos);
  EXPECT_NE(out.find("Loaded 48K ROM\n"), std::string::npos);
  EXPECT_NE(out.find("Tarvo Started - 48k mode\n"), std::string::npos);
  EXPECT_TRUE(out.ends_with("Tarvo Stopped\n")) << out;
}

TEST_F(Window, EscapeInQueryModeAsksBeforeQuitting) {
  if (!haveROMs()) GTEST_SKIP() << "no ROM images in ../shared/roms";
  TarvoRun r = start({"-noaudio", "-escape=query"});
  ASSERT_TRUE(r.started()) << r.out() << r.err();
  const std::string id = windowOf(r);
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(x->waitShows(id, "the 48K's start screen", copyright48));
  const auto asks = [&] { return title(id) == "Tarvo -- press Esc again to quit"; };
  press(id, "Escape");
  ASSERT_TRUE(waitFor("the title that asks for a second Escape", asks)) << title(id);
  // The question ends with its time: the title is the window's own again,
  // and the next Escape asks afresh.
  ASSERT_TRUE(waitFor("the window's own title once the time for the second Escape has passed", [&] {
    return title(id) == "Tarvo";
  })) << title(id);
  press(id, "Escape");
  ASSERT_TRUE(waitFor("the title that asks again", asks)) << title(id);
  int status = 0;
  EXPECT_EQ(waitpid(r.pid, &status, WNOHANG), 0) << "a first Escape must not quit";
  press(id, "Escape");
  EXPECT_EQ(waitExit(r.pid, 60s), 0);
  EXPECT_TRUE(r.out().ends_with("Tarvo Stopped\n"));
}

// Start-up lines of the ROMs and media; each run is closed by the window
// system's quit request (SIGTERM) unless it ends by itself.
TEST_F(Window, RomsAndMediaAtStartPrintTheirLines) {
  if (!haveROMs()) GTEST_SKIP() << "no ROM images in ../shared/roms";
  const std::string f16 = writeFile("f16", 16), f17 = writeFile("f17", 17);
  const std::string a = writeFile("a.rom", 16384, 0xAA), b = writeFile("b.rom", 16384, 0xBB);
  const std::string big = writeFile("big.bin", 20000, 0x11);
  const std::string script = writeFile("s.txt", 4, 'x');
  const std::string huge = writeFile("huge.rom", 65537);
  const std::string card = writeFile("card.img", 65536, 0xE5), divROM = writeFile("div.rom", 8192, 0xC9);
  // A program tape: its header and a 5-byte data block.
  const std::string tape = (dir / "x.tap").string();
  {
    const u8 image[] = {0x13, 0x00, 0x00, 0x00, 'h',  'e',  'l',  'l',  'o',  ' ', ' ', ' ', ' ', ' ', 0x05,
                        0x00, 0x0A, 0x00, 0x05, 0x00, 0x48, 0x07, 0x00, 0xFF, 1,   2,   3,   4,   5,   0xFE};
    std::ofstream(tape, std::ios::binary).write(reinterpret_cast<const char*>(image), sizeof image);
  }
  // Tapes with nothing on them: no bytes, and a TZX header alone.
  const std::string noTap = writeFile("none.tap", 0), headerTZX = (dir / "header.tzx").string();
  std::ofstream(headerTZX, std::ios::binary).write("ZXTape!\x1A\x01\x14", 10);
  struct Case {
    std::vector<std::string> args;
    int code;
    std::vector<std::string> out, err;
    bool endsItself = false;
  };
  const Case cases[] = {
      {{"-model=foo"},
       0,
       {"Unknown model: foo\nValid models: 48k, 128k, plus2, plus2a, plus3, spanish48k, spanish128k, spanishplus2, "
        "spanishplus3, ts2068, next\n",
        "Loaded 128K ROM (default)\n", "Tarvo Started - foo mode\n", "Tarvo Stopped\n"},
       {}},
      {{"-bin", f16, "-binaddr", "0xFFF0"}, 0, {"Loaded binary: " + f16 + " at 0xFFF0, PC=0xFFF0\n"}, {}},
      {{"-bin", f17, "-binaddr", "0xFFF0"},
       0,
       {"Error loading binary " + f17 + ": " + f17 +
        " is 17 bytes at 0xFFF0: would exceed 64K address space by 1 byte\n"},
       {}},
      {{"-model=plus3", "-rom", a + ",," + b},
       0,
       {"Loaded Spectrum +3 ROM\n", "ROM bank 0 overridden: " + a + "\n", "ROM bank 2 overridden: " + b + "\n"},
       {}},
      {{"-rom-bin", big},
       0,
       {"ROM bank 0 built: big.bin at 0x0000-0x3FFF (16384 bytes), around it zeroes\n"},
       {"Warning: -rom-bin: 20000 bytes at 0x0000 end at 0x4E1F, past the 16 KiB ROM (0x3FFF); cut at 0x3FFF, 3616 "
        "bytes left out\n"}},
      {{"-rom-bin", big, "-rom-fill", "ROM"}, 1, {}, {"Error: -rom-fill \"ROM\": it is zero or rom\n"}, true},
      {{"-tape", tape, "-tapemode=ACCURATE"},
       0,
       {"Loaded tape: " + tape +
        "\nTape mode: Accurate\nTape autoload: the machine is typing the load command\n"
        "Found 2 blocks:\n    0: Header 'hello' Program 5 bytes\n    1: Data 7 bytes\n"},
       {}},
      {{"-tape", tape + ".missing"},
       0,
       {"Error loading tape " + tape + ".missing: open " + tape + ".missing: no such file or directory\n"},
       {}},
      {{"-tape", noTap}, 0, {"Error loading tape " + noTap + ": the tape is empty: it holds no blocks\n"}, {}},
      {{"-tape", headerTZX}, 0, {"Error loading tape " + headerTZX + ": the tape is empty: it holds no blocks\n"}, {}},
      {{"-autorun", noTap}, 1, {}, {"machine 1: autorun: none: the tape is empty: it holds no blocks\n"}, true},
      {{"-multi=2"}, 0, {"Machines: added a 48K (2 running)\n"}, {}},
      // A disk for the 48K, which has no drive, is refused as File > Open refuses it.
      {{"-disk", writeFile("blank.dsk", 512, 0xE5)}, 0, {"Disk loading requires +3 mode with FDC enabled\n"}, {}},
      {{"-sdcard", "card.img"}, 1, {"Error: -sdcard and -divmmc-rom must both be given together\n"}, {}, true},
      {{"-sdcard", card, "-divmmc-rom", divROM},
       0,
       {"DivMMC attached: rom=" + divROM + " sdcard=" + card + " (65536 bytes, write-protected: false)\n"},
       {}},
      {{"-escape=sometimes"},
       0,
       {"Warning: unknown -escape \"sometimes\"; Escape is off. Valid: off, close, query, on\n"},
       {}},
      // A script that does not parse ends the run as a failure, after the
      // window closed, without the stop line.
      {{"-script", script},
       1,
       {"Error parsing script: " + script + ":1: expected '<offset> <verb> [args...]', got \"xxxx\"\n"},
       {},
       true},
      // Files that are no files, or too large, are refused at once by name
      // and cause, without reading them.
      {{"-bin", dir.string()},
       0,
       {"Error loading binary " + dir.string() + ": open " + dir.string() + ": is a directory\n"},
       {}},
      {{"-scr", dir.string()},
       0,
       {"Error loading screen " + dir.string() + ": open " + dir.string() + ": is a directory\n"},
       {}},
      {{"-bin", "/dev/zero"},
       0,
       {"Error loading binary /dev/zero: open /dev/zero: is a device, not a regular file\n"},
       {}},
      {{"-rom", "/dev/zero"},
       0,
       {},
       {"Warning: -rom bank 0: error reading ROM bank 0 override /dev/zero: open /dev/zero: is a device, not a regular "
        "file\n"}},
      {{"-rom-bin", dir.string()},
       1,
       {},
       {"Error: -rom-bin: cannot read " + dir.string() + ": open " + dir.string() + ": is a directory\n"},
       true},
      {{"-bootrom", "/dev/zero"},
       1,
       {"Error reading -bootrom /dev/zero: open /dev/zero: is a device, not a regular file\n"},
       {},
       true},
      {{"-rom-bin", huge},
       1,
       {},
       {"Error: -rom-bin: cannot read " + huge + ": read " + huge +
        ": the file is 65537 bytes, more than the 65536 accepted\n"},
       true},
  };
  std::vector<TarvoRun> runs;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    auto args = cases[i].args;
    args.insert(args.begin(), "-noaudio");
    runs.push_back(start(args, "case" + std::to_string(i)));
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    TarvoRun& r = runs[i];
    SCOPED_TRACE(testing::PrintToString(c.args));
    if (!c.endsItself) {
      ASSERT_TRUE(r.started()) << r.out() << r.err();
      kill(r.pid, SIGTERM);
    }
    EXPECT_EQ(waitExit(r.pid, 60s), c.code);
    const std::string out = r.out(), err = r.err();
    for (const auto& want : c.out) EXPECT_NE(out.find(want), std::string::npos) << want << "\n--- in ---\n" << out;
    for (const auto& want : c.err) EXPECT_NE(err.find(want), std::string::npos) << want << "\n--- in ---\n" << err;
    if (c.endsItself) {
      EXPECT_EQ(out.find("Tarvo Stopped"), std::string::npos);
    }
  }
}

TEST_F(Window, TheRunningMachineShowsItsStartScreen) {
  if (!haveROMs()) GTEST_SKIP() << "no ROM images in ../shared/roms";
  struct Case {
    std::vector<std::string> args;
    bool (*shows)(const picture&);
  };
  const Case cases[] = {{{"-noaudio", "-model=48k"}, copyright48}, {{"-noaudio", "-model=128k"}, menu128}};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(testing::PrintToString(c.args));
    // One window at a time: a screenshot of a window takes what is on the
    // screen where it lies.
    TarvoRun r = start(c.args, "screen" + std::to_string(i));
    ASSERT_TRUE(r.started()) << r.out() << r.err();
    const std::string id = windowOf(r);
    ASSERT_FALSE(id.empty());
    std::optional<picture> last;
    const bool shown = pollUntil(
        [&] {
          last = shot(id);
          return last && c.shows(*last);
        },
        kWaitLimit);
    EXPECT_TRUE(shown) << (last ? "the window did not show the start screen" : "no screenshot");
    kill(r.pid, SIGTERM);
    EXPECT_EQ(waitExit(r.pid, 60s), 0);
  }
}

// Where pixels of the frame-rate counter's colour (230, 41, 55) lie: in the
// bottom-right corner (the right half, the lowest 80 rows) and elsewhere.
struct CounterPixels {
  int corner = 0, elsewhere = 0;
};
CounterPixels counterColour(const picture& p) {
  CounterPixels n;
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x) {
      const auto [r, g, b] = p.at(x, y);
      if (r != 230 || g != 41 || b != 55) continue;
      (x >= p.w / 2 && y >= p.h - 80 ? n.corner : n.elsewhere)++;
    }
  return n;
}

// F3 opens the DIAGNOSTICS report of the machine in front in the menu bar's
// text window, whose text is echoed on standard output.
TEST_F(Window, F3OpensTheDiagnosticsReport) {
  if (!haveROMs()) GTEST_SKIP() << "no ROM images in ../shared/roms";
  TarvoRun r = start({"-noaudio", "-model=48k"});
  ASSERT_TRUE(r.started()) << r.out() << r.err();
  const std::string id = windowOf(r);
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(x->waitShows(id, "the 48K's start screen", copyright48));
  press(id, "F3");
  // The report's window covers the picture, and its text reaches the output
  // file as it is printed: a run stopped then has it there.
  EXPECT_TRUE(x->waitShows(id, "a window over the picture", [](const picture& p) { return !copyright48(p); }));
  EXPECT_TRUE(waitFor("the report in the output file", [&] {
    return r.out().find("\nDIAGNOSTICS\nMachine\n") != std::string::npos;
  })) << r.out();
  kill(r.pid, SIGTERM);
  EXPECT_EQ(waitExit(r.pid, 60s), 0);
}

TEST_F(Window, AltFShowsTheFrameRateCounterInTheCorner) {
  if (!haveROMs()) GTEST_SKIP() << "no ROM images in ../shared/roms";
  TarvoRun r = start({"-noaudio", "-model=48k"});
  ASSERT_TRUE(r.started()) << r.out() << r.err();
  const std::string id = windowOf(r);
  ASSERT_FALSE(id.empty());
  std::optional<picture> last;
  ASSERT_TRUE(x->waitShows(id, "the 48K's start screen", copyright48, &last));
  const CounterPixels before = counterColour(*last);
  EXPECT_EQ(before.corner, 0);
  EXPECT_EQ(before.elsewhere, 0);

  // Alt is read as held when the F arrives: both are held until the counter
  // shows (or goes).
  EXPECT_TRUE(x->holdUntil(
      id, "alt+f", "counter pixels in the corner", [](const picture& p) { return counterColour(p).corner > 50; },
      &last));
  if (last) {
    EXPECT_EQ(counterColour(*last).elsewhere, 0);
  }
  EXPECT_TRUE(x->holdUntil(id, "alt+f", "the counter gone from the corner",
                           [](const picture& p) { return counterColour(p).corner == 0; }));
  kill(r.pid, SIGTERM);
  EXPECT_EQ(waitExit(r.pid, 60s), 0);
}

// Pixels of exactly the colour in the rectangle.
int colourCount(const picture& p, int x0, int y0, int x1, int y1, std::array<u8, 3> c) {
  int n = 0;
  for (int y = std::max(y0, 0); y < std::min(y1, p.h); ++y)
    for (int x = std::max(x0, 0); x < std::min(x1, p.w); ++x)
      if (p.at(x, y) == c) n++;
  return n;
}

// Alt+D opens the debugger console over a running 48K: its buttons and
// panel, a coloured listing, and a view that shows the Watches window, whose
// value (the ROM's frame counter) keeps changing after the console closes.
TEST_F(Window, TheDebuggerConsoleAndItsWatchesOverARunningMachine) {
  if (!haveROMs()) GTEST_SKIP() << "no ROM images in ../shared/roms";
  TarvoRun r = start({"-noaudio", "-model=48k"});
  ASSERT_TRUE(r.started()) << r.out() << r.err();
  const std::string id = windowOf(r);
  ASSERT_FALSE(id.empty());
  std::optional<picture> last;
  ASSERT_TRUE(x->waitShows(id, "the 48K's start screen", copyright48));
  // A line typed at the console's prompt, then Enter.
  const auto type = [&](const std::string& line) {
    EXPECT_TRUE(x->type(id, line)) << line;
    press(id, "Return");
  };
  constexpr std::array<u8, 3> panel{32, 32, 42}, button{48, 48, 64}, buttonText{240, 240, 248},
      mnemonic{0xCB, 0xA6, 0xF7}, address{0x7F, 0x84, 0x9C}, text{224, 224, 232};
  // Open: the panel fills the lower half, the buttons hold their pictures;
  // from then on its prompt takes the keys.
  ASSERT_TRUE(x->holdUntil(id, "alt+d", "the console with its buttons", [&](const picture& p) {
    const int top = p.h / 2;
    return colourCount(p, 9, top + 9, 47, top + 47, button) > 300 &&
           colourCount(p, 9, top + 9, 47, top + 47, buttonText) > 40 &&
           colourCount(p, 0, p.h - 30, p.w, p.h, panel) > p.w * 20;
  }));
  type("dis 0 4");
  EXPECT_TRUE(x->waitShows(id, "a coloured listing", [&](const picture& p) {
    const int top = p.h / 2;
    return colourCount(p, 0, top + 50, p.w, p.h, mnemonic) > 40 &&
           colourCount(p, 0, top + 50, 100, p.h, address) > 40 &&
           colourCount(p, 0, p.h - 40, 100, p.h, text) > 5;  // the prompt
  }));
  type("view 5C78 u16");
  // The Watches window at the top right: its panel and title bar.
  const auto watches = [](const picture& p) {
    return colourCount(p, p.w - 320, 44, p.w - 12, 110, panel) > 1000 &&
           colourCount(p, p.w - 320, 44, p.w - 12, 66, button) > 500;
  };
  EXPECT_TRUE(x->waitShows(id, "the Watches window", watches));
  // Closed: the copyright line shows again and the window stays.
  ASSERT_TRUE(x->holdUntil(
      id, "alt+d", "the console closed with the Watches window left",
      [&](const picture& p) {
        return colourCount(p, 0, p.h - 60, p.w, p.h, panel) == 0 &&
               colourCount(p, 0, p.h * 3 / 4, p.w, p.h, {0, 0, 0}) > 500 && watches(p);
      },
      &last));
  ASSERT_TRUE(last);
  // The counter's digits redraw as the machine runs; on a loaded machine a
  // second may change only one narrow digit, so keep looking a while.
  const picture before = *last;
  int changed = 0;
  EXPECT_TRUE(x->waitShows(id, "the frame counter to move in the Watches window",
                           [&](const picture& p) {
                             changed = 0;
                             for (int y = 66; y < 110; ++y)
                               for (int x = before.w - 320; x < before.w - 12; ++x)
                                 if (before.at(x, y) != p.at(x, y)) changed++;
                             return changed > 20;
                           }))
      << changed << " pixels changed";
  kill(r.pid, SIGTERM);
  EXPECT_EQ(waitExit(r.pid, 60s), 0);
}

TEST_F(Window, HotKeysAndTypedKeywords) {
  if (!haveROMs()) GTEST_SKIP() << "no ROM images in ../shared/roms";
  const std::string romText = slurp((fs::path(TARVO_SHARED_DIR) / "roms" / "48.rom").string());
  const std::vector<u8> rom(romText.begin(), romText.end());
  ASSERT_EQ(rom.size(), 16384u);
  TarvoRun r = start({"-noaudio", "-model=48k"});
  ASSERT_TRUE(r.started()) << r.out() << r.err();
  const std::string id = windowOf(r);
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(x->waitShows(id, "the 48K's start screen", copyright48));
  // The cursor's cell at column col of the bottom row.
  const auto cursor = [](const picture& p, int col) {
    const int scale = p.w / 320, x0 = (32 + col * 8) * scale, y0 = (32 + 23 * 8) * scale;
    std::vector<std::array<u8, 3>> cell;
    for (int y = y0; y < y0 + 8 * scale; y++)
      for (int x = x0; x < x0 + 8 * scale; x++) cell.push_back(p.at(x, y));
    return cell;
  };
  // On the start screen the machine waits for keys. J in keyword mode is
  // LOAD; Ctrl (SYMBOL SHIFT) with P is a quote. Each key is struck as a
  // tool strikes it (let go at once), and the text waits for its effect;
  // the machine then runs on with the keys up until the cursor after the
  // text has flashed twice (a flash lasts 16 frames), so that a key struck
  // too often would show. (A key held until a picture shows its effect
  // would be held for as long as the pictures take, and the ROM repeats a
  // key held for 35 frames.)
  std::optional<picture> last;
  for (const auto& [k, text] :
       {std::pair<std::string, std::string>{"j", "LOAD "}, {"ctrl+p", "LOAD \""}, {"ctrl+p", "LOAD \"\""}}) {
    ASSERT_TRUE(x->key(id, k));
    ASSERT_TRUE(x->waitShows(
        id, "\"" + text + "\" on the bottom row",
        [&](const picture& p) { return screenRow(p, rom, 23, int(text.size())) == text; }, &last))
        << (last ? screenRow(*last, rom, 23, 8) : "no screenshot");
    const int col = int(text.size());
    for (int flash = 0; flash < 2; flash++) {
      ASSERT_TRUE(last = shot(id));
      const auto was = cursor(*last, col);
      ASSERT_TRUE(x->waitShows(
          id, "the cursor after \"" + text + "\" to flash", [&](const picture& p) { return cursor(p, col) != was; },
          &last))
          << (last ? screenRow(*last, rom, 23, 8) : "no screenshot");
    }
  }
  // Each key typed once.
  ASSERT_TRUE(last = shot(id));
  EXPECT_EQ(screenRow(*last, rom, 23, 7), "LOAD \"\"");
  EXPECT_NE(screenRow(*last, rom, 23, 8).back(), '"');

  auto printed = [&](const std::string& tail) {
    return waitFor("the output to end with " + tail, [&] { return r.out().ends_with(tail); });
  };
  press(id, "F2");
  EXPECT_TRUE(printed("Paused\n")) << r.out();
  press(id, "F2");
  EXPECT_TRUE(printed("Resumed\n")) << r.out();
  press(id, "F1");
  EXPECT_TRUE(printed("Reset\n")) << r.out();
  EXPECT_TRUE(x->waitShows(id, "the start screen after the reset", copyright48));
  kill(r.pid, SIGTERM);
  EXPECT_EQ(waitExit(r.pid, 60s), 0);
}

// Quick strokes, each key let go at once as xdotool's key does, reach the
// machine one by one however the strokes fall between its frames: twelve
// strokes of 1 at the K cursor put twelve 1s on the bottom row, no more.
TEST_F(Window, TwelveQuickStrokesOfAKeyTypeTwelveCharacters) {
  if (!haveROMs()) GTEST_SKIP() << "no ROM images in ../shared/roms";
  const std::string romText = slurp((fs::path(TARVO_SHARED_DIR) / "roms" / "48.rom").string());
  const std::vector<u8> rom(romText.begin(), romText.end());
  ASSERT_EQ(rom.size(), 16384u);
  TarvoRun r = start({"-noaudio", "-model=48k"});
  ASSERT_TRUE(r.started()) << r.out() << r.err();
  const std::string id = windowOf(r);
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(x->waitShows(id, "the 48K's start screen", copyright48));
  // Twelve strokes, 150 ms apart.
  std::string strokes = "--delay 150";
  for (int i = 0; i < 12; i++) strokes += " 1";
  ASSERT_TRUE(x->key(id, strokes));
  std::optional<picture> last;
  const std::string twelve(12, '1');
  ASSERT_TRUE(x->waitShows(
      id, "twelve 1s on the bottom row", [&](const picture& p) { return screenRow(p, rom, 23, 12) == twelve; }, &last))
      << (last ? screenRow(*last, rom, 23, 16) : "no screenshot");
  // The cursor after them flashes (a flash lasts 16 frames): by then a
  // thirteenth character would show.
  const auto cell = [](const picture& p, int col) {
    const int scale = p.w / 320, x0 = (32 + col * 8) * scale, y0 = (32 + 23 * 8) * scale;
    std::vector<std::array<u8, 3>> out;
    for (int y = y0; y < y0 + 8 * scale; y++)
      for (int x = x0; x < x0 + 8 * scale; x++) out.push_back(p.at(x, y));
    return out;
  };
  const auto was = cell(*last, 12);
  ASSERT_TRUE(x->waitShows(
      id, "the cursor after the 1s to flash", [&](const picture& p) { return cell(p, 12) != was; }, &last));
  ASSERT_TRUE(last = shot(id));
  EXPECT_EQ(screenRow(*last, rom, 23, 13).substr(0, 12), twelve);
  EXPECT_NE(screenRow(*last, rom, 23, 13).back(), '1') << "more 1s than strokes";
  kill(r.pid, SIGTERM);
  EXPECT_EQ(waitExit(r.pid, 60s), 0);
}

// The mean brightness of the pixels in rows [y0, y1) across the window.
int brightness(const picture& p, int y0, int y1) {
  long sum = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = 0; x < p.w; ++x) {
      const auto [r, g, b] = p.at(x, y);
      sum += r + g + b;
    }
  return int(sum / (3L * p.w * (y1 - y0)));
}

// The menus of the bar in a theme, below the bar's strip of `bar` rows: one
// open (its panel shows) and the top of its lit row (-1: none is lit).
std::array<u8, 3> rgb(kovui::Colour c) { return {c.R, c.G, c.B}; }
bool menuOpen(const picture& p, const kovui::Theme& th, int bar) {
  return colourCount(p, 0, bar, p.w, p.h, rgb(th.Panel)) > 2000;
}
int litRow(const picture& p, const kovui::Theme& th, int bar) {
  // A row across the open menus' panels (the frame round the front machine
  // of several may have the selection's colour too): the columns of the
  // panel's pixels, two in from either side, three quarters of them lit.
  int x0 = p.w, x1 = -1;
  for (int y = bar; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x)
      if (p.at(x, y) == rgb(th.Panel)) x0 = std::min(x0, x), x1 = std::max(x1, x);
  const int cols = x1 - x0 - 3;
  if (cols <= 0) return -1;
  for (int y = bar; y < p.h; ++y) {
    int lit = 0;
    for (int x = x0 + 2; x <= x1 - 2; ++x) lit += p.at(x, y) == rgb(th.SelFill);
    if (4 * lit >= 3 * cols) return y;
  }
  return -1;
}
// Down, struck n times in the open menu, each once the row the last one lit
// is drawn: the lit row moves down every time.
testing::AssertionResult downRows(const XDisplay& x, const std::string& id, int n, const kovui::Theme& th, int bar) {
  int row = -1;
  for (int i = 0; i < n; i++) {
    if (auto sent = x.key(id, "Down"); !sent) return sent;
    const int from = row;
    auto moved = x.waitShows(id, "Down number " + std::to_string(i + 1) + " to light a lower row",
                             [&](const picture& p) { return (row = litRow(p, th, bar)) > from; });
    if (!moved) return moved;
  }
  return testing::AssertionSuccess();
}

TEST_F(Window, MenuBarSlidesInAtTheTopEdgeAndSwitchesTheTheme) {
  if (!haveROMs()) GTEST_SKIP() << "no ROM images in ../shared/roms";
  const fs::path settings = dir / "settings.json";
  std::ofstream(settings) << "{\n  \"version\": 1,\n  \"theme\": \"Dark\",\n  \"font\": \"Spleen\",\n"
                             "  \"fontZoom\": 2,\n  \"displayScale\": 2,\n  \"fixedMenuBar\": false\n}\n";
  TarvoRun r = start({"-noaudio", "-model=48k"});
  ASSERT_TRUE(r.started()) << r.out() << r.err();
  const std::string id = windowOf(r);
  ASSERT_FALSE(id.empty());
  std::optional<picture> last;
  ASSERT_TRUE(x->waitShows(id, "the 48K's start screen", copyright48));

  // Resting at the top edge slides the Dark bar in over the white border:
  // a dark strip 24 rows high with its labels' light text in it.
  ASSERT_TRUE(x->mouseMove(id, 600, 4));
  ASSERT_TRUE(x->waitShows(
      id, "the dark bar", [](const picture& p) { return brightness(p, 0, 23) < 80; }, &last))
      << (last ? brightness(*last, 0, 23) : -1);
  // The eight labels of the Spleen face (5 pixels a character, 8 on either
  // side) from x 30 on: each one's box holds light text.
  int x0 = 30;
  for (const char* label : {"File", "Machine", "Custom ROM", "Tape", "Storage", "Snapshot", "View", "Theme"}) {
    const int x1 = x0 + 5 * int(std::string_view(label).size()) + 16;
    int lit = 0;
    for (int y = 4; y < 20; ++y)
      for (int x = x0 + 8; x < x1 - 8; ++x) {
        const auto [cr, cg, cb] = last->at(x, y);
        lit += cr + cg + cb > 450;
      }
    EXPECT_GT(lit, 8) << label;
    x0 = x1;
  }
  EXPECT_GT(brightness(*last, 30, 60), 150);

  // The Theme label of the Spleen face at bar scale 1 lies at x 362 to 403;
  // its menu opens on hover.
  const kovui::Theme dark = kovui::DarkTheme();
  const auto themeMenu = [&](const picture& p) { return menuOpen(p, dark, 24) && litRow(p, dark, 24) < 0; };
  ASSERT_TRUE(x->mouseMove(id, 380, 10));
  ASSERT_TRUE(x->waitShows(id, "the Theme menu with no row lit", themeMenu));
  // Escape closes it though the pointer rests on the label, until the
  // pointer leaves the label. The hot keys work only while no menu is
  // open: the frame-rate counter coming on shows frames gone by with the
  // menu shut.
  press(id, "Escape");
  ASSERT_TRUE(x->waitShows(id, "the Theme menu closed", [&](const picture& p) { return !menuOpen(p, dark, 24); }));
  EXPECT_TRUE(x->holdUntil(
      id, "alt+f", "the frame-rate counter with no menu open",
      [&](const picture& p) { return counterColour(p).corner > 50 && !menuOpen(p, dark, 24); }, &last));
  ASSERT_TRUE(x->mouseMove(id, 600, 10));  // beyond the labels, on the bar
  ASSERT_TRUE(x->mouseMove(id, 380, 10));
  ASSERT_TRUE(x->waitShows(id, "the Theme menu again, the pointer back on its label", themeMenu));
  // The keyboard picks its second row.
  ASSERT_TRUE(downRows(*x, id, 2, dark, 24));
  press(id, "Return");
  EXPECT_TRUE(x->waitShows(
      id, "the light bar", [](const picture& p) { return brightness(p, 0, 23) > 180; }, &last))
      << (last ? brightness(*last, 0, 23) : -1);
  EXPECT_TRUE(waitFor("the Light theme in the settings file", [&] {
    return slurp(settings.string()).find("\"theme\": \"Light\"") != std::string::npos;
  })) << slurp(settings.string());
  kill(r.pid, SIGTERM);
  EXPECT_EQ(waitExit(r.pid, 60s), 0);
}

// The bar's strip as it is drawn in the Dark theme with the Spleen face
// (5 x 8 cells): its height, found as the rows down the right edge of the
// window (past the help button) until the bar's bottom line, and from it the
// bar's scale and geometry; nothing when no bar shows.
struct barStrip {
  int s = 0, k = 0, g = 0, w = 0;
  // Where label i begins at this scale, and its width.
  [[nodiscard]] std::pair<int, int> label(int i) const {
    static constexpr std::array<int, 8> kLetters = {4, 7, 10, 4, 7, 8, 4, 5};  // File ... Theme
    int x = 12 + std::max(0, s + 2 * g - 14);
    for (int j = 0; j < i; ++j) x += k * 5 * kLetters[std::size_t(j)] + 16;
    return {x, k * 5 * kLetters[std::size_t(i)] + 16};
  }
  // The first label that does not end before the help button's gap; 8: none.
  [[nodiscard]] int firstHidden() const {
    for (int i = 0; i < 8; ++i) {
      const auto [x, lw] = label(i);
      if (x + lw > helpX() - 2) return i;
    }
    return 8;
  }
  [[nodiscard]] int helpX() const { return w - g - s; }
};
std::optional<barStrip> stripOf(const picture& p, const kovui::Theme& th) {
  for (int y = 0; y < p.h && y < 64; ++y) {
    const auto c = p.at(p.w - 2, y);
    if (c == rgb(th.Border)) {
      barStrip b{.s = y + 1, .w = p.w};
      b.k = b.s >= 48 ? 3 : b.s >= 32 ? 2 : 1;
      b.g = std::max(4, b.s * 4 / 24);
      return b;
    }
    if (c != rgb(th.Sidebar)) return std::nullopt;
  }
  return std::nullopt;
}
// Up, struck n times in the open menu, each once the row the last one lit
// is drawn: the first lights the last row, and each after it a higher one.
testing::AssertionResult upRows(const XDisplay& x, const std::string& id, int n, const kovui::Theme& th, int bar) {
  int row = std::numeric_limits<int>::max();
  for (int i = 0; i < n; i++) {
    if (auto sent = x.key(id, "Up"); !sent) return sent;
    const int from = row;
    auto moved =
        x.waitShows(id, "Up number " + std::to_string(i + 1) + " to light a higher row", [&](const picture& p) {
          const int lit = litRow(p, th, bar);
          if (lit < 0 || lit >= from) return false;
          row = lit;
          return true;
        });
    if (!moved) return moved;
  }
  return testing::AssertionSuccess();
}

// The settings of the bar tests under a window manager: the Dark theme and
// the Spleen face, the bar at scale 1 and its menus at 2 over the 48K's
// picture at two times, the bar not fixed.
void writeDarkBarSettings(const fs::path& settings) {
  std::ofstream(settings) << "{\n  \"version\": 1,\n  \"theme\": \"Dark\",\n  \"font\": \"Spleen\",\n"
                             "  \"fontZoom\": 2,\n  \"displayScale\": 2,\n  \"fixedMenuBar\": false\n}\n";
}
// Moves the pointer to (px, py) inside window id, which a window manager may
// have framed (xdotool's own reading counts from the frame), and waits until
// it is there.
testing::AssertionResult pointerTo(const XDisplay& x, const std::string& id, int px, int py) {
  return waitFor(fmt::format("the pointer at {} {} in window {}", px, py, id), [&] {
    (void)x.run(fmt::format("xdotool mousemove --window {} {} {}", id, px, py));
    return pointerIn(x.name(), id) == std::pair{px, py};
  });
}
// Moves the pointer to (px, py) of the screen and waits until it is there.
testing::AssertionResult pointerToScreen(const XDisplay& x, int px, int py) {
  return waitFor(fmt::format("the pointer at {} {} of the screen", px, py), [&] {
    (void)x.run(fmt::format("xdotool mousemove {} {}", px, py));
    const std::string at = x.run("xdotool getmouselocation --shell");
    return at.find(fmt::format("X={}\n", px)) != std::string::npos &&
           at.find(fmt::format("Y={}\n", py)) != std::string::npos;
  });
}
std::string focusedWindow(const XDisplay& x) {
  std::string f = x.run("xdotool getwindowfocus");
  while (!f.empty() && f.back() == '\n') f.pop_back();
  return f;
}

// Another window has the focus and the pointer opens the Theme menu of the
// program's: the one click on its Light row, which gives the window the
// focus (the window manager focuses a window on a click and passes the click
// on to it), chooses the row. (The click was dropped as one that only
// focused the window: the menu stayed open with the row lit, and only a
// second click chose it.) So too with the window manager started after the
// program's window showed.
TEST_F(Window, UnderOpenboxTheClickThatFocusesTheWindowChoosesAMenuRow) {
  if (!haveROMs()) GTEST_SKIP() << "no ROM images in ../shared/roms";
  for (const bool wmFirst : {true, false}) {
    SCOPED_TRACE(wmFirst ? "openbox first" : "openbox started after the program");
    const fs::path settings = dir / "settings.json";
    writeDarkBarSettings(settings);
    std::optional<Openbox> wm;
    if (wmFirst) wm.emplace(x->name(), dir / "openbox");
    TarvoRun r = start({"-noaudio", "-model=48k"});
    ASSERT_TRUE(r.started()) << r.out() << r.err();
    const std::string id = windowOf(r);
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(x->waitShows(id, "the 48K's start screen", copyright48));
    if (!wmFirst) wm.emplace(x->name(), dir / "openbox");
    ASSERT_TRUE(wm->ready()) << wm->fault();
    // A window of the test's own in the screen's corner, clear of the
    // program's, takes the focus.
    PlainWindow other(x->name(), {1100, 880, 120, 80});
    ASSERT_FALSE(other.id().empty());
    ASSERT_TRUE(waitFor("the other window to have the focus", [&] {
      if (focusedWindow(*x) == other.id()) return true;
      (void)x->run("xdotool windowactivate " + other.id());
      return false;
    }));

    // The pointer opens the Theme menu (the label at x 362 to 403), then
    // lights its Light row: below the strip the menu's title is 12 pixels
    // high and its rows 24, Dark then Light.
    const kovui::Theme dark = kovui::DarkTheme();
    ASSERT_TRUE(pointerTo(*x, id, 600, 4));
    ASSERT_TRUE(x->waitShows(id, "the dark bar", [](const picture& p) { return brightness(p, 0, 23) < 80; }));
    ASSERT_TRUE(pointerTo(*x, id, 380, 10));
    ASSERT_TRUE(x->waitShows(id, "the Theme menu", [&](const picture& p) { return menuOpen(p, dark, 24); }));
    const int light = 24 + 12 + 24;
    ASSERT_TRUE(pointerTo(*x, id, 420, light + 12));
    int lit = -1;
    ASSERT_TRUE(
        x->waitShows(id, "the Light row lit", [&](const picture& p) { return (lit = litRow(p, dark, 24)) >= 0; }));
    EXPECT_EQ(lit, light);
    ASSERT_EQ(focusedWindow(*x), other.id()) << "the program's window took the focus before the click";
    (void)x->run("xdotool click 1");
    EXPECT_TRUE(waitFor("the Light theme in the settings file", [&] {
      return slurp(settings.string()).find("\"theme\": \"Light\"") != std::string::npos;
    })) << slurp(settings.string());
    EXPECT_EQ(focusedWindow(*x), id);
    kill(r.pid, SIGTERM);
    EXPECT_EQ(waitExit(r.pid, 60s), 0);
  }
}

// A tip names a button of the bar only while the pointer rests on it in the
// window. Placed by a window manager away from the pointer, the window hears
// of no pointer at start: no bar slides in, and so no tip (the pointer was
// taken to be at the window's top-left corner, on the bar's Toolbar
// button). Brought onto that button the pointer shows its tip, and taken
// out of the window over the button's edge it takes the tip away.
TEST_F(Window, UnderOpenboxATipShowsOnlyWhileThePointerIsInTheWindow) {
  if (!haveROMs()) GTEST_SKIP() << "no ROM images in ../shared/roms";
  writeDarkBarSettings(dir / "settings.json");
  Openbox wm(x->name(), dir / "openbox");
  ASSERT_TRUE(wm.ready()) << wm.fault();
  ASSERT_TRUE(pointerToScreen(*x, 1270, 1015));  // the screen's corner, which the window does not reach
  TarvoRun r = start({"-noaudio", "-model=48k"});
  ASSERT_TRUE(r.started()) << r.out() << r.err();
  const std::string id = windowOf(r);
  ASSERT_FALSE(id.empty());
  const auto inside = pointerIn(x->name(), id);
  const XDisplay::place at = x->placeOf(id);
  ASSERT_TRUE(inside && (inside->first < 0 || inside->second < 0 || inside->first >= at.w || inside->second >= at.h))
      << "the window was placed under the pointer";
  const kovui::Theme dark = kovui::DarkTheme();
  bool barShown = false;
  const auto bar = [&](const picture& p) { return barShown = barShown || stripOf(p, dark).has_value(); };
  ASSERT_TRUE(x->waitShows(id, "the 48K's start screen", [&](const picture& p) { return bar(p) || copyright48(p); }));
  ASSERT_FALSE(barShown) << "the bar came with the pointer outside the window";

  // Return at the start screen brings the editor's flashing cursor to the
  // bottom row: its cell changes every 16 frames. Over five changes (the bar
  // slid in and showed the tip within 40 frames) no bar shows.
  press(id, "Return");
  const auto cursor = [](const picture& p) {
    const int scale = p.w / 320, x0 = 32 * scale, y0 = (32 + 23 * 8) * scale;
    std::vector<std::array<u8, 3>> out;
    for (int y = y0; y < y0 + 8 * scale; y++)
      for (int x = x0; x < x0 + 8 * scale; x++) out.push_back(p.at(x, y));
    return out;
  };
  std::vector<std::array<u8, 3>> was;
  int changes = -1;
  ASSERT_TRUE(x->waitShows(id, "five changes of the cursor", [&](const picture& p) {
    if (bar(p)) return true;
    if (auto now = cursor(p); now != was) was = std::move(now), ++changes;
    return changes >= 5;
  }));
  ASSERT_FALSE(barShown) << "the bar came with the pointer outside the window, " << changes << " cursor changes in";

  // The Toolbar button at the bar's left end; its tip below it, in the
  // panel's colour.
  const auto tip = [&](const picture& p) { return colourCount(p, 0, 24, 80, 60, rgb(dark.Panel)) > 100; };
  ASSERT_TRUE(pointerTo(*x, id, 8, 4));
  ASSERT_TRUE(x->waitShows(id, "the Toolbar button's tip", tip));
  // Out over the window's top edge, onto the title bar of its frame just
  // above the button: the window's edge is no rest on the button.
  int screenX = -1, screenY = -1;
  ASSERT_EQ(std::sscanf(x->run("xdotool getmouselocation --shell").c_str(), "X=%d\nY=%d", &screenX, &screenY), 2);
  ASSERT_TRUE(pointerToScreen(*x, screenX, screenY - 12));
  ASSERT_LT(pointerIn(x->name(), id).value_or(std::pair{0, 0}).second, 0) << "the pointer is still in the window";
  EXPECT_TRUE(x->waitShows(id, "the tip gone with the pointer", [&](const picture& p) { return !tip(p); }));
  kill(r.pid, SIGTERM);
  EXPECT_EQ(waitExit(r.pid, 60s), 0);
}

// View > Stacked, through the View label of a bar that shows it (the
// Spleen face, zoom 1): the pointer on the label, then Up from the end of
// the menu (Rotate Machines, the layouts up to Stacked) and Return.
testing::AssertionResult chooseStacked(const XDisplay& x, const std::string& id, const barStrip& bar,
                                       const kovui::Theme& th) {
  const auto [vx, vw] = bar.label(6);
  if (auto moved = x.mouseMove(id, vx + vw / 2, bar.s / 2); !moved) return moved;
  if (auto open = x.waitShows(id, "the View menu", [&](const picture& p) { return menuOpen(p, th, bar.s); }); !open)
    return open;
  if (auto up = upRows(x, id, 5, th, bar.s); !up) return up;
  return x.key(id, "Return");
}

// The help button's View > One Machine in a window too narrow for the View
// label (of the strip bar). The help button's menu starts with the hidden
// menus; its rows and those of the View menu lie where the menus lay them
// out with the Spleen face at zoom 1: titles 10 pixels high, rows 12,
// separators 3, from the strip's bottom down, the menus' right edge at the
// help button's; the pointer goes along their right end (column edge). The
// help button's menu leaves the window's width as it was.
testing::AssertionResult chooseOneMachineFromHelp(const XDisplay& x, const std::string& id, const barStrip& bar,
                                                  const kovui::Theme& th) {
  const int hidden = bar.firstHidden();
  if (hidden > 6) return testing::AssertionFailure() << "the " << bar.w << " pixel window shows the View label";
  const int edge = bar.helpX() + bar.s - 3;
  const auto menuBottom = [&](const picture& p) {
    int y = bar.s + 1;
    while (y < p.h && (p.at(edge, y) == rgb(th.Panel) || p.at(edge, y) == rgb(th.SelFill))) ++y;
    return y;
  };
  if (auto c = x.click(id, bar.helpX() + bar.s / 2, bar.s / 2); !c) return c;
  int helpBottom = 0;
  auto help = x.waitShows(id, "the help button's menu",
                          [&](const picture& p) { return (helpBottom = menuBottom(p)) > bar.s + 100; });
  if (!help) return help;
  if (const int w = x.placeOf(id).w; w != bar.w)
    return testing::AssertionFailure() << "the help button's menu made the " << bar.w << " wide window " << w;
  // Menus (title), then the hidden labels in order: View is the (6 - hidden)th after the first.
  if (auto c = x.click(id, edge - 20, bar.s + 10 + (6 - hidden) * 12 + 6); !c) return c;
  // The pointer rests on the View menu's row at the same height: with three
  // labels hidden, on Screenshot, whose own menu opens over the View menu's
  // right end (its shadow, from some ten rows above it, ends the run of the
  // panel's colour there); Escape closes that menu alone.
  if (6 - hidden == 3) {
    auto sub = x.waitShows(id, "the View menu with its Screenshot menu open", [&](const picture& p) {
      const int b = menuBottom(p);
      return b > bar.s + 10 + 12 && b < bar.s + 10 + 5 * 12;
    });
    if (!sub) return sub;
    if (auto k = x.key(id, "Escape"); !k) return k;
  }
  auto view = x.waitShows(id, "the View menu, longer than the help button's, below the help button",
                          [&](const picture& p) { return menuBottom(p) > helpBottom + 20; });
  if (!view) return view;
  // Display (title), four rows, a separator, Scale (title), three rows, a
  // separator, Layout (title), then One Machine.
  return x.click(id, edge - 20, bar.s + 10 + 4 * 12 + 3 + 10 + 3 * 12 + 3 + 10 + 6);
}

// Five machines stacked make a window too narrow for the bar's labels
// (the menus after Tape are not drawn); the help button's menu then offers
// them: its View row opens the View menu, whose One Machine brings the
// wide window back.
TEST_F(Window, MenusTheNarrowBarCannotShowOpenFromTheHelpButton) {
  if (!haveROMs()) GTEST_SKIP() << "no ROM images in ../shared/roms";
  std::ofstream(dir / "settings.json") << "{\n  \"version\": 1,\n  \"theme\": \"Dark\",\n  \"font\": \"Spleen\",\n"
                                          "  \"fontZoom\": 1,\n  \"displayScale\": 3,\n  \"fixedMenuBar\": true\n}\n";
  TarvoRun r = start({"-noaudio", "-multi=5:48k"});
  ASSERT_TRUE(r.started()) << r.out() << r.err();
  const std::string id = windowOf(r);
  ASSERT_FALSE(id.empty());
  const kovui::Theme dark = kovui::DarkTheme();
  std::optional<picture> last;
  std::optional<barStrip> bar;
  // One machine at three times: the 48K's 320x256 picture three times over
  // below the bar's strip, every label shown. The fixed bar slides down into
  // the rows it keeps as the program starts: until it is all in, the strip
  // seen is its lower part, shorter than those rows (and its labels are not
  // where the strip's height puts them).
  const auto oneMachine = [&](const picture& p) {
    bar = stripOf(p, dark);
    return bar && p.w == 3 * 320 && p.h == bar->s + 3 * 256 && bar->firstHidden() == 8;
  };
  const auto seen = [&] {
    return last ? fmt::format("a {}x{} window, strip {}", last->w, last->h, bar ? bar->s : 0) : "no picture";
  };
  ASSERT_TRUE(
      x->waitShows(id, "the fixed bar all in above the picture of one machine at three times", oneMachine, &last))
      << seen();

  ASSERT_TRUE(chooseStacked(*x, id, *bar, dark));
  // The window moves to its new size a step a frame, over seconds, and the
  // layout sizes it again as the window system reports the sizes it was
  // given. Five pictures of 256 rows stacked do not fit the screen's height
  // even at scale 1, so the layout settles on a window as tall as the screen
  // whose rows below the bar hold five 320x256 pictures across its width;
  // its height rises and its width falls until then, so no size on the way
  // has that shape.
  int screenW = 0, screenH = 0;
  std::istringstream(x->run("xdotool getdisplaygeometry")) >> screenW >> screenH;
  ASSERT_GT(screenH, 0);
  const int wide = bar->w;
  ASSERT_TRUE(x->waitShows(
      id, "the stacked window as tall as the screen, five 320x256 pictures below the bar",
      [&](const picture& p) {
        bar = stripOf(p, dark);
        return bar && p.h == screenH && (p.h - bar->s) * 320 == 5 * 256 * p.w && !menuOpen(p, dark, bar->s);
      },
      &last))
      << seen();
  const int narrow = bar->w;
  ASSERT_LE(2 * narrow, wide) << "five machines stacked on a " << screenW << "x" << screenH << " screen";
  const int hidden = bar->firstHidden();
  ASSERT_LE(hidden, 6) << "the " << narrow << " pixel window shows the View label";

  ASSERT_TRUE(chooseOneMachineFromHelp(*x, id, *bar, dark));
  EXPECT_TRUE(x->waitShows(id, "the window of one machine at three times again, every label shown", oneMachine, &last))
      << seen() << "; the stacked window was " << narrow << " wide";
  kill(r.pid, SIGTERM);
  EXPECT_EQ(waitExit(r.pid, 60s), 0);
}

// Back from View > Stacked (the help button's View > One Machine) the
// window is the size it had, under a window manager that gives it the sizes
// of the way back late, a dozen frames after they were asked for: a size it
// reports is one the program gave long before, not the user's. (Taken for
// the user's, it stopped the window on its way, at a size the picture was
// not fitted to.)
TEST_F(Window, BackFromStackedTheWindowIsTheSizeItHadUnderALateWindowManager) {
  if (!haveROMs()) GTEST_SKIP() << "no ROM images in ../shared/roms";
  std::ofstream(dir / "settings.json") << "{\n  \"version\": 1,\n  \"theme\": \"Dark\",\n  \"font\": \"Spleen\",\n"
                                          "  \"fontZoom\": 1,\n  \"displayScale\": 3,\n  \"fixedMenuBar\": true\n}\n";
  TarvoRun r = start({"-noaudio", "-multi=5:48k"});
  ASSERT_TRUE(r.started()) << r.out() << r.err();
  const std::string id = windowOf(r);
  ASSERT_FALSE(id.empty());
  const kovui::Theme dark = kovui::DarkTheme();
  std::optional<picture> last;
  std::optional<barStrip> bar;
  const auto seen = [&] {
    return last ? fmt::format("a {}x{} window, strip {}", last->w, last->h, bar ? bar->s : 0) : "no picture";
  };
  // As in the narrow bar's test: one machine at three times below the
  // fixed bar all in, then the stacked window as tall as the screen.
  const auto oneMachine = [&](const picture& p) {
    bar = stripOf(p, dark);
    return bar && p.w == 3 * 320 && p.h == bar->s + 3 * 256 && bar->firstHidden() == 8;
  };
  ASSERT_TRUE(
      x->waitShows(id, "the fixed bar all in above the picture of one machine at three times", oneMachine, &last))
      << seen();
  const int wideW = last->w, wideH = last->h;
  int screenW = 0, screenH = 0;
  std::istringstream(x->run("xdotool getdisplaygeometry")) >> screenW >> screenH;
  ASSERT_GT(screenH, 0);
  ASSERT_TRUE(chooseStacked(*x, id, *bar, dark));
  ASSERT_TRUE(x->waitShows(
      id, "the stacked window as tall as the screen, five 320x256 pictures below the bar",
      [&](const picture& p) {
        bar = stripOf(p, dark);
        return bar && p.h == screenH && (p.h - bar->s) * 320 == 5 * 256 * p.w && !menuOpen(p, dark, bar->s);
      },
      &last))
      << seen();

  LateWindowManager wm(x->name(), 12);
  ASSERT_TRUE(wm.ready()) << "another window manager holds display " << x->name();
  ASSERT_TRUE(chooseOneMachineFromHelp(*x, id, *bar, dark));
  // The window asks for its size of before at the end of its way; the
  // manager then gives the sizes it still holds.
  ASSERT_TRUE(waitFor(fmt::format("the window to ask for {}x{}", wideW, wideH), [&] { return wm.asked(wideW, wideH); }))
      << "the window is " << x->placeOf(id).w << "x" << x->placeOf(id).h;
  wm.giveHeld();
  EXPECT_TRUE(x->waitShows(id, "the window of one machine at three times again, every label shown", oneMachine, &last))
      << seen();
  kill(r.pid, SIGTERM);
  EXPECT_EQ(waitExit(r.pid, 60s), 0);
}

// Under openbox, which frames the window with a 20-pixel title bar: View >
// Stacked makes the window of five machines as tall as the screen leaves
// inside the frame and moves it so that the frame, title bar and all, stays
// on the screen (the window's inside went to the screen's top, its title bar
// off it); the help button's View > One Machine brings the window back where
// it was, at the size it had.
TEST_F(Window, UnderOpenboxStackedKeepsTheTitleBarOnTheScreenAndOneMachineComesBack) {
  if (!haveROMs()) GTEST_SKIP() << "no ROM images in ../shared/roms";
  std::ofstream(dir / "settings.json") << "{\n  \"version\": 1,\n  \"theme\": \"Dark\",\n  \"font\": \"Spleen\",\n"
                                          "  \"fontZoom\": 1,\n  \"displayScale\": 3,\n  \"fixedMenuBar\": true\n}\n";
  Openbox wm(x->name(), dir / "openbox");
  ASSERT_TRUE(wm.ready()) << wm.fault();
  TarvoRun r = start({"-noaudio", "-multi=5:48k"});
  ASSERT_TRUE(r.started()) << r.out() << r.err();
  const std::string id = windowOf(r);
  ASSERT_FALSE(id.empty());
  const unsigned long xid = std::strtoul(id.c_str(), nullptr, 10);
  const kovui::Theme dark = kovui::DarkTheme();
  std::optional<picture> last;
  std::optional<barStrip> bar;
  std::optional<windowPlace> at;
  const auto seen = [&] {
    return fmt::format("a {}x{} picture, strip {}; the window at {},{} {}x{} in a frame of {},{},{},{}",
                       last ? last->w : 0, last ? last->h : 0, bar ? bar->s : 0, at ? at->x : 0, at ? at->y : 0,
                       at ? at->w : 0, at ? at->h : 0, at ? at->left : 0, at ? at->right : 0, at ? at->top : 0,
                       at ? at->bottom : 0);
  };
  const auto oneMachine = [&](const picture& p) {
    bar = stripOf(p, dark);
    return bar && p.w == 3 * 320 && p.h == bar->s + 3 * 256 && bar->firstHidden() == 8;
  };
  ASSERT_TRUE(
      x->waitShows(id, "the fixed bar all in above the picture of one machine at three times", oneMachine, &last))
      << seen();
  // The user puts the window a little way down the screen.
  (void)x->run("xdotool windowmove " + id + " 150 120");
  ASSERT_TRUE(waitFor("the window's frame at 150,120 with a title bar", [&] {
    at = windowPlaceOf(x->name(), xid);
    return at && at->top > 0 && at->x - at->left == 150 && at->y - at->top == 120;
  })) << seen();
  const windowPlace before = *at;
  int screenW = 0, screenH = 0;
  std::istringstream(x->run("xdotool getdisplaygeometry")) >> screenW >> screenH;
  ASSERT_GT(screenH, 0);

  ASSERT_TRUE(chooseStacked(*x, id, *bar, dark));
  // As tall as the screen leaves inside the frame, five 320x256 pictures
  // (rounded to whole pixels) below the bar, the frame on the screen.
  const int roomH = screenH - before.top - before.bottom;
  ASSERT_TRUE(x->waitShows(
      id, "the stacked window as tall as the screen leaves, its frame on the screen",
      [&](const picture& p) {
        bar = stripOf(p, dark);
        at = windowPlaceOf(x->name(), xid);
        return bar && at && p.h == roomH && std::abs(4 * p.w - (p.h - bar->s)) <= 2 && !menuOpen(p, dark, bar->s) &&
               at->h == p.h && at->x - at->left >= 0 && at->y - at->top >= 0 && at->x + at->w + at->right <= screenW &&
               at->y + at->h + at->bottom <= screenH;
      },
      &last))
      << seen();

  ASSERT_TRUE(chooseOneMachineFromHelp(*x, id, *bar, dark));
  EXPECT_TRUE(x->waitShows(
      id, fmt::format("one machine at three times again, the window back at {},{}", before.x, before.y),
      [&](const picture& p) {
        at = windowPlaceOf(x->name(), xid);
        return oneMachine(p) && at && at->x == before.x && at->y == before.y && at->w == before.w && at->h == before.h;
      },
      &last))
      << seen();
  kill(r.pid, SIGTERM);
  EXPECT_EQ(waitExit(r.pid, 60s), 0);
}

// Tape > Manage Tapes... over a folder of tapes, the first with a loading
// screen of bright red paper: the grid shows its picture and the blocks pane
// lists its blocks.
TEST_F(Window, TheTapesWindowShowsTheLoadingScreen) {
  if (!haveROMs()) GTEST_SKIP() << "no ROM images in ../shared/roms";
  const fs::path settings = dir / "settings.json";
  std::ofstream(settings) << "{\n  \"version\": 1,\n  \"theme\": \"Dark\",\n  \"font\": \"Spleen\",\n"
                             "  \"fontZoom\": 2,\n  \"displayScale\": 2,\n  \"fixedMenuBar\": false\n}\n";
  const fs::path tapes = dir / "tapes";
  fs::create_directories(tapes);
  std::vector<u8> screen(6912, 0);
  std::fill(screen.begin() + 6144, screen.end(), u8(0x50));  // bright, red paper
  const auto write = [&](const std::string& name, std::initializer_list<std::vector<u8>> blocks) {
    std::ofstream f(tapes / name, std::ios::binary);
    for (const auto& b : blocks) f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  };
  write("a game.tap", {tap::EncodeProgram("loader", std::vector<u8>{1, 2, 3}, 10),
                       tap::headerBlock(3, tap::sinclairName("screen"), 6912, 16384, 0), tap::dataBlock(screen)});
  write("b.tap", {tap::EncodeProgram("other", std::vector<u8>{4, 5}, 10)});
  TarvoRun r = start({"-noaudio", "-model=48k", "-tapes-dir=" + tapes.string()});
  ASSERT_TRUE(r.started()) << r.out() << r.err();
  const std::string id = windowOf(r);
  ASSERT_FALSE(id.empty());
  std::optional<picture> last;
  ASSERT_TRUE(x->waitShows(id, "the 48K's start screen", copyright48));
  // The Tape label of the Spleen face at bar scale 1 lies at x 183 to 219;
  // its fourth row is "Manage Tapes...".
  const kovui::Theme dark = kovui::DarkTheme();
  ASSERT_TRUE(x->mouseMove(id, 600, 4));
  ASSERT_TRUE(x->waitShows(id, "the dark bar", [](const picture& p) { return brightness(p, 0, 23) < 80; }));
  ASSERT_TRUE(x->mouseMove(id, 200, 10));
  ASSERT_TRUE(x->waitShows(id, "the Tape menu with no row lit",
                           [&](const picture& p) { return menuOpen(p, dark, 24) && litRow(p, dark, 24) < 0; }));
  ASSERT_TRUE(downRows(*x, id, 3, dark, 24));
  press(id, "Return");
  const bool red = bool(x->waitShows(
      id, "the loading screen", [](const picture& p) { return count(tones(p, 0, p.h), tone::red) > 2000; }, &last));
  if (last) {
    // TARVO_KEEP_SHOTS names a folder that keeps the picture for a look.
    const char* keep = std::getenv("TARVO_KEEP_SHOTS");
    std::ofstream f((keep ? fs::path(keep) : dir) / "tapes-window.ppm", std::ios::binary);
    f << "P6\n" << last->w << " " << last->h << "\n255\n";
    f.write(reinterpret_cast<const char*>(last->rgb.data()), std::streamsize(last->rgb.size()));
  }
  EXPECT_TRUE(red) << "no loading screen in the window; see " << (dir / "tapes-window.ppm");
  kill(r.pid, SIGTERM);
  EXPECT_EQ(waitExit(r.pid, 60s), 0);
}

// A +3 saves a program to a disk whose folder takes no new file (its name is
// so long that the temporary file beside it cannot be made). At the end the
// changes are kept in a file of their own and the run says where; with no
// place to keep them either, the run says they are lost and fails.
TEST_F(Window, APlus3DiskItsFileWillNotTakeIsKeptAtTheEndOrTheRunFails) {
  for (const char* rom : {"plus3-0.rom", "plus3-1.rom", "plus3-2.rom", "plus3-3.rom"})
    if (!fs::exists(fs::path(TARVO_SHARED_DIR) / "roms" / rom)) GTEST_SKIP() << "no +3 ROM images in ../shared/roms";
  const bool cpmtools = test::HaveCommands({"cpmls"});
  Disk blank = test::plus3Disk();
  for (DiskTrack& t : blank.Tracks)
    for (DiskSector& sec : t.Sectors) std::fill(sec.Data.begin(), sec.Data.end(), 0xE5);
  const std::vector<u8> image = *blank.Serialize();
  // Boot, choose +3 BASIC, enter a line, save it, and leave. Offsets count
  // from the end of the keys before them; a line's Enter follows its text.
  std::ofstream(dir / "save.kov") << "wait-boot\n0 key down\n1s key enter\n2s type 10 print 1\n101f key enter\n"
                                     "4s type save \"t\"\n201f key enter\n14s quit\n";
  const std::string name = std::string(246, 'd') + ".dsk";
  (void)writeFile("blocked", 1);  // a file where a folder would go
  const struct {
    const char* tag;
    std::string config, temp;
    int code;
  } cases[] = {
      {"kept", (dir / "config").string(), (dir / "tmp").string(), 0},
      {"lost", (dir / "blocked" / "config").string(), (dir / "blocked" / "tmp").string(), 1},
  };
  std::vector<TarvoRun> runs;
  std::vector<std::string> disks;
  for (const auto& c : cases) {
    fs::create_directories(dir / c.tag);
    const fs::path disk = dir / c.tag / name;
    std::ofstream(disk, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    disks.push_back(disk.string());
    envOverride = {{"XDG_CONFIG_HOME", c.config}, {"TMPDIR", c.temp}};
    runs.push_back(
        start({"-noaudio", "-model=plus3", "-disk=" + disk.string(), "-script", (dir / "save.kov").string()}, c.tag));
  }
  fs::create_directories(dir / "tmp");
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.tag);
    EXPECT_EQ(waitExit(runs[i].pid, 180s), c.code) << runs[i].err();
    const std::string out = runs[i].out();
    const std::string failed =
        "the disk's changes could not be saved to " + disks[i] + ": open " + disks[i] + ": file name too long";
    if (c.code == 0) {
      const std::string want = "Warning: " + failed + ". They are kept in ";
      const auto at = out.find(want);
      ASSERT_NE(at, std::string::npos) << out;
      const auto from = at + want.size();
      const std::string file = out.substr(from, out.find('\n', from) - from);
      // The kept file is named after the disk, cut short, and the time.
      const std::string kept = (dir / "config/tarvo/unsaved-disks").string() + "/" + std::string(200, 'd') + "-";
      EXPECT_TRUE(file.starts_with(kept) && file.ends_with(".dsk")) << file;
      EXPECT_TRUE(fs::exists(file)) << file;
      if (cpmtools) {
        EXPECT_EQ(test::Shell("cpmls -f pcw -T edsk '" + file + "' | grep -v '^0:$'").out, "t\n");
      }
    } else {
      EXPECT_NE(out.find("Error: " + failed + ", nor kept in a file of their own: "), std::string::npos) << out;
      EXPECT_NE(out.find(". They are lost\n"), std::string::npos) << out;
    }
  }
}

// Action scripts run against the first machine from the first frame on; the
// runs work in the test's folder, where the shots land.
TEST_F(Window, ActionScriptsShootCheckTheScreenAndQuit) {
  if (!haveROMs()) GTEST_SKIP() << "no ROM images in ../shared/roms";
  struct Case {
    std::string name, script;
    int code;
    std::vector<std::string> out, err;
  };
  const Case cases[] = {
      {"shoot",
       "0 shot\n50 quit\n",
       0,
       {"Loaded script: shoot.kov (2 actions)\n", "script: frame 0 -> tarvo-frame000000.png\n",
        "script: frame 50 -> quit\n", "Tarvo Stopped\n"},
       {}},
      {"expect",
       "200 expect-screen 23 Sinclair\n200 expect-screen 23 xyz\n201 quit\n",
       0,
       {"script: frame 200 -> expect-screen row 23: PASS (\"Sinclair\")\n", "script: frame 201 -> quit\n"},
       {"script warning: frame 200: expect-screen row 23 FAILED: wanted \"xyz\", got \"\\x7f 1982 Sinclair "
        "Research Ltd\"\n"}},
      {"bad", "# one bad line\n-1 shot\n", 1, {"Error parsing script: bad.kov:2: negative offset \"-1\"\n"}, {}},
      // A newcomer's pause: the message shows what a line looks like.
      {"wait",
       "# wait, then quit\nwait 1s\nquit\n",
       1,
       {"Error parsing script: wait.kov:2: invalid offset \"wait\": a line is '<offset> <verb> [args...]' with the "
        "time first (as in '2s shot'), or a wait with no time (wait-boot, wait-screen, wait-attr, wait-mem, "
        "wait-tape-done, wait-stop or gif) and its arguments\n"},
       {}},
      {"gif",
       "gif demo frames=5 every=1\n0 quit\n",
       0,
       {"script: frame 0 -> recording demo.gif (5 frames, every 1, zoom=1)\n",
        " -> demo.gif (5 frames, every 1, zoom=1)\nscript: frame ", "Tarvo Stopped\n"},
       {}},
      // The byte matches before the ROM has run; the shot runs in the tick
      // that sees the boot.
      {"boot",
       "wait-mem 8000 == 0\nwait-boot\n0 shot booted\n0 quit\n",
       0,
       {"script: waiting for 8000 (0x8000) == 0 (timeout 250 frames)\n"
        "script: wait-mem matched 8000 (0x8000) == 0 (value 0) at frame 0; rebasing timeline\n"
        "script: waiting for boot (model=48k)\nscript: boot ready at frame ",
        "; rebasing timeline\nscript: frame ", " -> booted.png\n", "Tarvo Stopped\n"},
       {}},
  };
  const fs::path here = fs::current_path();
  fs::current_path(dir);
  std::vector<TarvoRun> runs;
  for (const auto& c : cases) {
    std::ofstream(dir / (c.name + ".kov")) << c.script;
    runs.push_back(start({"-noaudio", "-model=48k", "-script", c.name + ".kov"}, c.name));
  }
  fs::current_path(here);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(waitExit(runs[i].pid, 120s), c.code);
    const std::string out = runs[i].out(), err = runs[i].err();
    for (const auto& want : c.out) EXPECT_NE(out.find(want), std::string::npos) << want << "\n--- in ---\n" << out;
    for (const auto& want : c.err) EXPECT_NE(err.find(want), std::string::npos) << want << "\n--- in ---\n" << err;
    if (c.code != 0) {
      EXPECT_EQ(out.find("Tarvo Stopped"), std::string::npos) << out;
    }
  }
  EXPECT_TRUE(fs::exists(dir / "tarvo-frame000000.png"));
  EXPECT_FALSE(fs::exists(dir / "shoot.kov.png"));
  EXPECT_TRUE(fs::exists(dir / "booted.png"));
  std::ifstream f(dir / "demo.gif", std::ios::binary);
  const std::vector<u8> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  const auto gif = test::readGIF(bytes);
  ASSERT_TRUE(gif) << "demo.gif is not a GIF";
  ASSERT_EQ(gif->images.size(), 5u);
  for (const auto& im : gif->images) EXPECT_EQ(im.delay, 2);
}

// wait-stop sees the machine's stop however it came: at the frame's
// interrupt, the first thing the machine runs after the script's debug
// commands, or later in the frame.
TEST_F(Window, WaitStopSeesAStopInEitherPhaseOfTheFrame) {
  if (!haveROMs()) GTEST_SKIP() << "no ROM images in ../shared/roms";
  struct Case {
    std::string name, breakpoint, stop;
  };
  // After the start-up the processor takes the next frame's interrupt at
  // once (0x0038), then returns to the NOPs at 0x8000 and reaches 0x8010.
  const Case cases[] = {
      {"interrupt", "0038", "script: stopped: breakpoint @0038 at frame "},
      {"main", "8010", "script: stopped: breakpoint @8010 at frame "},
  };
  std::vector<TarvoRun> runs;
  for (const Case& c : cases) {
    const fs::path script = dir / (c.name + ".kov");
    std::ofstream(script) << "wait-boot\n0 debug break " << c.breakpoint
                          << "\n0 debug set pc 8000\nwait-stop 5\n0 debug regs\n0 quit\n";
    runs.push_back(start({"-noaudio", "-model=48k", "-script", script.string()}, c.name));
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(waitExit(runs[i].pid, 120s), 0) << runs[i].err();
    const std::string out = runs[i].out(), err = runs[i].err();
    EXPECT_NE(out.find(cases[i].stop), std::string::npos) << out;
    EXPECT_NE(out.find("PC=" + cases[i].breakpoint), std::string::npos) << out;
    EXPECT_EQ(err.find("TIMED OUT"), std::string::npos) << err;
  }
}

// The numbers a script's output gives after "<name>=", in order.
std::vector<u64> numbersAfter(const std::string& out, const std::string& name) {
  std::vector<u64> found;
  for (std::size_t at = out.find(name + "="); at != std::string::npos; at = out.find(name + "=", at + 1)) {
    if (at > 0 && std::isalnum(static_cast<unsigned char>(out[at - 1]))) continue;
    found.push_back(std::strtoull(out.c_str() + at + name.size() + 1, nullptr, 10));
  }
  return found;
}

// A script's debugger after a breakpoint in the ROM's interrupt (0x0038) or
// at the first instruction of a program it put at 0x8000: its step and its
// runs take the interrupts the frames give in that time and no more, read
// back from FRAMES (0x5C78, which the ROM's interrupt counts) and from what
// the program stores.
TEST_F(Window, AScriptsStepsAndRunsAfterABreakpointTakeOnlyTheFramesInterrupts) {
  if (!haveROMs()) GTEST_SKIP() << "no ROM images in ../shared/roms";
  // 8000  21 00 90  LD HL,0x9000
  // 8003  36 2A     LD (HL),0x2A
  // 8005  23        INC HL
  // 8006  36 2B     LD (HL),0x2B
  // 8008  00        NOP
  // 8009  18 FE     JR $
  const char program[] = {0x21, 0x00, char(0x90), 0x36, 0x2A, 0x23, 0x36, 0x2B, 0x00, 0x18, char(0xFE)};
  std::ofstream(dir / "p.bin", std::ios::binary).write(program, sizeof program);
  struct Case {
    std::string name, stop, then, said;
    int stored;  // the word at 0x9000, -1: not looked at
  };
  const Case cases[] = {
      {"step", "38", "2 debug step 2000", " stopped: stepped 2000", -1},
      {"run", "38", "2 debug run to 38", " stopped: breakpoint @0038", -1},
      // The frame's first T-state, where its interrupt is due: the step
      // takes it, and the program runs once the ROM's interrupt returns.
      {"program", "8000", "2 debug step\n3 debug run to 8009", " stopped: breakpoint @8009", 0x2B2A},
      {"watch", "8000", "2 debug watch 9000\n3 debug run", " stopped: watch @9000 00->2A (by PC 8003)", 0x2A},
  };
  std::vector<TarvoRun> runs;
  for (const Case& c : cases) {
    std::ofstream(dir / (c.name + ".kov"))
        << "wait-boot\n0 bin " << (dir / "p.bin").string() << " 8000\n0 debug b " << c.stop
        << "\nwait-stop 100\n0 dump-mem 5C78 16 f1\n1 debug b -" << c.stop << "\n"
        << c.then << "\n5 dump-mem 5C78 16 f2\n6 dump-mem 9000 16 m\n7 quit\n";
    runs.push_back(start({"-noaudio", "-model=48k", "-script", (dir / (c.name + ".kov")).string()}, c.name));
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(waitExit(runs[i].pid, 120s), 0) << runs[i].err();
    const std::string out = runs[i].out();
    EXPECT_NE(out.find(c.said + "\n"), std::string::npos) << out;
    const std::vector<u64> f1 = numbersAfter(out, "f1"), f2 = numbersAfter(out, "f2"), mem = numbersAfter(out, "m");
    ASSERT_EQ(f1.size(), 1u) << out;
    ASSERT_EQ(f2.size(), 1u) << out;
    EXPECT_EQ(f2[0], f1[0] + 1) << "FRAMES counts one interrupt";
    if (c.stored >= 0) {
      ASSERT_EQ(mem.size(), 1u) << out;
      EXPECT_EQ(mem[0], u64(c.stored)) << out;
    }
    if (c.name == "run") {
      // The wait's stop and the run's, a frame's length apart, give or take
      // the instruction under way when each frame began.
      const std::vector<u64> cycles = numbersAfter(out, "cyc");
      ASSERT_EQ(cycles.size(), 2u) << out;
      EXPECT_NEAR(double(cycles[1] - cycles[0]), 69888.0, 24.0) << out;
    }
  }
}

// A script's resume lets the machine run on after a step of its debugger,
// though the console opened on the step's stop: 50 frames later the cycle
// count and FRAMES have moved on by about 50 frames.
TEST_F(Window, AScriptsResumeRunsTheMachineAfterAStep) {
  if (!haveROMs()) GTEST_SKIP() << "no ROM images in ../shared/roms";
  const char loop[] = {0x21, 0x00, char(0x90), 0x34, 0x18, char(0xFD)};  // LD HL,0x9000; INC (HL); JR 0x8003
  std::ofstream(dir / "lp.bin", std::ios::binary).write(loop, sizeof loop);
  std::ofstream(dir / "resume.kov") << "wait-boot\n0 bin " << (dir / "lp.bin").string()
                                    << " 8000\n1 debug b 8003\nwait-stop 100\n0 debug b -8003\n1 debug step 1\n"
                                       "2 dump-mem 5C78 16 f1\n3 resume\n53 debug regs\n54 dump-mem 5C78 16 f2\n"
                                       "55 quit\n";
  TarvoRun r = start({"-noaudio", "-model=48k", "-script", (dir / "resume.kov").string()});
  EXPECT_EQ(waitExit(r.pid, 120s), 0) << r.err();
  const std::string out = r.out();
  EXPECT_NE(out.find(" stopped: stepped 1\n"), std::string::npos) << out;
  // The breakpoint's stop, the step's and the registers 50 frames on.
  const std::vector<u64> cycles = numbersAfter(out, "cyc"), f1 = numbersAfter(out, "f1"), f2 = numbersAfter(out, "f2");
  ASSERT_EQ(cycles.size(), 3u) << out;
  ASSERT_EQ(f1.size(), 1u) << out;
  ASSERT_EQ(f2.size(), 1u) << out;
  EXPECT_GE(cycles[2], cycles[1] + 45u * 69888) << out;
  EXPECT_GE(f2[0] - f1[0], 45u) << out;
  EXPECT_LE(f2[0] - f1[0], 52u) << out;
}

// -autorun with the real ROMs: BASIC text tokenised into a tape, and a
// tape image, typed in and run once the machine has started; an action
// script waits for what the program leaves on the screen or in memory.
TEST_F(Window, AutorunLoadsItsFileAndRunsTheProgram) {
  if (!haveROMs()) GTEST_SKIP() << "no ROM images in ../shared/roms";
  std::ofstream(dir / "p.bas") << "10 PRINT \"HI\"\n";
  // 10 POKE 16384,255
  const std::vector<u8> poke{0x00, 0x0A, 23,  0x00, 0xF4, '1', '6',  '3',  '8',  '4',  0x0E, 0x00, 0x00, 0x00,
                             0x40, 0x00, ',', '2',  '5',  '5', 0x0E, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x0D};
  const std::vector<u8> tape = tap::EncodeProgram("poke", poke, 10);
  std::ofstream(dir / "poke.tap", std::ios::binary)
      .write(reinterpret_cast<const char*>(tape.data()), std::streamsize(tape.size()));
  std::ofstream(dir / "bas.kov")
      << "wait-screen 2 HI timeout=3000\n0 expect-screen 1 Program: p\n0 expect-screen 2 HI\n0 quit\n";
  std::ofstream(dir / "tap.kov") << "wait-mem 4000 == 255 timeout=3000\n0 expect-screen 1 Program: poke\n0 quit\n";
  // The 128K's run looks at memory only.
  std::ofstream(dir / "mem.kov") << "wait-mem 4000 == 255 timeout=3000\n0 quit\n";
  struct Case {
    std::string model, file, script;
    std::vector<std::string> out;
  };
  const std::string poked = "wait-mem matched 4000 (0x4000) == 255 (value 255)";
  const Case cases[] = {
      {"48k",
       "p.bas",
       "bas.kov",
       {"wait-screen matched \"HI\" on row 2", "expect-screen row 1: PASS (\"Program: p\")",
        "expect-screen row 2: PASS (\"HI\")"}},
      {"48k", "poke.tap", "tap.kov", {poked, "expect-screen row 1: PASS (\"Program: poke\")"}},
      {"128k", "poke.tap", "mem.kov", {poked}},
  };
  const fs::path here = fs::current_path();
  fs::current_path(dir);
  std::vector<TarvoRun> runs;
  for (std::size_t i = 0; i < std::size(cases); ++i)
    runs.push_back(
        start({"-noaudio", "-model=" + cases[i].model, "-autorun=" + cases[i].file, "-script", cases[i].script},
              "autorun" + std::to_string(i)));
  fs::current_path(here);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.model + " " + c.file);
    EXPECT_EQ(waitExit(runs[i].pid, 180s), 0);
    const std::string out = runs[i].out(), err = runs[i].err();
    for (const auto& want : c.out) EXPECT_NE(out.find(want), std::string::npos) << want << "\n--- in ---\n" << out;
    EXPECT_EQ(err.find("TIMED OUT"), std::string::npos) << err;
    EXPECT_EQ(err.find("FAILED"), std::string::npos) << err;
  }
}

// Tapes at start, on the running program. A tape whose machine code loads
// the rest from turbo blocks (made here by snap2tzx), given with -tape in
// the default fast mode or with -autorun, loads and runs its program; the
// -tape file is noted among the recent tapes and its block list shows a
// name's control bytes as question marks. A 128K's autoload chooses the
// menu's Tape Loader within its first seconds, and the program it loads
// keeps its screen.
TEST_F(Window, TapesAtStartLoadRunAndKeepTheirScreen) {
  if (!haveROMs()) GTEST_SKIP() << "no ROM images in ../shared/roms";
  if (!fs::exists(fs::path(TARVO_SHARED_DIR) / "roms" / "128-1.rom")) GTEST_SKIP() << "no 128K ROM images";
  const std::string tzx = test::writeTurboTape(dir.string(), "own");
  if (tzx.empty()) GTEST_SKIP() << test::kNoSnap2tzx;
  // 10 POKE 16384,255
  const std::vector<u8> poke{0x00, 0x0A, 23,  0x00, 0xF4, '1', '6',  '3',  '8',  '4',  0x0E, 0x00, 0x00, 0x00,
                             0x40, 0x00, ',', '2',  '5',  '5', 0x0E, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x0D};
  const std::vector<u8> tape = tap::EncodeProgram("poke", poke, 10);
  std::ofstream(dir / "poke.tap", std::ios::binary)
      .write(reinterpret_cast<const char*>(tape.data()), std::streamsize(tape.size()));
  std::ofstream(dir / "own.kov") << "wait-mem 9000 == 90 timeout=4000\n0 quit\n";
  std::ofstream(dir / "keep.kov") << "wait-mem 4000 == 255 timeout=2000\n1000 expect-mem 4000 == 255\n1001 quit\n";
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::vector<std::string> out;
  };
  const std::string ran = "wait-mem matched 9000 (0x9000) == 90 (value 90) at frame ";
  const Case cases[] = {
      {"tape",
       {"-model=48k", "-tape", tzx, "-script", (dir / "own.kov").string()},
       {"Tape mode: Fast\n", "Tape autoload: the machine is typing the load command\n",
        "    0: Header '??own' Program 998 bytes\n", ran}},
      {"autorun", {"-model=48k", "-autorun=" + tzx, "-script", (dir / "own.kov").string()}, {ran}},
      {"keep",
       {"-model=128k", "-tape", (dir / "poke.tap").string(), "-script", (dir / "keep.kov").string()},
       {"wait-mem matched 4000 (0x4000) == 255 (value 255) at frame ",
        "expect-mem 4000 (0x4000) == 255: PASS (value 255)"}},
  };
  const fs::path base = dir;
  std::vector<TarvoRun> runs;
  for (const Case& c : cases) {
    dir = base / c.name;  // each run its own settings file
    fs::create_directories(dir);
    std::vector<std::string> args{"-noaudio"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    runs.push_back(start(args, c.name));
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(waitExit(runs[i].pid, 300s), 0);
    const std::string out = runs[i].out(), err = runs[i].err();
    for (const auto& want : c.out) EXPECT_NE(out.find(want), std::string::npos) << want << "\n--- in ---\n" << out;
    EXPECT_EQ(err.find("TIMED OUT"), std::string::npos) << err;
    EXPECT_EQ(err.find("FAILED"), std::string::npos) << err;
    if (c.name == "tape") {
      const std::string settings = slurp((base / c.name / "settings.json").string());
      EXPECT_NE(settings.find("\"recentTapes\""), std::string::npos) << settings;
      EXPECT_NE(settings.find(tzx), std::string::npos) << settings;
    }
    if (c.name == "keep") {
      // The program ran within the first seconds: the loader was chosen early.
      const std::size_t at = out.find(c.out[0]);
      ASSERT_NE(at, std::string::npos);
      const int frame = std::stoi(out.substr(at + c.out[0].size()));
      EXPECT_LT(frame, 400) << out;
    }
  }
  dir = base;
}

// A tape with a loader of its own (snap2tzx's BASIC loader and turbo loader)
// given with -tape to the 128K-class models, whose autoload chooses the
// start-up menu's Tape Loader: in the fast and turbo modes the program it
// loads runs no later than in the accurate mode. The cases cover each model,
// each loading speed and each mode at least once (the whole product is too
// slow for the sanitizer build). The +3's accurate run is the case whose
// Loader tries the disk drive first, seconds before the tape's loader
// listens. The script watches nothing until the tape has stopped, so the
// tape plays through the frames the user's does.
TEST_F(Window, OwnLoaderTapesLoadThroughTheTapeLoaderInEveryMode) {
  if (!haveROMs()) GTEST_SKIP() << "no ROM images in ../shared/roms";
  for (const char* rom : {"128-1.rom", "plus2-1.rom", "plus3-3.rom"})
    if (!fs::exists(fs::path(TARVO_SHARED_DIR) / "roms" / rom)) GTEST_SKIP() << "no " << rom;
  struct Case {
    std::string model;
    int speed;
    std::string mode;
  };
  const Case cases[] = {{"128k", 0, "fast"}, {"plus2", 3, "turbo"}, {"plus2a", 5, "turbo"}, {"plus3", 5, "fast"}};
  // By frame 250 the menu's choice is made and the tape plays (the waits
  // begin as soon as they come up: a timed line holds them back).
  const int tapeFrom = 250;
  std::ofstream(dir / "load.kov") << tapeFrom
                                  << " expect-mem 9000 == 0\nwait-tape-done timeout=8000\n"
                                     "wait-mem 9000 == 90 timeout=500\n0 quit\n";
  const fs::path base = dir;
  std::map<std::string, TarvoRun> runs;
  const auto run = [&](const std::string& model, int speed, const std::string& mode) {
    const std::string tag = model + "-" + std::to_string(speed) + "-" + mode;
    if (runs.contains(tag)) return tag;
    const std::string tzx = test::writeTurboTape(base.string(), "own" + std::to_string(speed), speed);
    if (tzx.empty()) return std::string();
    dir = base / tag;  // each run its own settings file
    fs::create_directories(dir);
    runs[tag] = start(
        {"-noaudio", "-model=" + model, "-tapemode=" + mode, "-tape", tzx, "-script", (base / "load.kov").string()},
        tag);
    return tag;
  };
  std::vector<std::pair<std::string, std::string>> pairs;  // a run and its accurate run
  for (const Case& c : cases) {
    const std::string tag = run(c.model, c.speed, c.mode);
    if (tag.empty()) GTEST_SKIP() << test::kNoSnap2tzx;
    pairs.emplace_back(tag, run(c.model, c.speed, "accurate"));
  }
  dir = base;
  // The frame at which the program's mark showed, or -1.
  const auto ranAt = [](const std::string& out) {
    const std::string done = "wait-tape-done satisfied at frame ";
    const std::string ran = "wait-mem matched 9000 (0x9000) == 90 (value 90) at frame ";
    const std::size_t d = out.find(done), r = out.find(ran);
    if (d == std::string::npos || r == std::string::npos) return -1;
    // The tape played when the wait began: the program came from it.
    if (std::stoi(out.substr(d + done.size())) <= tapeFrom) return -1;
    return std::stoi(out.substr(r + ran.size()));
  };
  for (auto& [tag, r] : runs) EXPECT_EQ(waitExit(r.pid, 600s), 0) << tag;
  for (const auto& [tag, accurateTag] : pairs) {
    SCOPED_TRACE(tag);
    const std::string out = runs[tag].out(), accurateOut = runs[accurateTag].out();
    EXPECT_NE(out.find("Tape autoload: the machine is typing the load command\n"), std::string::npos) << out;
    const int frames = ranAt(out), accurateFrames = ranAt(accurateOut);
    ASSERT_GT(accurateFrames, 0) << accurateOut << runs[accurateTag].err();
    ASSERT_GT(frames, 0) << out << runs[tag].err();
    EXPECT_LE(frames, accurateFrames) << out << "--- accurate ---\n" << accurateOut;
    std::printf("%s: the program ran at frame %d (%s: %d)\n", tag.c_str(), frames, accurateTag.c_str(), accurateFrames);
  }
}

// A program brought in by a tape with its own loader sets the border green
// while the tape still plays (its last block's gap): the write reaches the
// machine, as it does when the same snapshot is opened.
TEST_F(Window, APortWriteOfALoadedProgramTakesEffect) {
  if (!haveROMs()) GTEST_SKIP() << "no ROM images in ../shared/roms";
  const std::string tzx = test::writeSnapshotTape(dir.string(), "green", test::greenBorderSnapshot(), 5);
  if (tzx.empty()) GTEST_SKIP() << test::kNoSnap2tzx;
  TarvoRun r = start({"-noaudio", "-model=48k", "-tape", tzx});
  ASSERT_TRUE(r.started()) << r.out() << r.err();
  const std::string id = windowOf(r);
  ASSERT_FALSE(id.empty());
  tone border = tone::other, paper = tone::other;
  EXPECT_TRUE(pollUntil(
      [&] {
        auto p = shot(id);
        if (!p) return false;
        border = toneOf(p->at(2, p->h / 2));
        paper = toneOf(p->at(p->w / 2, p->h / 2));
        return paper == tone::red && border == tone::green;
      },
      240s))
      << "the paper turned red and the border green; last seen: paper " << int(paper) << ", border " << int(border)
      << "\n"
      << r.out();
  kill(r.pid, SIGTERM);
  (void)waitExit(r.pid, 60s);
}

// A Next started from the command line boots from its boot files (here a
// boot ROM that turns the border red) with the own card in slot 2, through
// the menu bar's start of a Next. A card in slot 2 that Tarvo cannot read
// (4096 zero bytes here, or the one -sdcard2 names) is said at start.
TEST_F(Window, ANextBootsFromItsBootFiles) {
  if (!haveROMs()) GTEST_SKIP() << "no ROM images in ../shared/roms";
  const std::string boot = (dir / "boot").string();
  std::vector<u8> rom(8192, 0);
  const u8 code[] = {0x3E, 0x02, 0xD3, 0xFE, 0x18, 0xFE};  // ld a,2 / out (0xFE),a / jr $
  std::copy(std::begin(code), std::end(code), rom.begin());
  test::writeBootFiles(boot, rom);
  (void)writeFile("boot/tarvo-card.img", 4096);
  TarvoRun r = start({"-noaudio", "-model=next", "-next-files", boot});
  ASSERT_TRUE(r.started()) << r.out() << r.err();
  const std::string out = r.out();
  EXPECT_NE(out.find("Next boot chain attached from " + boot +
                     ": nextboot.rom, enNxtmmc.rom, next-card.img (write-protected: false)\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Second SD card: " + boot +
                     "/tarvo-card.img (write-protected: false)\nWarning: The card in slot 2, tarvo-card.img, is not "
                     "a FAT32 card Tarvo can read: "),
            std::string::npos)
      << out;
  const std::string id = windowOf(r);
  ASSERT_FALSE(id.empty());
  EXPECT_TRUE(x->waitShows(id, "the border to turn red",
                           [](const picture& p) { return toneOf(p.at(2, p.h / 2)) == tone::red; }));
  kill(r.pid, SIGTERM);
  (void)waitExit(r.pid, 60s);

  const std::string junk = writeFile("junk.img", 1 << 20, 0x5A);
  TarvoRun second = start({"-noaudio", "-model=next", "-next-files", boot, "-sdcard2", junk}, "second");
  ASSERT_TRUE(second.started()) << second.out() << second.err();
  EXPECT_NE(second.out().find("Second SD card: " + junk +
                              " (write-protected: false)\nWarning: The card in slot 2, junk.img, is not a FAT32 "
                              "card Tarvo can read: "),
            std::string::npos)
      << second.out();
  kill(second.pid, SIGTERM);
  (void)waitExit(second.pid, 60s);
}

// The bounding box of the pixels of one colour in rows [y0, y1); empty
// (x1 <= x0) when there are none.
struct box {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
box boxOf(const picture& p, std::array<u8, 3> colour, int y0, int y1) {
  box b{p.w, p.h, 0, 0};
  for (int y = y0; y < std::min(y1, p.h); y++)
    for (int x = 0; x < p.w; x++)
      if (p.at(x, y) == colour) {
        b.x0 = std::min(b.x0, x);
        b.y0 = std::min(b.y0, y);
        b.x1 = std::max(b.x1, x + 1);
        b.y1 = std::max(b.y1, y + 1);
      }
  return b;
}

// The pixels of [x0, x1) x [y0, y1) that changed by more than limit in
// some channel between two pictures of the same size.
int bigChanges(const picture& a, const picture& b, int x0, int y0, int x1, int y1, int limit) {
  int n = 0;
  for (int y = y0; y < y1; y++)
    for (int x = x0; x < x1; x++) {
      const auto p = a.at(x, y), q = b.at(x, y);
      for (int c = 0; c < 3; c++)
        if (std::abs(int(p[std::size_t(c)]) - int(q[std::size_t(c)])) > limit) {
          n++;
          break;
        }
    }
  return n;
}

// A 48K plays a tape pulse by pulse with the small cassette: the deck sits
// in the 64-pixel top border band of the zoom-2 window (too low for the big
// cassette, which would go over the picture), and a second later its reels
// have turned and its time has moved on.
TEST_F(Window, TheTapeDeckPlaysInTheTopBorderBand) {
  if (!haveROMs()) GTEST_SKIP() << "no ROM images in ../shared/roms";
  std::ofstream(dir / "settings.json") << "{\n  \"version\": 1,\n  \"theme\": \"Dark\",\n  \"font\": \"Spleen\",\n"
                                          "  \"fontZoom\": 1,\n  \"displayScale\": 2,\n  \"fixedMenuBar\": false,\n"
                                          "  \"tapeAutoload\": true,\n  \"tapeCassette\": \"small\"\n}\n";
  // A minute and more of tape: a program and a screen of bytes.
  std::vector<u8> screen(6912);
  for (std::size_t i = 0; i < screen.size(); i++) screen[i] = u8(i * 37 + 11);
  const fs::path tape = dir / "game.tap";
  {
    std::ofstream f(tape, std::ios::binary);
    for (const auto& b : {tap::EncodeProgram("deck", std::vector<u8>{1, 2, 3}, 10),
                          tap::headerBlock(3, tap::sinclairName("screen"), 6912, 16384, 0), tap::dataBlock(screen)})
      f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  }
  TarvoRun r = start({"-noaudio", "-model=48k", "-tape", tape.string(), "-tapemode=accurate"});
  ASSERT_TRUE(r.started()) << r.out() << r.err();
  const std::string id = windowOf(r);
  ASSERT_FALSE(id.empty());
  // The cassette's paper label is the only pixels of this grey.
  constexpr std::array<u8, 3> kPaper{246, 246, 246};
  std::optional<picture> first, second;
  box label, before;
  // Shown and at rest: the label stays where it was in the last picture.
  const bool shown = pollUntil(
      [&] {
        first = shot(id);
        if (!first || first->w != 640 || first->h != 512) return false;
        before = std::exchange(label, boxOf(*first, kPaper, 0, first->h));
        return label.x1 > label.x0 && label.x0 == before.x0 && label.y0 == before.y0 && label.x1 == before.x1 &&
               label.y1 == before.y1;
      },
      kWaitLimit);
  ASSERT_TRUE(shown) << "no cassette on the window";
  EXPECT_GE(label.y0, 2);
  EXPECT_LE(label.y1, 62) << "the deck is not in the top band";
  // The panel is centred in the band around the cassette: its text lies
  // between the label and the cassette's left offset from the right edge.
  const double unit = double(label.x1 - label.x0) / 446;
  const int right = first->w - (label.x0 - int(33 * unit));
  // Shots are taken until the reels have turned and the time has moved on
  // since the first.
  bool turned = false, timed = false;
  pollUntil(
      [&] {
        second = shot(id);
        if (!second || second->w != first->w || second->h != first->h) return false;
        // The cassette is opaque; the border stripes that show through the
        // panel change its pixels by less than 80.
        turned = turned || bigChanges(*first, *second, label.x0, label.y0, label.x1, label.y1, 30) > 0;
        timed = timed || bigChanges(*first, *second, label.x1 + 4, label.y0, right, label.y1, 80) > 0;
        return turned && timed;
      },
      kWaitLimit);
  EXPECT_TRUE(turned) << "the reels did not turn";
  EXPECT_TRUE(timed) << "the time did not move on";
  const box later = boxOf(*second, kPaper, 0, second->h);
  EXPECT_EQ(later.y0, label.y0);
  EXPECT_EQ(later.y1, label.y1);
  kill(r.pid, SIGTERM);
}

// An exported 128K program given another model and snapshot on its command
// line still starts its own machine, from the state it carries.
TEST_F(Window, AnExportedProgramStartsItsOwnMachine) {
  if (!haveROMs()) GTEST_SKIP() << "no ROM images in ../shared/roms";
  Program p{.Model = "128k", .Version = std::string(kVersion)};
  p.Snapshot = resetMachineSnapshot("128k", (fs::path(TARVO_SHARED_DIR) / "roms").string());
  ASSERT_FALSE(p.Snapshot.empty());
  const std::string exe = (dir / "game.exe").string();
  writeProgramFile(TARVO_EXE, exe, p);
  (void)writeFile("x.sna", 49179);
  TarvoRun r = start({"-noaudio", "-escape=on", "-model=48k", "-snapshot=" + (dir / "x.sna").string()}, "run", exe);
  ASSERT_TRUE(r.started()) << r.out() << r.err();
  const std::string id = windowOf(r);
  ASSERT_FALSE(id.empty());
  // The 128K runs from its reset into its start menu, in the frame loop that takes the keys.
  ASSERT_TRUE(x->waitShows(id, "the 128K's start menu", menu128));
  press(id, "Escape");
  EXPECT_EQ(waitExit(r.pid, 60s), 0);
  const std::string out = r.out();
  EXPECT_NE(out.find("Loaded TVS snapshot: (this program)\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Tarvo Started - 128k mode\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("x.sna"), std::string::npos) << out;
  EXPECT_EQ(r.err(), "");
}

// A program's view: settings that pass replace the settings file's, settings
// that fail leave them in use; either way the file is left as it was.
TEST_F(Window, AProgramsViewReplacesTheSettingsAndNothingIsSaved) {
  if (!haveROMs()) GTEST_SKIP() << "no ROM images in ../shared/roms";
  const std::string file =
      "{\n  \"version\": 1,\n  \"theme\": \"Spectrum\",\n  \"font\": \"Spleen\",\n  \"fontZoom\": 3,\n"
      "  \"displayScale\": 3,\n  \"fixedMenuBar\": false\n}\n";
  std::ofstream(dir / "settings.json") << file;
  auto scale2 = settingsconfig::parseAndValidate(
      R"({"version":1,"theme":"Spectrum","font":"Spleen","fontZoom":3,"displayScale":2,"fixedMenuBar":false})",
      {"Spectrum"}, {"Spleen"});
  ASSERT_TRUE(scale2);
  settingsconfig::Settings failing = *scale2;
  failing.Theme = "Neon";
  const std::string roms = (fs::path(TARVO_SHARED_DIR) / "roms").string();

  // The window's width for a program of that view.
  auto widthWith = [&](std::optional<ProgramView> view, const std::string& tag) -> int {
    Program p{.Model = "48k", .Version = std::string(kVersion)};
    p.Snapshot = resetMachineSnapshot("48k", roms);
    p.View = std::move(view);
    const std::string exe = (dir / (tag + ".exe")).string();
    writeProgramFile(TARVO_EXE, exe, p);
    TarvoRun r = start({"-noaudio", "-escape=on"}, tag, exe);
    if (!r.started()) {
      ADD_FAILURE() << tag << ": " << r.out() << r.err();
      return -1;
    }
    const std::string id = windowOf(r);
    // The 48K's start screen, in the frame loop that takes the keys.
    std::optional<picture> pic;
    EXPECT_TRUE(x->waitShows(id, "the 48K's start screen", copyright48, &pic)) << tag;
    press(id, "Escape");
    EXPECT_EQ(waitExit(r.pid, 60s), 0) << tag;
    EXPECT_EQ(slurp((dir / "settings.json").string()), file) << tag;
    return pic ? pic->w : -1;
  };
  const int own = widthWith(std::nullopt, "plain");
  const int passed = widthWith(ProgramView{.Settings = *scale2}, "passed");
  const int failed = widthWith(ProgramView{.Settings = failing}, "failed");
  const int noBorder = widthWith(ProgramView{.Settings = failing, .Border = false}, "noborder");
  ASSERT_GT(own, 0);
  EXPECT_EQ(passed * 3, own * 2);
  EXPECT_EQ(failed, own);
  EXPECT_LT(noBorder, own);
}

// A Next picked without boot files opens the first-start window at once; the
// addresses typed into its two fields are what the setup downloads from once
// Enter is pressed (a loopback server that answers 404 sees the request).
TEST_F(Window, TheNextsFirstStartWindowTakesTypedAddresses) {
  if (!haveROMs()) GTEST_SKIP() << "no ROM images in ../shared/roms";
  fetch::test::Server srv;
  const fs::path home = dir / "home", files = dir / "next-files";
  fs::create_directories(home);
  fs::create_directories(files);
  envOverride = {{"HOME", home.string()}, {"XDG_CONFIG_HOME", home.string()}, {"NEXT_FILES", ""}};
  TarvoRun r = start({"-noaudio", "-model=next", "-next-files=" + files.string()});
  ASSERT_TRUE(r.started()) << r.out() << r.err();
  const std::string id = windowOf(r);
  ASSERT_FALSE(id.empty());
  // The focused field wears a ring of the theme's selection colour: the rows
  // of its top and bottom edges ({-1, -1}: none), and what lies between.
  const std::array<u8, 3> sel = rgb(kovui::SpectrumTheme().SelFill);
  const auto ring = [&](const picture& p) {
    std::pair<int, int> edges{-1, -1};
    for (int y = 0; y < p.h; y++) {
      int n = 0;
      for (int x = 0; x < p.w; x++) n += p.at(x, y) == sel;
      if (n > 40) edges = {edges.first < 0 ? y : edges.first, y};
    }
    return edges;
  };
  const auto inside = [](const picture& p, std::pair<int, int> edges) {
    return std::vector<u8>(p.rgb.begin() + std::ptrdiff_t(edges.first + 2) * p.w * 3,
                           p.rgb.begin() + std::ptrdiff_t(edges.second - 1) * p.w * 3);
  };
  // An address typed into the focused field: it shows there.
  const auto typeAddress = [&](const std::string& url, std::pair<int, int> field) {
    std::optional<picture> before = shot(id);
    ASSERT_TRUE(before);
    ASSERT_TRUE(x->type(id, url));
    ASSERT_TRUE(x->waitShows(id, "the typed address in the field",
                             [&](const picture& p) { return inside(p, field) != inside(*before, field); }));
  };
  // The Distribution field has the focus first; Tab moves it to the Boot ROM field.
  std::pair<int, int> first, second;
  ASSERT_TRUE(x->waitShows(id, "the first-start window with its first field focused",
                           [&](const picture& p) { return (first = ring(p)).first >= 0; }));
  typeAddress(srv.URL("/dist.zip"), first);
  if (HasFatalFailure()) return;
  press(id, "Tab");
  ASSERT_TRUE(x->waitShows(id, "the second field focused",
                           [&](const picture& p) { return (second = ring(p)).first > first.second; }))
      << "the first field's ring lay on rows " << first.first << " to " << first.second
      << "; the rows of the selection colour in the last picture: " << second.first << " to " << second.second;
  typeAddress(srv.URL("/boot.rom"), second);
  if (HasFatalFailure()) return;
  press(id, "Return");
  ASSERT_TRUE(waitFor("a request to the loopback server", [&] { return !srv.Requests().empty(); }));
  EXPECT_EQ(srv.Requests()[0].path, "/boot.rom");
  EXPECT_FALSE(fs::exists(files / "nextboot.rom"));
  kill(r.pid, SIGTERM);
  EXPECT_EQ(waitExit(r.pid, 60s), 0);
}

}  // namespace
}  // namespace tarvo::e2e
