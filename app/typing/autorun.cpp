/*
 * Turns a file into a tape in the machine's player and then starts it from the keyboard.
 * AutorunFile picks BASIC or tape by extension, and both ways meet in autorunTape, which swaps the
 * tape in, watches the boot and fills the autorun slot. From there Step waits for Booted, plays
 * the tape and feeds the keys until the queue runs out. The checks that can refuse a file come
 * before the player is changed.
 */
#include "app/typing/autorun.hpp"

#include <cstdio>

#include <fmt/format.h>

#include "app/machine/media.hpp"
#include "app/tape/tape.hpp"
#include "app/typing/boot_watch.hpp"
#include "base/file.hpp"
#include "base/quote.hpp"
#include "base/text.hpp"
#include "pkg/basic/basic.hpp"

namespace tarvo {

namespace {
constexpr int kAutorunHold = 10, kAutorunGap = 5;

// The keys text of the model, or the error naming the model.
Result<std::string_view> loadKeysOf(std::string_view model) {
  const auto& t = autorunLoadKeys();
  const auto it = t.find(model);
  if (it == t.end()) return Failf("autorun is not available on model {}", Quote(model));
  // The view points into the static table, so it stays valid after the return.
  return std::string_view(it->second);
}

}  // namespace

const std::map<std::string, std::string, std::less<>>& autorunLoadKeys() {
  static const std::map<std::string, std::string, std::less<>> table = {
      {"48k", "LOAD \"\"\n"}, {"spanish48k", "LOAD \"\"\n"},
      {"128k", "\n"},         {"plus2", "\n"},
      {"plus2a", "\n"},       {"plus3", "\n"},
      {"spanish128k", "\n"},  {"spanishplus2", "\n"},
      {"spanishplus3", "\n"},
  };
  return table;
}

Result<void> AutorunFile(Tarvo& m, const std::string& path, std::string_view model) {
  auto bytes = ReadFile(path, kMaxAutorunFileBytes);
  if (!bytes) return Fail(Wrap("autorun", bytes.error()));
  std::string_view name = path;
  // The folder goes first, so that a dot in it is not taken for the extension: "a.b/Game.TAP"
  // gives the label "Game" and ".tap", while "a.b/game" has no extension and is read as BASIC.
  if (const auto slash = name.find_last_of('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  const auto dot = name.find_last_of('.');
  const std::string_view label = dot == std::string_view::npos ? name : name.substr(0, dot);
  const std::string ext = dot == std::string_view::npos ? std::string() : ToLower(name.substr(dot));
  if (ext == ".tap" || ext == ".tzx") return AutorunTAP(m, label, *bytes, model, ext == ".tzx");
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  return AutorunBASIC(m, label, text, model);
}

Result<void> AutorunBASIC(Tarvo& m, std::string_view label, std::string_view text, std::string_view model) {
  auto keys = loadKeysOf(model);
  if (!keys) return Fail(keys.error());
  if (!tapeOf(m)) return Failf("autorun: this machine has no tape deck");
  auto image = basic::BasicTape(label, text);
  if (!image) return Fail(Wrap(fmt::format("autorun: {}", label), image.error()));
  return autorunTape(m, label, *image, model, *keys, false);
}

Result<void> AutorunTAP(Tarvo& m, std::string_view label, std::span<const u8> tape, std::string_view model, bool tzx) {
  auto keys = loadKeysOf(model);
  if (!keys) return Fail(keys.error());
  if (!tapeOf(m)) return Failf("autorun: this machine has no tape deck");
  return autorunTape(m, label, tape, model, *keys, tzx);
}

Result<void> autorunTape(Tarvo& m, std::string_view label, std::span<const u8> image, std::string_view model,
                         std::string_view keys, bool tzx) {
  TapePlayer* player = tapeOf(m);
  if (!player) return Failf("autorun: this machine has no tape deck");
  // Decoded apart, so that a bad image leaves the player as it was.
  TapePlayer fresh(m);
  auto ok = tzx ? fresh.loadTZX(image) : fresh.loadTAP(image);
  if (!ok) return Fail(Wrap(fmt::format("autorun: {}", label), ok.error()));
  // An image can decode without error and still hold no blocks, such as a TZX that is only its
  // header.
  if (tapeHoldsNothing(fresh.st)) return Fail(Wrap(fmt::format("autorun: {}", label), Error(ErrEmptyTape)));
  // The move below overwrites the whole state, this counter too. It is saved and raised by one, so
  // 7 becomes 8 whatever the fresh player had counted.
  const u64 generation = player->st.PulsesGeneration;
  player->st = std::move(fresh.st);
  TapeState& st = player->st;
  st.PulsesGeneration = generation + 1;
  st.Loaded = true;
  st.Filename = std::string(label);
  st.Position = 0;
  st.EdgeOffset = 0;
  st.EarLevel = false;
  st.Playing = false;
  st.Paused = false;
  st.Mode = kTapeFast;
  (void)WatchBoot(m, model);
  // Replaces an autorun still pending in the slot. The new one refers to the machine and its
  // player, so both must outlive it, but keeps its own strings of model and label.
  m.autorun = std::make_unique<autorun>(m, *player, model, label, keys);
  return {};
}

autorun::autorun(Tarvo& m, TapePlayer& tape, std::string_view model, std::string_view label, std::string_view keyText)
    : model(model), label(label), keys(kAutorunHold, kAutorunGap), zx(m), tape(tape) {
  (void)keys.EnqueueText(keyText);
}

void autorun::Step() {
  if (!typing) {
    frames++;
    // Counted before the test: 3000 steps may wait, and step 3001 gives up without asking Booted
    // again.
    if (frames > kAutorunBootFrames) {
      fmt::print(stdout, "Autorun: {} did not finish starting up; {} was not loaded\n", model, label);
      std::fflush(stdout);
      zx.autorun.reset();  // ends this object: nothing after this line
      return;
    }
    if (!Booted(zx)) return;
    typing = true;
    // Started before the first key step, which follows in this same call.
    tape.Rewind();
    tape.Play();
  }
  if (!keys.Step(zx.io.keyboard)) {
    // Sets the five key bits of each row, which on the Spectrum means that no key is down.
    zx.io.keyboard.fill(0x1F);
    zx.autorun.reset();  // ends this object: nothing after this line
  }
}

}  // namespace tarvo
