#include "app/program/startup.hpp"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <unistd.h>

#include "app/bar/demo_overlay.hpp"
#include "app/bar/menu_bar.hpp"
#include "app/bar/recent_files.hpp"
#include "app/capture/gui/screenshot_menu.hpp"
#include "app/debugger/gui/hud.hpp"
#include "app/deck/deck.hpp"
#include "app/deck/deck_window.hpp"
#include "app/deck/factory.hpp"
#include "app/deck/model_switch.hpp"
#include "app/disk/fdc.hpp"
#include "app/display/backdrop.hpp"
#include "app/display/display_manager.hpp"
#include "app/link/start_links.hpp"
#include "app/machine/input_modes.hpp"
#include "app/machine/nonstandard.hpp"
#include "app/machine/ports.hpp"
#include "app/next/boot/chain.hpp"
#include "app/next/devices.hpp"
#include "app/next/settle.hpp"
#include "app/program/autoruns.hpp"
#include "app/program/exported.hpp"
#include "app/program/frame_loop.hpp"
#include "app/program/machine_menu.hpp"
#include "app/program/media_at_start.hpp"
#include "app/program/nex_keys.hpp"
#include "app/program/next_services.hpp"
#include "app/program/overlays.hpp"
#include "app/program/remote_debug.hpp"
#include "app/program/shutdown.hpp"
#include "app/remote/launch.hpp"
#include "app/remote/server.hpp"
#include "app/snapshot/library.hpp"
#include "app/snapshot/rzx_replay.hpp"
#include "app/snapshot/snapshot_files.hpp"
#include "app/sound/output/audio_output.hpp"
#include "app/tape/gui/tape_deck_ui.hpp"
#include "app/tape/tape.hpp"
#include "app/tape/tape_files.hpp"
#include "app/ui/dialog_fade.hpp"
#include "app/ui/transport_sprites.hpp"
#include "base/log_writers.hpp"
#include "base/quote.hpp"
#include "base/text.hpp"
#include "base/version.hpp"
#include "canvas/canvassdl/device.hpp"
#include "gfx/input.hpp"
#include "kovui/kovuisdl/bdf_text.hpp"
#include "kovui/kovuisdl/input.hpp"
#include "kovui/kovuisdl/link_opener.hpp"
#include "kovui/kovuisdl/ui_text.hpp"
#include "kovui/theme.hpp"
#include "pkg/fonts/fonts.hpp"

namespace tarvo {

namespace {
bool given(const CommandLine& o, const char* name) { return o.explicitOptions.contains(name); }

// The face of the interface text drawn outside the kit, given to it through
// the process-wide hook for as long as the face lives.
class UiTextFace {
 public:
  UiTextFace() = default;
  UiTextFace(const UiTextFace&) = delete;
  UiTextFace& operator=(const UiTextFace&) = delete;
  ~UiTextFace() { release(); }
  [[nodiscard]] kovuisdl::BDFText* get() const { return face_.get(); }

  void set(std::unique_ptr<kovuisdl::BDFText> f) {
    face_ = std::move(f);
    kovuisdl::SetUITextHook(kovuisdl::UITextHook(
        [](void* f) -> kovuisdl::BDFText* { return static_cast<kovuisdl::BDFText*>(f); }, face_.get()));
  }
  // Clears the hook and frees the face with its glyph textures.
  void release() {
    if (!face_) return;
    kovuisdl::SetUITextHook({});
    face_.reset();
  }

 private:
  std::unique_ptr<kovuisdl::BDFText> face_;
};

// While it lives, whatever the process writes on its standard output (a
// device's or a library's line printed straight to stdout as much as ours)
// goes to standard error, and Data() writes on the real standard output: a
// run that prints data prints nothing else there.
class DataOutput {
 public:
  explicit DataOutput(bool on) {
    if (!on) return;
    std::fflush(stdout);
    const int kept = ::dup(STDOUT_FILENO);
    if (kept < 0) return;
    if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
      ::close(kept);
      return;
    }
    data_ = ::fdopen(kept, "w");
    if (data_) return;
    ::dup2(kept, STDOUT_FILENO);
    ::close(kept);
  }
  DataOutput(const DataOutput&) = delete;
  DataOutput& operator=(const DataOutput&) = delete;
  ~DataOutput() {
    if (!data_) return;
    std::fflush(stdout);
    std::fflush(data_);
    ::dup2(::fileno(data_), STDOUT_FILENO);
    std::fclose(data_);
  }
  // The stream of the data: the real standard output, or fallback when the
  // output was not set aside.
  [[nodiscard]] std::FILE* Data(std::FILE* fallback) const { return data_ ? data_ : fallback; }

 private:
  std::FILE* data_ = nullptr;
};
}  // namespace

EscapeChoice chooseEscapeMode(const CommandLine& o, const settingsconfig::Settings& s) {
  if (!given(o, "escape")) return {parseEscapeMode(s.Escape).first, ""};
  auto [mode, ok] = parseEscapeMode(o.escape);
  if (ok) return {mode, ""};
  return {kEscapeOff,
          fmt::format("Warning: unknown -escape {}; Escape is off. Valid: off, close, query, on", Quote(o.escape))};
}

LanguageChoice chooseLanguage(const CommandLine& o, const settingsconfig::Settings& s) {
  if (!given(o, "language-switch")) return {s.Microdigital == "portuguese", ""};
  auto [lang, ok] = parseMicrodigitalLanguage(o.languageSwitch);
  if (ok) return {lang == 1, ""};
  return {false, fmt::format("Warning: unknown -language-switch {}; the switch stays at Spanish. Valid: spanish, "
                             "portuguese",
                             Quote(o.languageSwitch))};
}

i64 chooseZoom(const CommandLine& o, const settingsconfig::Settings& s) {
  return given(o, "scale") ? o.scale : s.DisplayScale;
}

Result<std::vector<Tarvo*>> runMachines(machineDeck* deck, Tarvo& first, const StartPlan& plan) {
  if (plan.places.models.size() < 2) return std::vector<Tarvo*>{&first};
  if (!deck) return Fail(Error("-multi needs the menu bar, which this run does not have"));
  return deck->startMachines(plan.places.models, i64(plan.primary));
}

void settleMulti(machineDeck& deck, const StartPlan& plan, const std::vector<Tarvo*>& machines,
                 const std::function<void(Tarvo&, const NextBootFiles&)>& attachNext) {
  if (plan.places.models.size() >= 2) deck.settleMachines(i64(plan.primary));
  for (size_t i = 0; i < machines.size() && i < plan.places.models.size(); i++) {
    if (i == plan.primary || plan.places.models[i] != "next") continue;
    if (i >= plan.cards.cards.size() || plan.cards.cards[i].empty() || plan.cards.files.Dir.empty()) continue;
    NextBootFiles f = plan.cards.files;
    f.Card = plan.cards.cards[i];
    if (attachNext) attachNext(*machines[i], f);
  }
  if (const std::optional<deckLayout> l = layoutAsked(plan)) deck.setLayout(*l);
}

std::optional<deckLayout> layoutAsked(const StartPlan& plan) {
  for (int l = 1; l < kLayoutCount; l++)
    if (layoutCaption(deckLayout(l)) == plan.layoutCaption) return deckLayout(l);
  return std::nullopt;
}

std::string layoutUnmet(const StartPlan& plan) {
  const std::optional<deckLayout> l = layoutAsked(plan);
  const std::size_t n = std::max<std::size_t>(plan.places.models.size(), 1);
  if (!l || i64(n) >= layoutNeeds(*l)) return "";
  return fmt::format("-layout {} needs at least {} machines and this run has {}: one machine fills the window",
                     layoutWord(*l), layoutNeeds(*l), n);
}

namespace {

// The boot files with the card -multi names for place i, if it names one.
std::optional<nextcard::Files> namedCard(const StartPlan& plan, std::size_t i) {
  if (i >= plan.cards.cards.size() || plan.cards.cards[i].empty() || plan.cards.files.Dir.empty()) return std::nullopt;
  const NextBootFiles& f = plan.cards.files;
  return nextcard::Files{f.Dir, f.BootROM, f.DivMMCROM, plan.cards.cards[i]};
}

}  // namespace

std::function<bool()> startNextAtStart(appMenuBar* bar, Tarvo& m, const StartPlan& plan, std::FILE* out) {
  if (bar)
    return [bar, &m, &plan, out] {
      if (auto ok = startPrimaryNext(*bar, m, plan); !ok) {
        fmt::print(out, "Error: {}\n", ok.error());
        return false;
      }
      return true;
    };
  std::optional<nextcard::Files> files = namedCard(plan, plan.primary);
  if (!files) return {};
  return [&m, &plan, out, files = std::move(*files)] { return attachNextAtStart(m, plan.opts, out, &files); };
}

Result<void> startPrimaryNext(appMenuBar& bar, Tarvo& m, const StartPlan& plan) {
  const std::optional<nextcard::Files> files = namedCard(plan, plan.primary);
  return bar.startNextFromCommandLine(m, files ? &*files : nullptr);
}

int startAndRun(StartPlan& plan, const ConsoleStreams& streams) {
  CommandLine& o = plan.opts;
  // A run that prints data (the launch configuration) prints only that on
  // standard output: its start-up lines go to standard error.
  const bool printsData = o.dzrpConfig && o.dzrpConfigDir.empty();
  const DataOutput data(printsData && streams.out == stdout);
  ConsoleStreams io = streams;
  if (printsData) {
    io.out = streams.err;
    pointLogWriters(streams.err, streams.err);
  }
  auto fail = [&](int code, const Error& e) {
    fmt::print(io.err, "Error: {}\n", e);
    return code;
  };
  std::vector<std::string> notes;  // the start-up notes

  // Quick and timestamped saves of older versions, from the working folder
  // into the snapshots folder, before anything reads either.
  for (std::string& note : migrateLegacySnapshots(o.snapshotsDir, logOut())) notes.push_back(std::move(note));

  // Settings.
  static const std::vector<std::string> themeNames(kovui::kThemeNames.begin(), kovui::kThemeNames.end());
  static const std::vector<std::string> fontNames(fonts::All.begin(), fonts::All.end());
  // An exported program with a view brings its own settings when they pass
  // the settings file's check: then the file is not even read (a broken one
  // is not moved aside); either way the run has no settings file.
  const Program* program = runningProgram();
  const ProgramView* view = program && program->View ? &*program->View : nullptr;
  std::optional<settingsconfig::Settings> own;
  if (view) own = view->checked(themeNames, fontNames);
  auto loaded =
      settingsconfig::Load(own ? std::string() : o.settings, settingsconfig::DefaultDocument, themeNames, fontNames);
  if (!loaded) return fail(1, loaded.error());
  if (loaded->FromDisk) fmt::print(io.out, "Settings: loaded {}\n", loaded->DiskPath);
  if (!loaded->Note.empty()) fmt::print(io.out, "Settings: {}\n", loaded->Note);
  // A settings file that was not used, or is left as it is, is for the
  // user to read, with its problems, until they close the window.
  const bool settingsUnused = !loaded->Warning.empty();
  if (settingsUnused) {
    fmt::print(io.out, "Warning: {}\n", loaded->Warning);
    notes.push_back(loaded->Warning);
  }
  if (view) {
    if (own) loaded->Settings = std::move(*own);
    loaded->DiskPath.clear();
  }
  const settingsconfig::Settings& settings = loaded->Settings;
  const i64 zoom = chooseZoom(o, settings);

  auto ns = ParseNonStandardConfig(o.nonStandard, o.nsGraphics, o.nsStorage);
  if (!ns) return fail(1, ns.error());
  if (auto summary = ns->Summary(); !summary.empty()) fmt::print(io.out, "{}\n", summary);
  auto joystick = resolveJoystickMode(o.joystick, plan.model);
  if (!joystick) return fail(1, joystick.error());
  if (ToLower(TrimSpace(o.joystick)) == "auto" && *joystick != JoystickMode::None)
    fmt::print(io.out, "Joystick: {} (built into -model={})\n", String(*joystick), plan.model);
  auto mouse = resolveMouseMode(o.mouse, plan.model);
  if (!mouse) return fail(1, mouse.error());
  if ((*joystick == JoystickMode::Kempston || *joystick == JoystickMode::KempstonBoth) && *mouse == MouseMode::AMX)
    return fail(1, Error("-joystick kempston (or kempston-both, which also uses the first Kempston port) and -mouse "
                         "amx cannot be used together (both use port 0x1F on real hardware)"));
  fmt::print(io.out, "Audio output: {} (the built-in audio stream)\n", kBuiltinAudioBackend);

  // The first machine.
  // The output device outlives the machine whose sound engine pulls from it.
  auto device = NewStreamDevice();
  auto machine = NewTarvo(kAudioBackendStream);
  Tarvo& m = *machine;
  InstallTape(m);
  InstallDrive(m);
  auto dm = NewDisplayManager(&m.screen);
  m.SetDisplay(dm.get());
  if (AudioEngine* e = m.audio ? m.audio->Engine() : nullptr) e->SetDevice(device.get());
  // The Next's core devices (their register file answers on every model),
  // with -nextreg-log and -next-issue.
  NextDevices& nextDevices = AttachNext(m);
  if (auto ok = setNextRegLog(nextDevices.regLog, o.nextregLog); !ok) {
    fmt::print(io.err, "{}\n", ok.error().Message());
    return 2;
  }
  if (auto ok = nextDevices.memory.SetNextIssue(o.nextIssue); !ok) {
    fmt::print(io.err, "{}\n", ok.error().Message());
    return 2;
  }
  m.nonStandard = *ns;
  m.io.joystickMode = int(*joystick);
  m.io.mouseMode = *mouse;
  if (auto ok = m.SelectVideoRenderer(ns->Graphics); !ok) return fail(1, ok.error());

  // The window.
  ShutdownSteps steps;
  steps.watch = plan.closeWatch;
  const bool border = view && !given(o, "noborder") ? view->Border : !o.noborder;
  // Sized with the strip a fixed menu bar will reserve, so that the window
  // fits the screen from the start and does not grow once the bar is there.
  OpenedDisplay opened = InitDisplay(zoom, border, *m.videoRenderer, startStripFor(&settings));
  steps.add("window", [&opened] { opened.window.reset(); });
  dm->InitializeAfterWindow();
  // The zoom used, not the one asked for: lowered to fit the monitor,
  // raised to 1, or brought down to 5.
  m.screen.multiplier = opened.zoom;
  dm->currentWidth = dm->targetWidth = opened.width;
  dm->currentHeight = dm->targetHeight = opened.height;
  // The window system may tell the size the window opened at in the first
  // frames: it is the program's own, not the user's.
  dm->noteSizeGiven(opened.width, opened.height);
  dm->reservedTopHeight = opened.strip;
  dm->roomFitted = opened.room;
  if (!border) dm->showBorder = false;
  if (view) dm->showFPS = view->FPS;

  const EscapeChoice esc = chooseEscapeMode(o, settings);
  if (!esc.warning.empty()) fmt::print(io.out, "{}\n", esc.warning);
  m.escape = esc.mode;
  const LanguageChoice lang = chooseLanguage(o, settings);
  if (!lang.warning.empty()) fmt::print(io.out, "{}\n", lang.warning);
  microdigitalPortuguese.store(lang.portuguese);

  // The machines' hooks: the first machine gets them now, every later one
  // from the factory. Their notices and the display's go to the toast.
  // The mount drawer, which owns the toast, follows the front machine.
  std::unique_ptr<canvassdl::Device> toastDevice = std::make_unique<canvassdl::Device>(opened.window->Sdl());
  std::unique_ptr<mountDrawer> drawer = newMountDrawer(&m, toastDevice.get());
  drawer->display = dm.get();
  machineHooks hooks;
  hooks.toast = [&drawer](std::string_view text) {
    if (drawer) drawer->say(text);
  };
  installMachineHooks(hooks, m);
  // The drop-choice dialog; a busy Next's NEX asks it whether to reset.
  dropChoice dialog;
  // The drawer's drawing caches go after the menu bar, before the window.
  steps.add("drawer cache", [&drawer, &toastDevice] {
    drawer->Unload();
    drawer.reset();
    toastDevice.reset();
  });
  m.typistRunAhead = 5;
  dm->OnNotice = [&hooks](std::string_view text) { hooks.post(text); };

  // The demonstration overlay (Shift+F1, F2, F3), drawn under the menu bar;
  // it is released after the bar.
  std::unique_ptr<canvassdl::Device> demoDevice = std::make_unique<canvassdl::Device>(opened.window->Sdl());
  std::unique_ptr<demoOverlay> demo;
  if (auto made = newDemoOverlay(*demoDevice)) {
    demo = std::move(*made);
  } else {
    fmt::print(io.out, "Warning: demo overlay unavailable: {}\n", made.error());
  }
  steps.add("overlay", [&demo, &demoDevice] {
    if (demo) {
      demo->Unload();
      demo.reset();
    }
    demoDevice.reset();  // before the window's renderer goes
  });

  // The menu bar, after the first machine and the window.
  const std::string themeName = parseThemeFlag(given(o, "theme") ? o.theme : settings.Theme, io.out);
  std::unique_ptr<appMenuBar> bar;
  const debugHUD* textToConsole = nullptr;  // the console, once made
  // The bar's Next start reaches the boot chain through these.
  const std::unique_ptr<nextStartServices> nextServices = newNextStartServices();
  if (auto made = newAppMenuBar(m, o.customROMsDir, themeName, plan.model, &settings, loaded->DiskPath, io.out)) {
    bar = std::move(*made);
    bar->transportSprites = parseTransportSprites();
    bar->toolbarSprites = parseToolbarSprites();
    bar->setExporter(programExportCore());
  } else {
    fmt::print(io.out, "Warning: menu bar unavailable: {}\n", made.error());
    notes.push_back(fmt::format("The menu bar is not available: {}", made.error()));
    // No bar reserves the strip the window was opened with.
    dm->reservedTopHeight = 0;
    dm->retarget();
  }
  // Interface text outside the kit (the frame-rate counter of Alt+F) is drawn
  // in the bar's face, or without a bar in the settings' face; the face and its
  // glyph textures go before the window.
  UiTextFace uiFace;
  if (bar) {
    gfx::Window& win = *opened.window;
    bar->saveRefused = loaded->SaveRefused;
    bar->display = dm.get();
    bar->lendStrip();
    bar->openLink = kovuisdl::OpenLink;
    bar->openURL = kovuisdl::OpenLocation;
    bar->fadeSurface = newTextureGhost();
    bar->fade.ghost = bar->fadeSurface.get();
    bar->popupShadow = [d = dm.get()](float x, float y, float w, float h) {
      drawBoxShadowAt(d->shadowTexture(), x, y, w, h, 0.7f);
    };
    // While the debugger console has the keyboard (open, with no menu or
    // window of the bar over it) the typed text is left for it: the bar runs
    // after the turn's events arrive and the console reads them next turn.
    bar->host = {.input =
                     [&textToConsole, b = bar.get()] {
                       return kovuisdl::Input(!(textToConsole && textToConsole->Active() && !b->Active()));
                     },
                 .screen =
                     [&win] {
                       return std::pair{win.Width(), win.Height()};
                     },
                 .frameTime = [&win] { return win.FrameTime(); },
                 .windowReady = [] { return true; },
                 .setMouseCursor = [&win](int c) { win.SetHandCursor(c == kCursorHand); },
                 .time = [&win] { return win.Time(); },
                 .setClipboard = [](std::string_view text) { gfx::SetClipboardText(text); }};
    if (given(o, "vscode")) {
      bar->vscodeCommand = o.vscode;
      bar->vscodeFlag = true;
    }
    if (given(o, "escape")) bar->escapeFlag = esc.mode.value;
    if (given(o, "language-switch")) bar->microdigitalFlag = lang.portuguese;
    bar->nextFilesDir = o.nextFiles;
    bar->tapesDir = o.tapesDir;
    bar->nextClassic = o.nextClassic;
    bar->nextReadOnly = o.sdcardReadonly;
    bar->nextDebug = o.divmmcDebug;
    bar->nextCard2 = o.sdcard2;
    hooks.info = [b = bar.get()](std::string_view title, std::string_view text) { b->showInfo(title, text); };
    hooks.diagnostics = [b = bar.get()](Tarvo& t) { b->showDiagnostics(t); };
    bar->nextServices = nextServices.get();
    // The reports' slot-1 card: the boot chain's, when the machine has one.
    bar->bootCardOf = [](Tarvo& t) -> CardSlot {
      if (const nextChain* c = chainOf(t)) return {c->files.Card, c->protected_};
      return {};
    };
    notes.insert(notes.end(), bar->warnings.begin(), bar->warnings.end());
    // A save that fails before the notes are shown is one of them.
    bar->heldNotices.emplace();
    kovuisdl::SetUITextHook(kovuisdl::UITextHook(
        [](void* b) -> kovuisdl::BDFText* { return static_cast<appMenuBar*>(b)->text.get(); }, bar.get()));
    steps.add("menu bar", [&bar, &dm] {
      dm->preEndDrawHook = nullptr;
      dm->stripAbove = nullptr;
      kovuisdl::SetUITextHook({});
      bar->Unload();
    });
  } else if (auto face = fonts::Load(settings.Font)) {
    uiFace.set(kovuisdl::NewBDFText(std::move(*face)));
    steps.add("interface text", [&uiFace] { uiFace.release(); });
  } else {
    fmt::print(io.err, "Warning: interface text: {}\n", face.error());
  }

  // Only a window with a bar can draw the dialog.
  if (bar) hooks.askReset = [&dialog](const std::string& path) { dialog.openReset(path); };
  auto toast = [&hooks](std::string_view text) { hooks.post(text); };

  // The Help menu's manuals: opened when a copy is at hand, else asked
  // about and downloaded; a download still running at the end is stopped.
  manualAsker manuals(openWithSystem, toast, std::string(kVersion));
  if (bar) {
    bar->openManualDoc = [&manuals](Tarvo&, std::string_view title, std::string_view slug) {
      manuals.Request(title, slug);
    };
    bar->openManual = [](std::string_view version, std::string_view slug) {
      openManual(version, slug, manualDirs(), openWithSystem);
    };
  }

  // Files dropped on the window and the quick-save keys reach the tape player
  // and the snapshot formats; the preferences say whether they start by themselves.
  PlayerTapeFiles tapeFiles;
  MachineSnapshotFiles snapshotFiles;
  MachineRecordingFiles recordingFiles;
  nexRunner nexPrograms({.keys = newQueueKeys});
  MachineFiles files(
      {.tapes = tapeFiles, .snapshots = snapshotFiles, .recordings = recordingFiles, .nex = nexPrograms});
  files.tapeAutoloadHook = [&settings, &bar] {
    return bar ? bar->tapeAutoload : settingsconfig::TapeAutoloadOn(&settings);
  };
  // The machine the tape went into: the first one may be gone by then.
  files.recentTapeHook = [&bar](Tarvo& t, const std::string& path) {
    if (bar) bar->noteRecentTape(t, path);
  };
  // The preference as it is now (Preferences change it while the program runs).
  files.snapshotPlayHook = [&settings, &bar] {
    return bar ? bar->snapshotPlay : settingsconfig::SnapshotStartAction(&settings) == "play";
  };
  files.snapshotsDir = o.snapshotsDir;

  // The deck and the machines: with a bar the machines live in the deck,
  // made by the factory; changes to its machines asked for during a turn
  // wait for the turn's end.
  std::unique_ptr<machineDeck> deck;
  GfxDeckWindow deckWindow;
  std::vector<std::function<void()>> later;
  if (bar) {
    appMenuBar* b = bar.get();
    machineFactoryConfig fc;
    fc.hooks = &hooks;
    fc.escape = [b] { return b->escapeChoice(); };
    fc.romDir = [b] { return b->romDir; };
    fc.format = o.format;
    fc.nonStandard = *ns;
    fc.mouse = *mouse;
    fc.noaudio = o.noaudio;
    deck = newMachineDeck(std::move(machine), plan.model, dm.get(), device.get(), makeMachineFactory(std::move(fc)),
                          files);
    machineDeck& d = *deck;
    steps.add("deck", [&deck] { deck->Unload(); });
    d.window = &deckWindow;
    d.devices = deckDevices();
    d.dockOn = [b] { return b->dockOn; };
    d.multiOn = [b] { return b->multiOn; };
    d.stopAnimation = [b] { return b->stopAnimation; };
    d.held = [](Tarvo& t) { return t.DebugDriven(); };
    d.retype = [b](Tarvo& t, std::string_view model) {
      if (!switchModelLive(t, model, b->romDir)) return false;
      tickModel(*b, model);
      return true;
    };
    d.focusFollow = o.focusFollow;
    d.cardDirs = [b] { return b->cardDirsOf(); };
    d.mountCards = [b](Tarvo& t, const std::string& one, const std::string& two, bool approved) {
      return b->mountCards(t, one, two, approved);
    };
    d.askCards = [b](cardsRequest q) {
      b->askForCards(newCardsAsk(std::move(q.title), q.multi, std::move(q.needs), std::move(q.search),
                                 std::move(q.done), nullptr));
    };
    // Every snapshot opened into the deck joins the front machine's recent snapshots.
    d.opened = [&d, b](const std::string& path) { b->noteRecentSnapshot(d.Front(), path); };
    hooks.openSnapshot = [&d](const std::string& path, const std::string& format, bool keep) {
      return d.openSnapshot(path, format, keep);
    };
    // A Next started from the Machine menu gets its boot files, or the
    // first-start window when they are missing.
    auto start = [&d, &later, b](std::string model) {
      later.push_back([&d, b, model = std::move(model)] {
        if (Tarvo* t = d.start(model); t && model == "next") b->startNext(*t);
      });
    };
    b->startMachine = [start](std::string_view model) -> Tarvo* {
      start(std::string(model));
      return nullptr;
    };
    b->stopMachine = [&d, &later] { later.push_back([&d] { d.stopFront(); }); };
    b->machineNumber = [&d](const Tarvo& t) { return d.numberOf(&t); };
    b->machineAt = [&d](int n) { return d.machineAt(n); };
    b->cardUseOf = [&d](const std::string& path) { return d.cardUse(path); };
    b->diskUse = [&d](const std::string& path) { return int(d.diskUse(path)); };
    b->layoutState = [&d] { return std::pair{int(d.tiling), int(d.machines.size())}; };
    b->saveMulti = [&d](const std::string& path) { return d.saveMulti(path); };
    b->loadMulti = [&d](const std::string& path, const std::optional<multiCardPlan>& cards) {
      return d.loadMultiWith(path, cards);
    };
    b->multiCards = [&d](const std::string& path) { return d.multiCardNeeds(path); };
    b->frontMachine = [&d]() -> Tarvo& { return d.Front(); };
    b->afterFrame = [&later](std::function<void()> op) { later.push_back(std::move(op)); };
    hooks.openMultisnapshot = [b](Tarvo& t, const std::string& path) { b->loadMultiSnapshotAt(t, path); };
    b->setLayout = [&d](int l) { d.setLayout(deckLayout(l)); };
    b->rotateMachines = [&d] { d.rotate(); };
    b->pickMachineModel = [b, start](Tarvo& t, int row, int sub) { pickMachineModel(*b, t, row, sub, start); };
  }
  Tarvo& first = m;
  auto current = [&deck, &first]() -> Tarvo& { return deck ? deck->Front() : first; };

  // View > Screenshot: the formats for the machine in front, and Manage
  // Screenshots on the same folder.
  ScreenshotMenuHost shotHost;
  if (bar) {
    if (!o.screenshotsDir.empty()) {
      shotHost.dir = o.screenshotsDir;
      bar->screenshotsDir = o.screenshotsDir;
    }
    shotHost.openScreenshots = [b = bar.get(), current] { b->openScreenshots(current()); };
    bar->screenshotSpec = [&shotHost](Tarvo& t) { return screenshotSpec(t, shotHost); };
    bar->screenshotRowsOff = screenshotRowsOff;
  }

  // Several machines live in the deck, which only a run with a bar has.
  auto listed = runMachines(deck.get(), m, plan);
  if (!listed) {
    fmt::print(io.err, "Error: {}\n", listed.error());
    return deck ? 1 : 2;  // a machine that cannot start, or -multi without a bar
  }
  const std::vector<Tarvo*> runMachineList = std::move(*listed);

  // The byte links of -listen, one per machine, closed when the run ends.
  auto startedLinks = startLinks(runMachineList, o.listenHost, plan.ports);
  if (!startedLinks) {
    steps.runAll();
    return fail(1, startedLinks.error());
  }
  const std::vector<std::unique_ptr<Link>> links = std::move(*startedLinks);
  steps.add("links", [&links] {
    for (const auto& l : links) l->Close();
  });
  for (size_t i = 0; i < links.size(); i++)
    fmt::print(io.out, "Machine {} ({}): link on {}\n", i + 1, plan.places.models[i], links[i]->Addr());
  std::fflush(io.out);

  // The debugger console and its Watches window, attached to the first
  // machine; without its face the run goes on without them.
  std::unique_ptr<debugHUD> hud;
  if (auto made = newDebugHUD(&current()); made) {
    hud = std::move(*made);
    textToConsole = hud.get();
  } else {
    fmt::print(io.out, "Warning: debugger HUD unavailable: {}\n", made.error());
  }
  hudHost consoleHost;
  if (hud) {
    if (deck) {
      machineDeck& d = *deck;
      consoleHost.hasDeck = true;
      consoleHost.front = [&d]() -> Tarvo* { return d.machines.empty() ? nullptr : &d.Front(); };
      consoleHost.frontCaption = [&d] { return d.frontCaption(); };
      consoleHost.hideDock = [&d] { d.hide(); };
      d.onMachineGone = [h = hud.get(), gone = d.onMachineGone](Tarvo& t) {
        h->ForgetMachine(&t);
        if (gone) gone(t);
      };
    }
    hud->modelName = [&deck, model = plan.model](Tarvo& t) {
      if (deck)
        for (const auto& rec : deck->machines)
          if (rec->zx.get() == &t) return rec->model;
      return model;
    };
  }

  // What the window draws over the picture, from the bottom up.
  overlayLayers layers;
  layers.drawer = [&drawer, &bar](int w, int h) {
    if (!drawer) return;
    if (bar && (drawer->armed || drawer->anim > 0)) drawer->Draw(*bar->renderer, w, h, bar->theme);
    drawer->DrawToast(w, h);
  };
  // The deck is told when a layer below its dock is about to draw.
  const auto drawingUnderDock = [&deck] {
    if (deck) deck->DrawingUnderDock();
  };
  layers.demo = [&demo, drawingUnderDock](int w, int h) {
    if (!demo || demo->kind == kDemoNothing) return;
    drawingUnderDock();
    demo->Draw(w, h);
  };
  if (hud)
    layers.console = [&hud](int w, int h) {
      if (hud->Visible()) hud->Draw(w, h);
      hud->DrawWatches(w, h);
    };
  // The play button over a paused machine, and the deck's dock and animations.
  playButtonStep play{.button = newPlayButton(bar ? bar->transportSprites : std::map<std::string, icon>{})};
  steps.add("play button", [&play] { play.button.Unload(); });
  if (bar) {
    play.button.handCursor = [b = bar.get()](bool& flag, bool want) { setHandCursor(b->host, flag, want); };
    layers.playButton = [&play, &bar, drawingUnderDock](int, int) {
      if (!play.show) return;
      drawingUnderDock();
      play.button.Draw(play.area.x, play.area.y, play.area.w, play.area.h, bar->theme);
    };
  }
  if (deck && bar) {
    deck->handCursor = [b = bar.get()](bool& flag, bool want) { setHandCursor(b->host, flag, want); };
    layers.deck = [&deck, &bar](int w, int h) {
      if (bar->renderer) deck->Draw(*bar->renderer, w, h, bar->theme);
    };
  }

  // The tape deck over the front machine's picture, after the play button
  // and under the demonstration overlay; without a bar it stays at the top
  // with the big cassette.
  std::unique_ptr<canvassdl::Device> deckDevice = std::make_unique<canvassdl::Device>(opened.window->Sdl());
  tapeDeckUI tapeDeck = newTapeDeckUI(bar ? bar->transportSprites : std::map<std::string, icon>{});
  tapeDeck.device = deckDevice.get();
  if (bar) tapeDeck.handCursor = [b = bar.get()](bool& flag, bool want) { setHandCursor(b->host, flag, want); };
  steps.add("tape deck", [&tapeDeck, &deckDevice] {
    tapeDeck.round.reset();
    if (tapeDeck.roundCache) tapeDeck.roundCache->Unload(*deckDevice);
    deckDevice.reset();  // before the window's renderer goes
  });
  layers.tapeDeck = [&tapeDeck, &bar, current, drawingUnderDock](int, int) {
    if (current().stopped || !tapeDeck.drawable()) return;
    drawingUnderDock();
    tapeDeck.Draw(bar ? bar->theme : kovui::DarkTheme());
  };
  if (bar) {
    layers.bar = [&bar, &dialog](int w, int h) {
      bar->watchDropChoice(&dialog, w, h);
      bar->Draw(w, h);
    };
    layers.dropChoice = [&bar, &dialog](int w, int h) {
      if (dialog.active) dialog.paint(*bar->renderer, w, h, bar->theme);
    };
    layers.manualAsk = [&bar, &manuals](int w, int h) { manuals.paint(*bar->renderer, w, h, bar->theme); };
  }
  dm->preEndDrawHook = [&layers, &win = *opened.window] { drawOverlays(layers, win.Width(), win.Height()); };

  // The remote debugger's service, started further on (-dzrp on) or from the
  // menu. The launch configuration of the running service is kept for the
  // menus.
  dzrpService dzrp;
  DZRPConfig attached;
  dzrp.host = o.dzrpHost;
  dzrp.port = static_cast<int>(o.dzrpPort);
  dzrp.plain = o.dzrpPlain;
  dzrp.onServed = [&attached](const std::string& host, const std::vector<int>& ports,
                              const std::vector<std::string>& names) {
    attached = ports.empty() ? DZRPConfig{} : attachDZRPConfig(host, ports, names);
  };
  setDZRPLogging(o.dzrpLog);
  // Its close comes before the sound's, so that it runs after it; the loop's
  // end has already stopped it (see below).
  steps.add("remote-debug service", [&dzrp] { dzrp.Stop(); });

  // Sound.
  const SoundStartReport sound = StartSound(*m.audio, o.noaudio);
  fmt::print(io.out, "{}\n", sound.line);
  // Told among the start-up notes, which follow the ROMs.
  if (!sound.notice.empty()) notes.push_back(sound.notice);
  if (!o.noaudio)
    steps.add("sound", [current] {
      Tarvo& f = current();
      if (AudioEngine* e = f.audio ? f.audio->Engine() : nullptr) e->Close();
    });
  std::fflush(io.out);

  // ROMs and media.
  // A -tape file starts by itself when the settings' tape autoload is on.
  MediaOutcome media = loadROMsAndMedia(
      m, o, plan.model, "rom", io.out, io.err,
      [&settings, &bar] { return bar ? bar->tapeAutoload : settingsconfig::TapeAutoloadOn(&settings); },
      startNextAtStart(bar.get(), m, plan, io.out),
      [&files, &m](const std::string& path) {
        if (files.recentTapeHook) files.recentTapeHook(m, path);
      });
  if (media.stop) {
    if (media.runShutdown) steps.runAll();
    std::fflush(io.out);
    return media.code;
  }

  // The start-up notes, with the files given at start that could not be
  // used: one is a toast; several, or one about such a file or a settings
  // file that was not used, open the bar's text window, or without a bar
  // make one toast.
  notes.insert(notes.end(), media.notes.begin(), media.notes.end());
  if (bar && bar->heldNotices) {
    notes.insert(notes.end(), bar->heldNotices->begin(), bar->heldNotices->end());
    bar->heldNotices.reset();
  }
  // A -layout the machines are too few for is not taken (settleMulti).
  if (const std::string unmet = layoutUnmet(plan); !unmet.empty()) {
    fmt::print(io.out, "Warning: {}\n", unmet);
    notes.push_back(unmet);
  }
  const StartupNoticeText shown = startupNotice(notes, !media.notes.empty() || settingsUnused);
  if (!shown.toast.empty())
    toast(shown.toast);
  else if (!shown.text.empty() && bar)
    bar->showInfo(shown.title, shown.text);
  else if (!shown.text.empty())
    toast(notesAsToast(shown));

  // A model whose ROMs did not load runs the fallback's: the deck's record
  // and the Machine menu's tick name what runs.
  if (deck && !media.fallback.empty() && !deck->machines.empty()) {
    deck->machines.front()->model = media.fallback;
    if (bar) tickModel(*bar, media.fallback);
  }

  // The settling of -multi: the primary machine to its place and machine 1
  // in front, the other Nexts on their own cards, then the layout.
  if (deck) {
    appMenuBar* b = bar.get();
    settleMulti(*deck, plan, runMachineList, [b](Tarvo& t, const NextBootFiles& f) {
      b->attachNext(t, nextcard::Files{f.Dir, f.BootROM, f.DivMMCROM, f.Card});
    });
    if (plan.primary > 0 && plan.places.models.size() >= 2) tickModel(*b, plan.places.models[0]);
  }

  // Dropped files and the File menu's opens go to the current machine.
  FrameLoopParts parts{.files = files};
  parts.deck = deck.get();
  parts.play = &play;
  parts.hooks = &hooks;
  parts.later = &later;
  dropTarget drop;
  drop.bar = bar.get();
  drop.current = current;
  drop.say = toast;
  // Symbol files go to the console: loaded while it is open or when opened
  // from the menu, else the user is told where to drop them.
  if (hud)
    drop.takeFile = [&hud, &consoleHost, toast, current](const std::string& path, bool fromMenu) {
      if (!isSymbolFile(path)) return false;
      // The drop holds the current machine's lock; a console on another
      // machine takes that one's too.
      std::unique_lock<CheckedMutex> other;
      if (hud->zx && hud->zx != &current()) other = std::unique_lock(hud->zx->mu);
      if (hud->Active()) {
        (void)hud->LoadSymbols(path);
      } else if (fromMenu) {
        if (consoleHost.front)
          if (Tarvo* f = consoleHost.front()) hud->AttachMachine(f, consoleHost.frontCaption());
        toast(hud->LoadSymbols(path));
      } else {
        toast(fmt::format("{} is a symbol file: open the debugger (Alt+D) and drop it there.",
                          std::filesystem::path(path).filename().string()));
      }
      return true;
    };
  drop.drawer = drawer.get();
  if (bar) drop.dialog = &dialog;
  drop.atIdlePrompt = [](Tarvo& t) { return nextAtIdlePrompt(t); };
  drop.hasSlot2Card = [](Tarvo& t) { return hasSlot2Card(t); };
  if (deck) drawer->front = [&d = *deck] { return &d.Front(); };
  parts.drawer = drawer.get();
  parts.dialog = drop.dialog;
  parts.manuals = &manuals;
  parts.answer = [&drop](int answer, MachineFiles& f) { answerDropChoice(drop, f, answer); };
  parts.drop = &drop;
  parts.dropped = [&drop](const std::vector<std::string>& paths, bool shift, int x, MachineFiles& f) {
    openDroppedFiles(drop, f, paths, shift, x);
  };
  // The machines served by the remote debugger: the deck's, in order, else
  // the one machine.
  std::vector<Tarvo*> served;
  std::vector<std::string> models;
  if (deck) {
    for (const auto& rec : deck->machines) {
      served.push_back(rec->zx.get());
      models.push_back(rec->model);
    }
  }
  if (served.empty()) {
    served.push_back(&m);
    models.push_back(plan.model);
  }
  // The outside debugger's launch configuration for the machines, written
  // or printed instead of a run.
  if (!o.dzrpConfigDir.empty() || o.dzrpConfig) {
    std::vector<int> ports;
    for (size_t i = 0; i < models.size(); i++) ports.push_back(static_cast<int>(o.dzrpPort + static_cast<i64>(i)));
    steps.runAll();
    if (!o.dzrpConfigDir.empty()) {
      auto written = writeLaunchFile(o.dzrpConfigDir, o.dzrpHost, ports, models);
      if (!written) return fail(1, written.error());
      fmt::print(io.out, "DeZog configuration written to {}\n", *written);
    } else {
      fmt::print(data.Data(streams.out), "{}", launchJSON(o.dzrpHost, ports, models));
    }
    std::fflush(data.Data(streams.out));
    return 0;
  }

  // Its listeners. While one holds a machine (-dzrp-break), the machine runs
  // only inside a remote debugger's run.
  if (ToLower(o.dzrp) == "on") {
    if (auto ok = dzrp.Start(served, models, o.dzrpBreak); !ok) {
      steps.runAll();
      return fail(1, ok.error());
    }
    const std::vector<std::string> addrs = dzrp.Addrs();
    for (size_t i = 0; i < addrs.size(); i++)
      fmt::print(io.out, "Machine {} ({}): DZRP on {}\n", i + 1, models[i], addrs[i]);
    std::fflush(io.out);
  }
  // The -autorun files, machine by machine in -multi order.
  if (auto ok = startAutoruns(served, models, plan.autoruns, io.out); !ok) {
    dzrp.Stop();
    steps.runAll();
    return fail(1, ok.error());
  }
  parts.held = [&dzrp](const Tarvo& t) { return dzrp.Held(&t); };
  // The deck's machines leave the service before they go and join it as
  // they come.
  if (deck) connectRemoteDebug(dzrp, *deck);
  // The Help and Tools menu's developer rows.
  if (bar) {
    if (hud) {
      bar->openDebugger = [&hud, &consoleHost](Tarvo&) { showDebugger(*hud, consoleHost); };
      bar->toggleWatches = [&hud](Tarvo&) { hud->ToggleWatches(); };
    }
    bar->dzrpServing = [&dzrp] { return dzrp.On(); };
    // The bar exists only with the deck.
    bar->toggleDZRP = remoteDebugSwitch(dzrp, *deck, bar->afterFrame);
    bar->launchConfig = [&attached] { return attached; };
  }
  ScriptTable scripts;
  if (media.script) scripts.Enter(m, std::move(media.script));
  // A machine the deck lets go takes its script with it.
  if (deck)
    deck->onMachineGone = [&scripts, gone = std::move(deck->onMachineGone)](Tarvo& t) {
      scripts.Forget(t);
      if (gone) gone(t);
    };
  parts.scripts = &scripts;
  parts.demo = demo.get();
  parts.console = hud.get();
  parts.consoleHost = consoleHost;
  parts.tapeDeckView = &tapeDeck;
  parts.tapeDeck = [&tapeDeck, &dm, &win = *opened.window, b = bar.get()](Tarvo& front, bool busy) {
    const gfx::InputState& in = win.Input();
    const deckPointer p{.dt = win.FrameTime(),
                        .x = float(in.MouseX()),
                        .y = float(in.MouseY()),
                        .pressed = in.IsMouseButtonPressed(gfx::MouseButton::Left),
                        .released = in.IsMouseButtonReleased(gfx::MouseButton::Left),
                        .held = in.IsMouseButtonDown(gfx::MouseButton::Left),
                        .wheel = in.MouseWheel(),
                        .winW = win.Width(),
                        .winH = win.Height()};
    int place = b ? b->tapeDeck : kDeckTop, size = b ? b->tapeCassette : kCassetteBig;
    const bool changed = tapeDeck.Update(front, *dm, p, place, size, busy);
    if (!b) return;
    b->tapeDeck = place;
    b->tapeCassette = size;
    if (changed) b->saveSettings(front);
  };
  parts.watch = plan.turnWatch;
  runFrameLoop(m, *dm, *opened.window, bar.get(), std::move(parts));
  // No session runs a machine (whose frames reach the display) while the
  // disks are written and the textures freed.
  dzrp.Stop();
  // Changes of a disk that could be neither saved nor kept elsewhere make
  // the run end as a failure.
  const bool disksKept = deck ? deck->closeAll() : saveDiskOnClose(m, io.out);
  shutdownAfterLoop(*dm, steps, io.out);
  return disksKept ? 0 : 1;
}

}  // namespace tarvo
