/*
 * Runs a NEX program on a Next by putting it on a card in slot 2 and working the NextZXOS menus
 * with key presses. RunNEX checks the file, stages the card and leaves a nexRun in the machine's
 * slot; nexRunStep then advances that run by one frame per call. Each frame either feeds queued
 * keys, waits, or lets runStage look at the screen and the idle count to choose the next move. A
 * failure on the menu route goes through nexFail to bootNEXScratch, which restarts the Next from a
 * temporary card that loads the program itself; a failure there ends the run.
 */
#include "app/next/boot/nex_run.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>
#include <stdlib.h>

#include "app/card/divmmc.hpp"
#include "app/next/boot/chain.hpp"
#include "app/next/boot/nex.hpp"
#include "app/next/settle.hpp"
#include "base/file.hpp"
#include "base/log_writers.hpp"
#include "base/text.hpp"

namespace tarvo {

namespace fs = std::filesystem;

namespace {

// A NEX holds at most the Next's RAM and a screen or two.
constexpr size_t kMaxNEXBytes = 16 << 20;
constexpr size_t kMaxSystemFileBytes = 64 << 20;
constexpr u16 kLastK = 23560, kFlags = 23611;

// Stage limits and waits in frames.
constexpr int kResetLimit = 3000, kMenuLimit = 400, kStartLimit = 1500, kScratchRun = 1500;
constexpr int kSettled = 24;  // idle frames above which the firmware is at rest
// Sixty busy frames in a row after .nexload count as started; sixty idle ones in a row count as
// failed.
constexpr int kLeftFor = 60, kBackFor = 60;

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

// A new folder "<temporary folder>/<prefix>XXXXXX".
Result<std::string> makeTempDir(std::string_view prefix) {
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string tmpl = (base / (std::string(prefix) + "XXXXXX")).string();
  // mkdtemp writes the chosen name over the six X's in tmpl itself, so tmpl is the real folder
  // afterwards.
  if (::mkdtemp(tmpl.data()) == nullptr) return Failf("making a temporary folder: {}", std::strerror(errno));
  return tmpl;
}

// A seam that is set replaces the look at the real machine, here and in screenKind.
bool atIdle(Tarvo& m, const nexSeams& s) { return s.atIdle ? s.atIdle(m) : nextAtIdlePrompt(m); }
int screenKind(Tarvo& m, const nexSeams& s) { return s.screen ? s.screen(m) : nexScreenNow(m); }

// Key bits are low while a key is held, so 0x1F in each row means none of its five keys is down.
void releaseKeys(Tarvo& m) { m.io.keyboard.fill(0x1F); }

// The run leaves the machine: at once when it is in the slot, else (during
// its own step) when the step returns.
void endRun(Tarvo& m, nexRun& run) {
  run.over = true;
  if (!run.stepping && m.nexRun.get() == &run) m.nexRun.reset();
}

void endFailed(Tarvo& m, nexRun& run, std::string_view why) {
  // Copied first, because endRun may delete the run. The slot is also free by the time the note
  // goes out.
  const std::string label = run.label;
  endRun(m, run);
  releaseKeys(m);
  nexNote(m, label + " could not be run: " + std::string(why));
}

// Clears only what belongs to a stage; the idle count and the total of frames carry on.
void go(nexRun& run, int stage) {
  run.stage = stage;
  run.inStage = run.busy = run.tries = run.sub = run.subWait = 0;
}

void press(nexRun& run, std::string_view key, int wait) {
  // The keys are only queued here. The wait is counted by nexRunStep once the queue is empty.
  run.keys->Press(key);
  run.sub = wait;
}

void type(nexRun& run, std::string_view text, int wait) {
  run.keys->Type(text);
  run.sub = wait;
}

// Types a key the ROM's keyboard scan would have seen: the code into LAST K
// and the new-key bit of FLAGS.
void pokeKey(Tarvo& m, u8 code) {
  m.memory.Write(kLastK, code);
  m.memory.Write(kFlags, u8(m.memory.Read(kFlags) | 0x20));
}

// Called only when no key is queued and no wait is left. Stages 0 and 1 reach the menu's first
// page; 2 to 4 remount the cards through the Browser and come back; 5 to 7 open the command line,
// change to d: and type .nexload; 8 watches whether the program starts. Stage 9 watches a scratch
// boot instead. After nexFail, nexDone or go a case must return, since the run may have ended or
// changed stage.
void runStage(Tarvo& m, nexRun& r) {
  // Means at least 25 idle frames in a row, so a short pause of the firmware does not count as
  // rest.
  const bool rested = r.idle > kSettled;
  switch (r.stage) {
    case 0:
      if (r.inStage > kResetLimit) return nexFail(m, r, "the Next did not come up to its menu after the reset");
      if (rested && screenKind(m, r.seams) != kScreenOther) go(r, 1);
      return;
    case 1: {
      if (!rested) {
        if (r.inStage > kMenuLimit) nexFail(m, r, "the Next is not at its menu");
        return;
      }
      const int kind = screenKind(m, r.seams);
      // A Next that was already running has to remount before it sees the new card; one that was
      // reset with the card in place goes straight on to stage 5.
      if (kind == kScreenMenuFirst) return go(r, r.remount ? 2 : 5);
      if (kind == kScreenOther) return nexFail(m, r, "the Next is not at its menu");
      // Up to four presses of space are tried to get from another page to the first one.
      if (r.tries >= 4) return nexFail(m, r, "could not reach the menu's first page");
      r.tries++;
      return press(r, "space", 60);
    }
    case 2:
      if (r.tries == 0) {
        r.tries = 1;
        return press(r, "enter", 90);
      }
      if (!rested) return;
      if (screenKind(m, r.seams) == kScreenBrowser) return go(r, 3);
      return nexFail(m, r, "the Browser did not open");
    case 3:
      // tries numbers the steps here: m and 80 frames, then y and 220 frames, then on to stage 4.
      // The screen is not checked in between.
      if (r.tries == 0) {
        pokeKey(m, 0x6D);  // m: remount
        r.subWait = 80;
      } else if (r.tries == 1) {
        pokeKey(m, 0x79);  // y: yes
        r.subWait = 220;
      } else {
        return go(r, 4);
      }
      r.tries++;
      return;
    case 4:
      if (!rested) return;
      // At least one press of space must have gone out before the menu is accepted.
      if (r.tries > 0 && screenKind(m, r.seams) == kScreenMenuFirst) return go(r, 5);
      if (r.tries >= 4) return nexFail(m, r, "could not get back to the menu");
      r.tries++;
      return press(r, "space", 60);
    case 5:
      // Tested before rested, so the stage moves on as soon as the keys and their wait are over.
      // Stages 6 and 7 do the same.
      if (r.tries > 0) return go(r, 6);
      if (!rested) return;
      r.tries = 1;
      r.keys->Press("down");
      r.keys->Pause(20);
      return press(r, "enter", 90);
    case 6:
      if (r.tries > 0) return go(r, 7);
      if (!rested) return;
      r.tries = 1;
      return type(r, "cd \"d:\"\n", 60);
    case 7:
      if (r.tries > 0) return go(r, 8);
      if (!rested) return;
      r.tries = 1;
      return type(r, ".nexload " + r.name + "\n", 10);
    case 8:
      if (r.idle > 0) {
        // Any idle frame starts the busy count again, so 59 busy frames, one idle and 59 busy do
        // not count as started.
        r.busy = 0;
        if (r.idle >= kBackFor) return nexFail(m, r, "NextZXOS did not start it");
      } else if (++r.busy >= kLeftFor) {
        return nexDone(m, r);
      }
      if (r.inStage > kStartLimit) nexFail(m, r, "NextZXOS did not start it in time");
      return;
    case 9:
      // Rest means the firmware is back at a prompt. A boot that reaches 1500 frames without
      // resting counts as a running program.
      if (rested) return nexFail(m, r, "the scratch card started the system, but not the program");
      if (r.inStage >= kScratchRun) nexDone(m, r);
      return;
    default: return;
  }
}

// A file of the system card, read whole; "%s: %w" on an error.
Result<std::vector<u8>> systemFile(const nextcard::Volume& vol, std::string_view path, bool required) {
  const nextcard::Node* n = vol.Root.Find(path);
  // A folder of that name counts as missing. Without required the result is then an empty file
  // rather than an error.
  if (!n || n->IsDir()) {
    if (required) return Failf("the system card has no {}", path);
    return std::vector<u8>{};
  }
  auto bytes = vol.ReadFile(*n);
  if (!bytes) return Fail(Wrap(std::string(path), bytes.error()));
  return bytes;
}

bool isAutoexec1st(std::string_view path) {
  const size_t slash = path.rfind('/');
  // Only the last part of the path counts, in either case: "nextzxos/AUTOEXEC.1ST" matches.
  return lower(std::string(path.substr(slash == std::string_view::npos ? 0 : slash + 1))) == "autoexec.1st";
}

}  // namespace

void nexRun::Step() { nexRunStep(zx); }

nexRun* nexRunOf(Tarvo& m) { return dynamic_cast<nexRun*>(m.nexRun.get()); }

int nexScreenNow(Tarvo& m) {
  const RGBAImage pic = m.DecodeDisplay();
  // The picture is a local that lives through the call; classifyNextScreen gets a pointer and
  // returns only a number.
  return classifyNextScreen(&pic);
}

void nexNote(Tarvo& m, std::string_view text) {
  if (m.OnNEXRun)
    m.OnNEXRun(text);
  else
    Fprintf(logOut(), "{}\n", text);
}

NEXPrograms::Outcome RunNEX(Tarvo& m, const std::string& path, bool force, const nexSeams& seams) {
  const std::string label = fs::path(path).filename().string();
  // The refusals come before stageNEX, so a refused program changes neither a card nor the
  // machine.
  if (!m.memory.isNext() || !chainOf(m)) return {label + " is a Next program, which this model can't run"};
  if (m.nexRun) return {"Already starting a program; " + label + " was not run"};
  auto data = ReadFile(path, kMaxNEXBytes);
  if (!data) return {label + " could not be read"};
  if (auto ok = nexVersionOK(*data, label); !ok) return {ok.error().Message()};
  const bool ready = atIdle(m, seams) && screenKind(m, seams) != kScreenOther;
  // The true marks a refusal that a second call with force would get past, by resetting the Next.
  if (!ready && !force) return {label + " can't be run while the Next is busy; it has to be reset first", true};
  const std::string name = nexCardName(label);
  auto where = stageNEX(m, name, *data);
  if (!where) return {label + " could not be put on a card: " + where.error().Message()};

  auto run = std::make_unique<nexRun>(m);
  run->keys = seams.keys(kNEXHold, kNEXGap);
  // Lower case for typing at the command line; the card keeps the name as staged, and FAT lookups
  // ignore case.
  run->name = lower(name);
  run->label = label;
  run->remount = ready;
  // Kept for bootNEXScratch, which needs the program again. It may move only now, after stageNEX
  // has read it.
  run->data = std::move(*data);
  run->seams = seams;
  run->stage = ready ? 1 : 0;
  m.nexRun = std::move(run);
  if (ready) return {fmt::format("Running {} ({})", label, *where)};
  // The run is already in its slot and waits in stage 0 for the menu to come up after this reset.
  m.io.nextResetRequest = 2;
  return {fmt::format("Resetting the Next to run {} ({})", label, *where)};
}

void nexRunStep(Tarvo& m) {
  nexRun* r = nexRunOf(m);
  if (!r) return;
  // The run stays in its slot for the step; an ending takes it out after.
  r->stepping = true;
  // Counts the whole run, scratch boot included, while inStage starts again with each stage.
  r->frames++;
  r->inStage++;
  if (r->frames > kNEXMaxFrames) {
    // No time is left for a scratch boot to run the program.
    endFailed(m, *r, "it did not finish in time");
  } else {
    r->idle = atIdle(m, r->seams) ? r->idle + 1 : 0;
    if (r->keys->Queued()) {
      r->keys->Step(m.io.keyboard);
      // Set again on each frame with keys queued, so the full wait starts only after the last key
      // is done.
      r->subWait = r->sub;
    } else if (r->subWait > 0) {
      r->subWait--;
    } else {
      runStage(m, *r);
    }
  }
  r->stepping = false;
  // An ending inside the step only sets over. Deleting the run there would leave this function
  // with a dead pointer.
  if (r->over && m.nexRun.get() == r) m.nexRun.reset();
}

Result<std::string> stageNEX(Tarvo& m, const std::string& name, std::span<const u8> data) {
  nextChain* chain = chainOf(m);
  DivMMC* div = DivMMCOf(m);
  const std::string scratch = chain ? chain->nexScratch : std::string();
  const std::string inSlot = div && div->sd2 ? div->card2.path : std::string();
  const std::vector<nextcard::File> files{{name, std::vector<u8>(data.begin(), data.end())}};
  // A writable card that is not the runner's own scratch card keeps its place and gets the program
  // added to its root.
  if (!inSlot.empty() && !div->card2.protected_ && inSlot != scratch) {
    if (auto ok = nextcard::AddFiles({}, inSlot, "/", files); !ok) return Fail(ok.error());
    // The image was changed through its path, so it is put into the slot again for the machine to
    // open it as it now is.
    auto wp = InsertSecondCard(m, inSlot, false);
    if (!wp) return Fail(wp.error());
    return "on the card in slot 2, " + fs::path(inSlot).filename().string();
  }
  // Worked out before dropNEXScratch, which may empty the slot. It is true only when someone
  // else's protected card gives way.
  const bool replaced = !inSlot.empty() && inSlot != scratch;
  dropNEXScratch(m);
  auto dir = makeTempDir("tarvo-nex-");
  if (!dir) return Fail(dir.error());
  const std::string card = (fs::path(*dir) / "scratch.img").string();
  auto fail = [&](const Error& e) -> Result<std::string> {
    std::error_code ec;
    fs::remove_all(*dir, ec);
    return Fail(e);
  };
  if (auto ok = addToOwnCard(card, files); !ok) return fail(ok.error());
  // Inserted read-only. A later call still knows the card as its own by comparing its path with
  // nexScratch.
  if (auto wp = InsertSecondCard(m, card, true); !wp) return fail(wp.error());
  // Recorded only after success; until then the lambda above is what deletes the folder.
  if (chain) chain->nexScratch = card;
  if (replaced) return std::string("on a scratch card in slot 2, which takes the place of a card that is read-only");
  return std::string("on a scratch card in slot 2");
}

void dropNEXScratch(Tarvo& m) {
  nextChain* chain = chainOf(m);
  if (!chain || chain->nexScratch.empty()) return;
  // The slot may hold another card by now, and that one stays. The scratch card itself is closed
  // before its folder is deleted.
  if (SecondCardPath(m) == chain->nexScratch) RemoveSecondCard(m);
  std::error_code ec;
  fs::remove_all(fs::path(chain->nexScratch).parent_path(), ec);
  chain->nexScratch.clear();
}

Result<void> bootNEXScratch(Tarvo& m, nexRun& run) {
  nextChain* chain = chainOf(m);
  if (!chain) return Failf("this is not a Next that boots NextZXOS");
  // On a chain that is itself a scratch boot, files.Card is a temporary card, so the system files
  // come from home. This is a copy because the attach below destroys the chain it is read from.
  const nextcard::Files sys = chain->home ? *chain->home : chain->files;

  std::vector<nextcard::File> files;
  {
    auto img = nextcard::OpenImage(sys.Card);
    if (!img) return Fail(img.error());
    auto vol = nextcard::Open(**img);
    if (!vol) return Fail(vol.error());
    const nextcard::Node* nexload = vol->Root.Find("dot/NEXLOAD");
    if (!nexload || nexload->IsDir()) return Failf("the system card has no .nexload");
    auto loader = systemFile(*vol, "dot/NEXLOAD", true);
    if (!loader) return Fail(loader.error());
    files.push_back({"dot/NEXLOAD", std::move(*loader)});
    files.push_back({"nextzxos/autoexec.bas", nexAutoexec("run.nex")});
    // Stored under the fixed name that the autoexec.bas above loads, whatever the program is
    // called.
    files.push_back({"run.nex", run.data});
    for (std::string_view p : nextcard::SystemFiles) {
      if (isAutoexec1st(p)) continue;
      auto b = systemFile(*vol, p, true);
      if (!b) return Fail(b.error());
      files.push_back({std::string(p), std::move(*b)});
    }
    for (std::string_view p : nextcard::OptionalFiles) {
      if (isAutoexec1st(p)) continue;
      const nextcard::Node* n = vol->Root.Find(p);
      if (!n || n->IsDir()) continue;
      auto b = systemFile(*vol, p, false);
      if (!b) return Fail(b.error());
      files.push_back({std::string(p), std::move(*b)});
    }
  }

  auto dir = makeTempDir("tarvo-boot-");
  if (!dir) return Fail(dir.error());
  auto fail = [&](const Error& e) -> Result<void> {
    std::error_code ec;
    fs::remove_all(*dir, ec);
    return Fail(e);
  };
  auto card = newEmptyCard((fs::path(*dir) / "scratch-boot.img").string(), i64(nextcard::kOwnCardBytes));
  if (!card) return fail(card.error());
  if (auto ok = nextcard::AddTree({}, *card, files, nullptr); !ok) return fail(ok.error());
  // The ROMs stay those of the system folder; only the card is exchanged.
  nextcard::Files boot = sys;
  boot.Card = *card;
  if (auto wp = attachNextBootChain(m, boot, false, false); !wp) return fail(wp.error());
  // Fetched anew, since attaching deleted the old chain and the pointer taken at the start is
  // dead.
  nextChain* now = chainOf(m);
  now->scratchDir = *dir;
  now->home = sys;

  dropNEXScratch(m);
  m.Reset();
  m.io.nextResetRequest = 2;

  // Makes the next nexFail end the run instead of building another scratch card.
  run.scratch = true;
  go(run, 9);
  run.idle = 0;
  // A new key queue, so nothing left over from the menus is typed into the scratch boot.
  run.keys = run.seams.keys(kNEXHold, kNEXGap);
  nexNote(m, run.label + " was not started from the menus; starting the Next again from a scratch card that runs it");
  return {};
}

void nexDone(Tarvo& m, nexRun& run) {
  // Copied because endRun may delete the run before the note is sent.
  const std::string label = run.label;
  endRun(m, run);
  releaseKeys(m);
  nexNote(m, label + " is running");
}

void nexFail(Tarvo& m, nexRun& run, std::string_view reason) {
  if (run.scratch) return endFailed(m, run, reason);
  // On success the run is not over: it is now in stage 9 with its counters reset, and the reason
  // is not reported.
  auto ok = bootNEXScratch(m, run);
  if (!ok)
    endFailed(m, run, std::string(reason) + " (and a scratch card could not be made: " + ok.error().Message() + ")");
}

}  // namespace tarvo
