/*
 * Builds ready-to-run machines and connects them to the window's callbacks. The factory checks
 * that the model can run, creates the machine, fits its devices and hooks, and only then switches
 * it to the model; either failure gives a null pointer. Messages from a machine pass through
 * machineHooks::post, which shows them at once on the window thread and otherwise queues them
 * until drain is called.
 */
#include "app/deck/factory.hpp"

#include <fmt/format.h>

#include "app/card/card_records.hpp"
#include "app/deck/model_switch.hpp"
#include "app/disk/fdc.hpp"
#include "app/next/boot/chain.hpp"
#include "app/next/devices.hpp"
#include "app/snapshot/rzx_replay.hpp"
#include "app/tape/tape.hpp"
#include "base/assert.hpp"
#include "base/log.hpp"

namespace tarvo {

// The toast callback is called directly only on the window thread, which needs no lock here. Other
// threads leave a copy of the text, since the view may not outlive the call.
void machineHooks::post(std::string_view text) {
  if (std::this_thread::get_id() == windowThread_) {
    if (toast) toast(text);
    return;
  }
  std::lock_guard lock(mu_);
  queued_.emplace_back(text);
}

void machineHooks::drain() {
  std::vector<std::string> out;
  {
    // The queue is swapped out under the lock and shown after it is released, so a toast may take
    // its time, or post again, without blocking on mu_. With no toast set the queue is still
    // emptied and its messages are dropped.
    std::lock_guard lock(mu_);
    out.swap(queued_);
  }
  if (!toast) return;
  for (const std::string& s : out) toast(s);
}

// The callbacks keep pointers to hooks and files and a reference to the machine, so these must
// live as long as the callbacks can be called. Each hook is looked up when it fires, so one set
// later still takes effect.
void installMachineHooks(machineHooks& hooks, Tarvo& m, MachineFiles* files) {
  machineHooks* h = &hooks;
  m.OnNotice = [h](std::string_view text) { h->post(text); };
  m.OnNEXRun = [h](std::string_view text) { h->post(text); };
  InstallReplay(m).OnRZX = [h](std::string_view text) { h->post(text); };
  m.OnInfo = [h](std::string_view title, std::string_view text) {
    if (h->info) h->info(title, text);
  };
  m.OnDiagnostics = [h, &m] {
    if (h->diagnostics) h->diagnostics(m);
  };
  if (!files) return;
  MachineFiles* f = files;
  files->OpenSnapshot = [h, &m, f](const std::string& path, const std::string& format, bool keep) {
    if (h->openSnapshot) return h->openSnapshot(path, format, keep);
    return loadSnapshotHere(m, *f, path, format, keep);
  };
  files->OpenMultisnapshot = [h, &m](const std::string& path) {
    if (h->openMultisnapshot) h->openMultisnapshot(m, path);
  };
  files->NEXAskReset = [h](const std::string& path) {
    // False means nobody could be asked; true means only that the question was passed on, not that
    // it was answered.
    if (!h->askReset) return false;
    h->askReset(path);
    return true;
  };
}

void installDevices(Tarvo& m) {
  InstallTape(m);
  InstallDrive(m);
  AttachNext(m);
}

DeckDevices deckDevices() {
  DeckDevices d;
  d.fdcTick = [](Tarvo& m, i64 turn, i64 interval) { return FDCTick(m.io, turn, interval); };
  d.disk = [](Tarvo& m) -> std::optional<DeckDisk> {
    // The cast gives null both for an empty fdc and for a controller of another type, so either
    // reads as no disk.
    auto* f = dynamic_cast<FloppyDisk*>(m.io.fdc.get());
    if (!f || !f->diskPresent()) return std::nullopt;
    return DeckDisk{f->diskFilename(), f->diskModified()};
  };
  d.saveDisk = [](Tarvo& m) -> Result<void> {
    auto* f = dynamic_cast<FloppyDisk*>(m.io.fdc.get());
    if (!f) return Failf("no disk to save");
    return f->SaveDisk();
  };
  d.keepDisk = [](Tarvo& m) -> Result<std::string> {
    FDC765* f = fdcOf(m.io);
    if (!f) return Failf("no disk to save");
    return f->KeepUnsaved(unsavedDiskFolders(), std::chrono::system_clock::now());
  };
  d.cards = [](Tarvo& m) {
    DeckCards c;
    // Slot 1 is the boot card; a card in any other slot lands in second, the last one winning.
    for (const mountedCard& card : mountedCards(m)) (card.slot == 1 ? c.boot : c.second) = card.path;
    return c;
  };
  d.detachNextBootChain = [](Tarvo& m) { detachNextBootChain(m); };
  return d;
}

MachineFactory makeMachineFactory(machineFactoryConfig c) {
  TARVO_ASSERT(c.hooks != nullptr);
  return [c = std::move(c)](std::string_view model) -> std::unique_ptr<Tarvo> {
    // romDir and escape are called anew for each machine, while format, nonStandard and mouse stay
    // as they were when the factory was made.
    const std::string romDir = c.romDir ? c.romDir() : std::string();
    // A model that cannot run is not started at all: a machine without its
    // ROMs would show a black screen under the model's name.
    if (auto can = modelCanRun(model, romDir); !can) {
      Logf("Machines: a {} cannot start: {}", modelLabel(model), can.error().Message());
      c.hooks->post(fmt::format("The {} cannot start: {}", modelLabel(model), can.error().Message()));
      return nullptr;
    }
    auto m = NewTarvo(kAudioBackendStream);
    installDevices(*m);
    m->escape = c.escape ? c.escape() : kEscapeOff;
    m->snapshotFormat = c.format;
    m->nonStandard = c.nonStandard;
    // Hooked up before the model switch, so a notice raised during it already has somewhere to go.
    // No files are passed, so the snapshot and NEX callbacks are not set here.
    installMachineHooks(*c.hooks, *m);
    if (!switchModelLive(*m, model, romDir)) return nullptr;  // only a file that changed since the check
    m->io.mouseMode = c.mouse;
    if (c.noaudio && m->audio && m->audio->Backend() == kAudioBackendStream)
      if (AudioEngine* e = m->audio->Engine()) (void)e->SetEnabled(false);
    return m;
  };
}

}  // namespace tarvo
