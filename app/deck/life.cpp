// The life of the deck's machines: adding, bringing to the front, running
// behind, stopping, closing, holding the idle machine and reviving, the
// -multi start and the end of the program.
#include <algorithm>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "app/deck/deck.hpp"
#include "app/deck/dock_keep.hpp"
#include "app/disk/fdc.hpp"
#include "base/assert.hpp"
#include "base/log.hpp"
#include "canvas/cache.hpp"
#include "canvas/canvassdl/device.hpp"
#include "canvas/context.hpp"

namespace tarvo {

namespace {

std::string runningText(size_t n) { return n == 0 ? "none running" : fmt::format("{} running", n); }

}  // namespace

// A clear bit means a key held down, so 0x1F in each entry lifts all five keys of every half-row.
// Both the machine leaving the front and the one taking it go through this, so a key held during a
// flip sticks in neither.
void machineDeck::releaseKeyboard(Tarvo& m) { m.io.keyboard.fill(0x1F); }

// The keyboard released, the sound closed and the display taken away.
void machineDeck::releaseFront(Tarvo& m) {
  // The screen connection is left to the caller: flip and revive clear it with
  // SetDisplay(nullptr), while makeIdle keeps it so that the window still has something to show.
  releaseKeyboard(m);
  AudioEngine* e = m.audio ? m.audio->Engine() : nullptr;
  // Only the stream backend is closed here, but any engine gives up its device, so that the next
  // front machine can take it.
  if (e && m.audio->Backend() == kAudioBackendStream) e->Close();
  if (e) e->SetDevice(nullptr);
}

// The display, its renderer, the keyboard and the sound for a new front.
void machineDeck::giveFront(Tarvo& m) {
  // A deck may run without a display manager; the keyboard and the sound are still handled then.
  if (dm) {
    dm->showMachine(&m.screen);
    m.SetDisplay(dm);
    dm->SetVideoRenderer(m.videoRenderer);
  }
  releaseKeyboard(m);
  AudioEngine* e = m.audio ? m.audio->Engine() : nullptr;
  // A machine with no engine, another backend or an engine switched off (-noaudio) comes to the
  // front without touching the sound device.
  if (!e || m.audio->Backend() != kAudioBackendStream || !e->Enabled()) return;
  e->SetDevice(dev);
  // The device has to be set before the engine starts. A failure is only reported: the machine
  // stays in front, without sound.
  if (auto r = e->Initialize(); !r) {
    Logf("Warning: Audio initialization failed: {}", r.error().Message());
    m.notice(fmt::format("The sound could not be started for this machine: {}", r.error().Message()));
  }
}

// Returns the new machine's index, or -1 with the deck unchanged when none could be made. On an
// empty deck revive does the work and the machine becomes the front one; otherwise it joins at the
// end and the front stays where it is.
i64 machineDeck::add(std::string_view model) {
  if (machines.empty()) return revive(model);
  auto m = make(model);
  if (!m) return -1;
  auto rec = std::make_unique<deckMachine>();
  rec->zx = std::move(m);
  rec->model = std::string(model);
  machines.push_back(std::move(rec));
  applyLayout();
  Logf("Machines: added a {} ({})", modelLabel(model), runningText(machines.size()));
  if (onMachineAdded) onMachineAdded(*machines.back()->zx, model);
  return static_cast<i64>(machines.size()) - 1;
}

// The old machine gives up sound and display before the new one gets them, as both use the same
// device and window. An index out of range, or the front itself, changes nothing. sel is left for
// the caller to set.
void machineDeck::flip(i64 index) {
  const i64 n = static_cast<i64>(machines.size());
  if (n == 0 || index == front || index < 0 || index >= n) return;
  Tarvo& old = *machines[static_cast<size_t>(front)]->zx;
  releaseFront(old);
  old.SetDisplay(nullptr);
  giveFront(*machines[static_cast<size_t>(index)]->zx);
  front = index;
}

// Never takes the last machine: destroy sends that one to makeIdle instead.
void machineDeck::remove(i64 index) {
  const i64 n = static_cast<i64>(machines.size());
  if (n < 2 || index < 0 || index >= n) return;
  // The front has to pass on while the record is still in the list. The next machine takes over,
  // or the previous one at the end: with three machines and front 2, closing 2 flips to 1.
  if (index == front) flip(index + 1 < n ? index + 1 : index - 1);
  deckMachine* rec = machines[static_cast<size_t>(index)].get();
  letGo(*rec);
  // stomp and reveal point at the record itself, so they are cleared before it is freed at the end
  // of this method.
  if (stomp && stomp->machine == rec) stomp.reset();
  if (reveal.machine == rec) reveal = {};
  std::unique_ptr<deckMachine> gone = std::move(machines[static_cast<size_t>(index)]);
  machines.erase(machines.begin() + index);
  // The machine outlives its record: it waits in retired until releaseRetired, so references to it
  // stay valid until then.
  retired.push_back(std::move(gone->zx));
  // Machines after the gap move down by one. Closing 1 of three while it is in front flips to 2,
  // and this brings front back to 1, the same machine.
  if (index < front) front--;
  const i64 last = static_cast<i64>(machines.size()) - 1;
  if (sel > last) sel = last;
  applyLayout();
  Logf("Machines: closed a {} ({})", modelLabel(gone->model), runningText(machines.size()));
}

void machineDeck::rotate() {
  const i64 n = static_cast<i64>(machines.size());
  if (n < 2) return;
  switch (tiling) {
    case deckLayout::columns:
    case deckLayout::rows:
    case deckLayout::grid:
      // Every tile shifts one place on while the same machine stays in front.
      std::rotate(machines.begin(), machines.end() - 1, machines.end());
      // For example, A B C with A in front becomes C A B, and front goes from 0 to 1, which is
      // still A. No flip is needed, since display and sound stay with A.
      front = sel = (front + 1) % n;
      break;
    default: flip((front + 1) % n); break;
  }
}

void machineDeck::place(i64 from, i64 to) {
  const i64 n = static_cast<i64>(machines.size());
  if (from == to || from < 0 || to < 0 || from >= n || to >= n) return;
  // With one machine shown there are no tiles to swap, so the machine at from simply comes to the
  // front.
  if (tiling == deckLayout::single) {
    flip(from);
    return;
  }
  if (tiling == deckLayout::mainRight || tiling == deckLayout::mainLeft) {
    // The main tile keeps showing the front machine.
    if (from == front)
      flip(to);
    else if (to == front)
      flip(from);
  }
  // In the main layouts the flip above and the index change below cancel out. With A B C, front 0
  // and a move from 0 to 2, C comes to the front, the swap gives C B A, and front returns to 0. In
  // the other layouts the front index just follows its machine.
  std::swap(machines[static_cast<size_t>(from)], machines[static_cast<size_t>(to)]);
  if (front == from)
    front = to;
  else if (front == to)
    front = from;
  sel = front;
}

// Runs one turn of each machine that is neither in front nor held. The front machine's own frame
// is not run here.
void machineDeck::runBehind(i64 turn, i64 delay) {
  for (size_t i = 0; i < machines.size(); i++) {
    deckMachine& r = *machines[i];
    Tarvo& m = *r.zx;
    if (static_cast<i64>(i) != front && !(held && held(m))) {
      std::string msg;
      {
        // The frame and the disk tick share one hold of the machine's lock. The message is passed
        // on after it is released, so the notice hook doesn't run under it.
        std::lock_guard lock(m.mu);
        m.RunTurboAwareFrame(false);
        if (devices.fdcTick) msg = devices.fdcTick(m, turn, delay);
      }
      if (!msg.empty()) m.notice(msg);
    }
    // Applies to the front and held machines too. An empty answer is asked for again next turn; a
    // name once found, or given by the user, stays.
    if (!r.renamed && r.name.empty()) r.name = m.FirstProgram();
  }
  followPlayerFocus();
}

// Flips only when exactly one machine has a non-zero byte at 0xBFFE. With none or several the
// choice is unclear and the front stays.
void machineDeck::followPlayerFocus() {
  if (!focusFollow) return;
  i64 found = -1, count = 0;
  for (size_t i = 0; i < machines.size(); i++) {
    if (machines[i]->zx->memory.Read(0xBFFE) != 0) {
      found = static_cast<i64>(i);
      count++;
    }
  }
  if (count == 1 && found != front) flip(found);
}

// One stop at a time: a request made while a stomp is under way is dropped.
void machineDeck::stop(i64 index) {
  if (stomp || index < 0 || index >= static_cast<i64>(machines.size())) return;
  hide();
  deckMachine* rec = machines[static_cast<size_t>(index)].get();
  const bool shown = index == front || tiling != deckLayout::single;
  // A machine hidden behind the front one in the single layout has nothing to animate and is
  // destroyed at once. With no stopAnimation set, the animation plays.
  if (shown && (!stopAnimation || stopAnimation())) {
    rec->zx->paused = true;
    rec->zx->stopping = true;
    gfx::RectF target;
    if (tiling != deckLayout::single) {
      target = tileRectsWithFront(front)[static_cast<size_t>(index)];
    } else {
      const i64 w = window ? window->Width() : dm ? dm->currentWidth : 0;
      const i64 h = window ? window->Height() : dm ? dm->currentHeight : 0;
      target = {0, 0, float(w), float(h)};
    }
    // The record is remembered by address, not by index, so tiles may change places before
    // finishStop comes to it.
    stomp = stompAnim{rec, now(), target};
    return;
  }
  destroy(rec);
}

void machineDeck::stopFront() {
  if (!machines.empty()) stop(front);
}

// Does nothing until the animation is done, so it has to be called repeatedly while a stomp runs.
void machineDeck::finishStop() {
  if (!stomp || !stompAt(stomp->elapsed(now())).done) return;
  // The pointer is copied out first, because the reset ends the stomp that holds it.
  const deckMachine* rec = stomp->machine;
  stomp.reset();
  destroy(rec);
}

void machineDeck::destroy(const deckMachine* record) {
  // A record that has already left the deck is not found, and the call ends without reading
  // through the pointer.
  const auto it = std::find_if(machines.begin(), machines.end(), [&](const auto& r) { return r.get() == record; });
  if (it == machines.end()) return;
  (*it)->zx->stopping = false;
  if (machines.size() < 2)
    makeIdle();
  else
    remove(it - machines.begin());
}

void machineDeck::makeIdle() {
  if (machines.size() != 1) return;
  deckMachine& r = *machines.front();
  Tarvo& m = *r.zx;
  // letGo reads the machine through the record, so it has to run before the machine is moved to
  // idle.
  letGo(r);
  releaseFront(m);
  m.paused = true;
  m.stopped = true;
  m.stopping = false;
  // The idle machine keeps the window's display.
  idle = std::move(r.zx);
  // r refers into machines, so the model is copied before clear() frees the record; the log line
  // below uses the copy.
  idleModel = r.model;
  stomp.reset();
  reveal = {};
  machines.clear();
  front = 0;
  sel = 0;
  // A press, a drag or a name edit refers to tiles that no longer exist, so each is cancelled.
  pressOn = -1;
  dragging = false;
  edit.reset();
  editing = -1;
  flying = false;
  applyLayout();
  Logf("Machines: closed a {} (none running)", modelLabel(idleModel));
}

i64 machineDeck::revive(std::string_view model) {
  // Made before anything is closed: if this fails, the running machines and the idle one are
  // untouched.
  auto m = make(model);
  if (!m) return -1;
  // Machines still running close as a stop closes them, and are freed once
  // the new machine holds the display.
  for (auto& r : machines) letGo(*r);
  std::vector<std::unique_ptr<deckMachine>> leaving = std::exchange(machines, {});
  if (!leaving.empty()) {
    // The clamp keeps the index inside the list even if front is out of step with it.
    const i64 was = std::clamp<i64>(front, 0, static_cast<i64>(leaving.size()) - 1);
    releaseFront(*leaving[static_cast<size_t>(was)]->zx);
  }
  stomp.reset();
  reveal = {};
  auto rec = std::make_unique<deckMachine>();
  rec->zx = std::move(m);
  rec->model = std::string(model);
  machines.push_back(std::move(rec));
  front = 0;
  sel = 0;
  // The display moves before the idle machine goes: it reads the zoom from
  // the screen it leaves.
  giveFront(*machines.front()->zx);
  if (idle) {
    idle->SetDisplay(nullptr);
    retired.push_back(std::move(idle));
  }
  for (auto& r : leaving) {
    r->zx->SetDisplay(nullptr);
    retired.push_back(std::move(r->zx));
  }
  leaving.clear();
  applyLayout();
  Logf("Machines: started a {} (1 running)", modelLabel(model));
  if (onMachineAdded) onMachineAdded(*machines.front()->zx, model);
  return 0;
}

Tarvo* machineDeck::start(std::string_view model) {
  if (!machines.empty() || revive(model) < 0) return nullptr;
  hide();
  return &Front();
}

void machineDeck::releaseRetired() { retired.clear(); }

// The shared part of closing, used by remove, makeIdle and revive. The hook runs first, while the
// machine still has its disk and boot chain. A disk that can't be saved doesn't stop the close.
void machineDeck::letGo(deckMachine& rec) {
  Tarvo& m = *rec.zx;
  if (onMachineGone) onMachineGone(m);
  saveDiskOnClose(m);
  if (devices.detachNextBootChain) devices.detachNextBootChain(m);
  rec.thumb.Unload();
}

// False only when changes are lost. Nothing to save, a normal save and a copy kept elsewhere all
// give true.
bool machineDeck::saveDiskOnClose(Tarvo& m) {
  // The controller and its disk stay when a live switch turns the drive off,
  // so the disk is written whether or not the model still has the drive.
  if (!m.io.fdc || !devices.disk) return true;
  const auto d = devices.disk(m);
  if (!d || !d->modified || d->path.empty()) return true;
  // With no saveDisk set this counts as a failed save, so the changes still go on to keepDisk.
  Result<void> r = devices.saveDisk ? devices.saveDisk(m) : std::unexpected(Error("the disk cannot be written"));
  if (r) {
    Logf("Disk changes saved on exit");
    return true;
  }
  // Its own file would not take them: they go to a file of their own, and
  // the user is told where (or that they are lost).
  const Result<std::string> kept =
      devices.keepDisk ? devices.keepDisk(m) : Result<std::string>(std::unexpected(Error("no place to keep them")));
  const std::string text = unsavedOnCloseText(d->path, r.error(), kept);
  Logf("{}: {}", kept ? "Warning" : "Error", text);
  if (m.OnNotice) m.OnNotice("When the machine closed, " + text);
  return kept.has_value();
}

bool machineDeck::closeAll() {
  bool kept = true;
  // The save stands left of && so that every machine's disk is tried, even after an earlier one
  // has failed.
  for (auto& r : machines) kept = saveDiskOnClose(*r->zx) && kept;
  return kept;
}

// Expects the primary machine to be in the deck already, at index 0; the others are added behind
// it in order. The result follows the order of models. The first that can't start ends the call,
// and those added before it stay.
Result<std::vector<Tarvo*>> machineDeck::startMachines(const std::vector<std::string>& models, i64 primary) {
  const i64 n = static_cast<i64>(models.size());
  for (i64 p = 0; p < n; p++)
    if (p != primary && add(models[static_cast<size_t>(p)]) < 0)
      return Failf("machine {} ({}) cannot start", p + 1, models[static_cast<size_t>(p)]);
  std::vector<Tarvo*> out;
  for (i64 p = 0; p < n; p++) {
    // With three models and primary 1 the deck holds models 1, 0, 2, so p = 0, 1, 2 are found at
    // 1, 0, 2.
    const i64 at = p == primary ? 0 : p < primary ? p + 1 : p;
    out.push_back(machineAt(at + 1));
  }
  return out;
}

// Puts the machines in the order they were asked for: with primary 1, a deck of models 1, 0, 2
// becomes 0, 1, 2. With primary 0 the order is right already.
void machineDeck::settleMachines(i64 primary) {
  if (primary < 1 || primary >= static_cast<i64>(machines.size())) return;
  // The first machine keeps the display until the flip.
  std::rotate(machines.begin(), machines.begin() + 1, machines.begin() + primary + 1);
  // Set directly, since the same machine is still in front and only its place has changed; the
  // flip then hands over to the first.
  front = sel = primary;
  flip(0);
  sel = 0;
}

void machineDeck::hide() {
  // A second call while already in state 3 must not restart the time it is measured from.
  if (state != 1 && state != 2) return;
  state = 3;
  stateChangedAt = now();
  edgeArmed = false;
}

void machineDeck::Unload() {
  for (auto& r : machines) {
    r->thumb.Unload();
    r->thumbW = r->thumbH = 0;
  }
  addIconTex.tex.Unload();
  addIconTex.fills.clear();
  dockTex.Unload();
  dockReady = false;
  if (dm) dm->tileAreaSkip = dm->tileAreaHole = {};
  // The cache and the kept textures are unloaded through roundDevice, so the device is reset after
  // them.
  if (roundCache && roundDevice) roundCache->Unload(*roundDevice);
  if (kept) kept->unload(roundDevice.get());
  round.reset();
  kept.reset();
  roundCache.reset();
  roundDevice.reset();
  if (textures) textures->unload();
  textures.reset();
}

}  // namespace tarvo
