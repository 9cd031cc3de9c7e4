// Test helpers for the deck: a factory of bare machines with real sound
// engines, an audio device that can refuse to open, a floppy controller and a
// window of the test's own, the log's lines, and synthetic mouse and key input.
#pragma once

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/deck/deck.hpp"
#include "app/input/files_testing.hpp"
#include "base/log.hpp"

namespace tarvo::test {

class FakeAudioDevice final : public AudioDevice {
 public:
  void Close() override { open = false; }
  Result<void> Open(SampleSource) override {
    if (fail) return std::unexpected(Error("no output device"));
    open = true;
    return {};
  }
  bool fail = false;
  bool open = false;
};

// A floppy controller holding one disk; saving writes the marker text to the
// disk's file.
class FakeFloppy final : public FloppyPorts {
 public:
  u8 ReadStatus() override { return 0x80; }
  u8 ReadData() override { return 0xFF; }
  void WriteData(u8) override {}
  std::optional<DeckDisk> disk;
  std::string tick;        // the next disk tick's message
  std::string refuse;      // a save that fails with this text
  std::string keepRefuse;  // keeping the changes elsewhere fails with this text
  int saves = 0;
};

inline FakeFloppy* floppyOf(Tarvo& m) { return dynamic_cast<FakeFloppy*>(m.io.fdc.get()); }

// The deck's devices over FakeFloppy, and card slots kept per machine.
struct FakeDevices {
  std::map<const Tarvo*, DeckCards> cards;
  std::vector<const Tarvo*> detached;

  DeckDevices hooks() {
    DeckDevices d;
    d.fdcTick = [](Tarvo& m, i64, i64) {
      FakeFloppy* f = floppyOf(m);
      return f ? std::exchange(f->tick, "") : std::string();
    };
    d.disk = [](Tarvo& m) -> std::optional<DeckDisk> {
      FakeFloppy* f = floppyOf(m);
      return f ? f->disk : std::nullopt;
    };
    d.saveDisk = [](Tarvo& m) -> Result<void> {
      FakeFloppy* f = floppyOf(m);
      if (!f->refuse.empty()) return std::unexpected(Error(f->refuse));
      std::ofstream(f->disk->path, std::ios::trunc) << "written";
      f->disk->modified = false;
      f->saves++;
      return {};
    };
    d.keepDisk = [](Tarvo& m) -> Result<std::string> {
      FakeFloppy* f = floppyOf(m);
      if (!f->keepRefuse.empty()) return std::unexpected(Error(f->keepRefuse));
      return f->disk->path + ".kept";
    };
    d.cards = [this](Tarvo& m) {
      auto it = cards.find(&m);
      return it == cards.end() ? DeckCards{} : it->second;
    };
    d.detachNextBootChain = [this](Tarvo& m) { detached.push_back(&m); };
    return d;
  }
};

class FakeDeckWindow final : public DeckWindow {
 public:
  bool Ready() const override { return true; }
  i64 MonitorWidth() const override { return mw; }
  i64 MonitorHeight() const override { return mh; }
  gfx::Vec2i MonitorPosition() const override { return monitorAt; }
  // As the real window's: the room the window system tells, else the monitor.
  gfx::RectI Room() const override {
    return room.w > 0 && room.h > 0 ? room : gfx::RectI{monitorAt.x, monitorAt.y, int(mw), int(mh)};
  }
  gfx::Vec2i Position() const override { return at; }
  void SetPosition(int x, int y) override { at = {x, y}, moves++; }
  bool Borderless() const override { return borderless; }
  bool Resized() const override { return resized; }
  std::span<const gfx::Vec2i> SizesReported() const override { return reported; }
  i64 Width() const override { return w; }
  i64 Height() const override { return h; }

  i64 mw = 0, mh = 0, w = 640, h = 512;
  gfx::Vec2i monitorAt, at;
  gfx::RectI room;  // zero sized: the window system tells none
  std::vector<gfx::Vec2i> reported;
  bool borderless = false, resized = false;
  int moves = 0;
};

// Collects the log's lines written by the test's own thread while it lives
// (a machine's background tasks log too, from their own threads).
struct LogLines {
  std::vector<std::string> lines;
  LogLines() {
    SetLogSink([this, me = std::this_thread::get_id()](std::string_view l) {
      if (std::this_thread::get_id() == me) lines.emplace_back(l);
    });
  }
  ~LogLines() { SetLogSink(nullptr); }
  [[nodiscard]] bool has(std::string_view line) const {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  // The lines that begin with prefix, in order.
  [[nodiscard]] std::vector<std::string> starting(std::string_view prefix) const {
    std::vector<std::string> out;
    for (const auto& l : lines)
      if (l.starts_with(prefix)) out.push_back(l);
    return out;
  }
};

// A deck of bare machines (no ROM) on a display manager without a window.
struct DeckFixture {
  FakeAudioDevice device;
  FakeDeckClock clock;
  FakeDeckWindow window;
  FakeDevices devices;
  test::NoMedia media;
  MachineFiles files = media.files();
  std::unique_ptr<Tarvo> firstOwned = machine();
  std::unique_ptr<DisplayManager> dm = NewDisplayManager(&firstOwned->screen);
  std::vector<std::string> notices;  // "<machine number>: <text>"
  std::unique_ptr<machineDeck> deck;

  explicit DeckFixture(std::string_view firstModel = "48k") {
    Tarvo& first = *firstOwned;
    first.SetDisplay(dm.get());
    first.audio->Engine()->SetDevice(&device);
    EXPECT_TRUE(first.audio->Engine()->Initialize().has_value());
    deck = newMachineDeck(
        std::move(firstOwned), firstModel, dm.get(), &device, [](std::string_view) { return machine(); }, files);
    deck->clock = &clock;
    deck->window = &window;
    deck->devices = devices.hooks();
  }
  ~DeckFixture() {
    for (auto& r : deck->machines) r->zx->audio->Engine()->Close();
    if (deck->idle) deck->idle->audio->Engine()->Close();
  }

  static std::unique_ptr<Tarvo> machine() { return NewTarvo(kAudioBackendStream); }

  // Adds machines up to n in all, each with a notice hook of its own.
  void fill(i64 n, std::string_view model = "48k") {
    while (static_cast<i64>(deck->machines.size()) < n) deck->add(model);
    for (auto& r : deck->machines) {
      Tarvo* m = r->zx.get();
      m->OnNotice = [this, m](std::string_view t) {
        notices.push_back(std::to_string(deck->numberOf(m)) + ": " + std::string(t));
      };
    }
  }
  Tarvo& at(i64 number) { return *deck->machineAt(number); }
};

// Synthetic SDL input gathered by an input state: the pointer, the left
// button and keys.
struct SyntheticInput {
  gfx::InputState in;
  void begin() { in.BeginFrame(); }
  void move(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x, e.motion.y = y;
    in.Handle(e);
  }
  void button(bool down, int x, int y) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = x, e.button.y = y;
    in.Handle(e);
  }
  // The pointer leaves the window: SDL reports its last place inside still.
  void leave() {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_LEAVE;
    in.Handle(e);
  }
  void key(SDL_Keycode k, bool down = true) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.sym = k;
    in.Handle(e);
  }
};

}  // namespace tarvo::test
