// Tarvo: one emulated machine of the ZX Spectrum family. It owns the processor,
// the memory, the port decoder, the screen shadow and its sound holder, and
// draws through a Display (a nullDisplay unless the window lends its own).
//
// HOWTO:
//   auto m = NewTarvo(kAudioBackendSilent);          // no ROM, no contention yet
//   auto [label, known, loaded] = loadModelROMs(*m, "48k", "rom");
//   while (...) m->RunTurboAwareFrame();              // one displayed frame
//
// Sections (file that defines them):
//   machine.cpp      NewTarvo, CPUWrapper, escapeMode, notice, display
//                    hand-over, contention, floating bus, IM 2 vector fix-up
//   frame.cpp        RunFrame, loadingFrame, RunTurboAwareFrame, stepCPU,
//                    DebugStep, DebugWake
//   turbo.cpp        the turbo tape path's copies and port hooks
//   edge_loop.cpp    the ROM loader's edge loop in bulk on the turbo path
//   models.cpp       loadModelROMs and the model ROM loaders, ROM overrides
//   ts2068.cpp       the TS2068's ROM loader and ports
//   reset.cpp        Reset, resetHardware
//   page_access.cpp  LoadBINAt, ParsePage, ParseLoadTarget
//   debug_hold.cpp   the debugger's hold: holdForDebug, TakeDebugStop,
//                    ResumeDebug, RunDebugFrame, ReleaseRemoteHold
//   program_name.cpp FirstProgram, tapeProgram, cardProgram (program_name.hpp)
// The seams it holds are declared apart: companions.hpp (the frame's
// companions), display.hpp, tape.hpp and tape_control.hpp.
//
// Ownership and threading: the machine owns everything it points at except
// a display set with SetDisplay (the window's display outlives its use here)
// and the tape control. Its frame companions (companions.hpp) sit in named
// slots, each owned by the machine. Frames, model loads and resets run on one
// thread at a time, holding mu: whoever runs a frame holds it for that frame,
// and every command from another thread holds it while it reads or changes
// the machine.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "app/machine/devices.hpp"
#include "app/machine/memory.hpp"
#include "app/machine/model_table.hpp"
#include "app/machine/next_state.hpp"
#include "app/machine/nonstandard.hpp"
#include "app/machine/ports.hpp"
#include "app/machine/screen.hpp"
#include "app/machine/video.hpp"
#include "app/sound/audio_wrapper.hpp"
#include "base/checked_mutex.hpp"
#include "base/error.hpp"
#include "base/types.hpp"
#include "pkg/debug/stop.hpp"
#include "z80/cpu.hpp"

namespace debug {
class Engine;
class Symbols;
}  // namespace debug

namespace tarvo {

class Display;
class nullDisplay;
class Tape;
class TapeControl;
class ProgramCard;
class DebugGate;
class BootWatchCompanion;
class AutorunCompanion;
class BootWaitCompanion;
class NEXRunnerCompanion;
class NextResetCompanion;
class NextCoreCompanion;
class RZXCompanion;
class TypistCompanion;
class ScreenshotCompanion;

// Frame lengths in T-states.
inline constexpr i64 kFrame48K = 69888;
inline constexpr i64 kFrameTS2068 = 58688;
inline constexpr i64 kFrameNext = 70908;
inline constexpr i64 kFrame128K = 70908;  // the 128K, +2, +2A and +3: 311 lines of 228

// The processor's cycle count as the port decoder sees it.
class CPUWrapper final : public Z80CPU {
 public:
  explicit CPUWrapper(z80::Z80* cpu) : cpu(cpu) {}
  // The processor's Cycles.
  u64 GetCycles() override { return cpu->Cycles; }
  z80::Z80* cpu;
};

// The port decoder's sound selector, served by the machine's AudioWrapper.
class AudioSelector final : public SoundSelector {
 public:
  explicit AudioSelector(AudioWrapper* audio) : audio(audio) {}
  void UpdateSpeaker(bool level, u64 cycle) override;
  void WriteAYRegister(u8 reg, u8 value) override { audio->WriteAYRegister(reg, value); }
  u8 ReadAYRegister(u8 reg) override { return audio->ReadAYRegister(reg); }
  void ResetAY() override { audio->ResetAY(); }
  AudioWrapper* audio;
};

// What the Escape key does for a machine: 0 off, 1 close, 2 query, 3 on.
struct escapeMode {
  int value = 0;
  // "off", "close", "query" or "on"; a value outside 0-3 names itself "off".
  [[nodiscard]] std::string_view String() const;
  friend bool operator==(escapeMode, escapeMode) = default;
};
inline constexpr escapeMode kEscapeOff{0}, kEscapeClose{1}, kEscapeQuery{2}, kEscapeOn{3};
// Empty text is (off, true); an exact lower-case mode name gives its mode and
// true; anything else (off, false).
[[nodiscard]] std::pair<escapeMode, bool> parseEscapeMode(std::string_view text);

// What began the machine's present run. From the ROM (power-on, a reset) it
// runs its ROM's start-up, which the boot watch watches for; the others have
// started already: a snapshot's state, the Next's settled boot cache, code
// given to run (a binary that sets the program counter).
enum class StartedBy : u8 { ROM, Snapshot, BootCache, Program };

class Tarvo {
 public:
  Tarvo();
  Tarvo(const Tarvo&) = delete;
  Tarvo& operator=(const Tarvo&) = delete;
  ~Tarvo();

  // frame.cpp
  // Runs one emulated frame; nothing while paused or held by the debugger.
  void RunFrame();
  // The lean frame of the turbo tape path.
  void loadingFrame();
  // One displayed frame. While the tape plays in the turbo mode (and no
  // action script of this machine waits: scriptWaiting), a loading frame on
  // flat copies of memory and ports, synced back as each data block ends, at
  // each block boundary the tape records and when turbo ends; otherwise (and while the phantom typist
  // types) RunFrame and then, while it types, up to typistRunAhead extra frames. Turbo applies
  // on the 48K and 128K classes only: on the +2A/+3 class, the TS2068 and
  // the Next the flat layout is not the machine's own, and their turbo tape
  // plays through normal frames.
  void RunTurboAwareFrame(bool scriptWaiting);

  // turbo.cpp
  // The copies in (pages, flat memory and ports, the port hooks, contention
  // off), the flat memory re-paged after the turbo copy of port 0x7FFD
  // changed, and the copy back into the real memory and the screen shadow
  // (nothing without the copies; a snapshot save calls it first).
  void turboSnapshotIn();
  void turboRemap();
  void turboSyncToReal();
  // Whether the model runs turbo frames at all.
  [[nodiscard]] bool turboModel() const;

  // edge_loop.cpp
  // On the turbo path, with the processor at LD-SAMPLE (0x05ED) of the
  // standard 48K ROM loader, runs as many whole rounds of its edge loop as
  // fit in room T-states and end before the loop would leave (the edge
  // already seen, SPACE, B about to wrap), leaving the processor exactly as
  // stepping them would. Returns the T-states run: 0 when nothing was run
  // (elsewhere, another loop, an interrupt line up, a hook on the
  // processor). The caller hands them to the frame count and the tape, and
  // gives a room that ends before the frame's phase ends and before the
  // tape's next edge.
  int turboEdgeLoop(i64 room);
  // One instruction: the processor's step plus the IM 2 vector fix-up, or
  // the Next's step when its core devices are attached. Returns the T-states.
  int stepCPU();
  // One instruction for the debugger, run as the frame runs it: a frame is
  // begun where none is open (as RunFrame begins one, its interrupt raised),
  // the interrupt line is the frame's at that T-state, the tape and the
  // Next's line interrupt move with it, and a frame whose length has run
  // ends as RunFrame ends it. No gate is asked. Returns the T-states.
  int DebugStep();
  // A halted processor with interrupts on steps on through its frames until
  // an interrupt wakes it, that step being the interrupt's acceptance: true
  // once woken, false when it is not halted with interrupts on or no
  // interrupt came within two frames' length.
  bool DebugWake();

  // machine.cpp
  // Gives text to OnNotice, or prints it with a newline on the log's output
  // when the machine has no window.
  void notice(std::string_view text) const;

  // Draws the machine through its display.
  void Render();
  // The current picture through the current renderer.
  [[nodiscard]] RGBAImage DecodeDisplay();
  // Attaches a display (not owned; it must outlive its use here); null
  // attaches a fresh nullDisplay.
  void SetDisplay(Display* d);
  // Uses the renderer registered under name; fails with the registry's error
  // and keeps the current renderer.
  [[nodiscard]] Result<void> SelectVideoRenderer(std::string_view name);
  // The contention of each timing class: the ULA of the 48K and of the 128K
  // (memory, internal and port cycles), the gate array of the +2A/+3 (memory
  // cycles only, no port contention).
  void setupContention48();
  void setupContention128();
  void setupContentionPlus3();
  // Whether the machine's tape is playing (false without a tape).
  bool tapePlaying();
  // Every ULA read: the tape hears that the running code reads EAR.
  void tapeEarRead();
  // Removes both contention callbacks (the TS2068 runs uncontended).
  void clearContention();
  // The idle bus byte an unattached odd port reads.
  u8 floatingBusByte();
  // Right after the processor accepted a mode 2 interrupt: an odd vector
  // jumps through the word at I * 256 + vector.
  void im2Accepted();
  // The model's beam: 224 T-states a line and the picture from line 64 on
  // 48K timing; 228 from line 63 on 128K timing, which the Next uses; 224
  // from line 40 on the TS2068.
  [[nodiscard]] BeamTiming beamTiming() const;
  // The beam position: T-states since the frame origin and the model's line
  // geometry (beamTiming).
  [[nodiscard]] nextRasterTiming rasterTiming() const;

  // models.cpp
  // A 16, 32 or 64 KB image; any other size fails with "ROM image must be
  // 16384, 32768 or 65536 bytes, got %d" and changes nothing.
  [[nodiscard]] Result<void> LoadROMBytes(std::span<const u8> image);
  // Two 16 KB banks; other sizes fail with "ROM %d must be 16384 bytes, got %d".
  [[nodiscard]] Result<void> Load128KROMBytes(std::span<const u8> rom0, std::span<const u8> rom1);
  // Four banks, each cut at or zero-padded to 16 KB. Never fails.
  [[nodiscard]] Result<void> LoadPlus3ROMBytes(std::span<const u8> rom0, std::span<const u8> rom1,
                                               std::span<const u8> rom2, std::span<const u8> rom3);
  // Replaces one ROM bank of the current model from a file or from bytes;
  // range and size errors as worded in models.cpp.
  [[nodiscard]] Result<void> OverrideROMBank(int bank, const std::string& path);
  [[nodiscard]] Result<void> OverrideROMBankBytes(int bank, std::span<const u8> bytes);

  // ts2068.cpp
  // A 16 KB home ROM and an 8 KB extension ROM; the size errors change nothing.
  [[nodiscard]] Result<void> LoadTS2068ROMBytes(std::span<const u8> home, std::span<const u8> ext);
  std::optional<u8> ts2068ReadPort(u16 port);
  bool ts2068WritePort(u16 port, u8 value);
  void ts2068VideoModeChange(u8 mode);

  // reset.cpp
  // The reset button: processor control state, counters, keyboard, tape,
  // paging, sound chip, TS2068 ports; the boot watch starts anew. RAM, ROM
  // and registers survive.
  void Reset();
  void resetHardware();
  // The machine starts again from its ROM (a reset of any kind): startedBy
  // becomes ROM and the boot watch begins a new watch, which counts nothing
  // of the picture the start-up before left.
  void StartFromROM();
  // The machine was given a run that has started already (how: not ROM);
  // its boot watch says so from now on.
  void StartedRunning(StartedBy how);

  // program_name.cpp
  // The machine's first program: the cached name, else the first of
  // tapeProgram, the floppy controller's first program and cardProgram that
  // is not empty (then cached for the machine's life); empty while none.
  std::string FirstProgram();
  // The tape's first program name, once the tape has moved.
  [[nodiscard]] std::string tapeProgram() const;
  // The first BASIC program (not an autoexec file) that one of the DivMMC's
  // cards served since the last call; empty without a DivMMC.
  std::string cardProgram();

  // page_access.cpp
  // Loads a binary file at (page, address), page -1 for the CPU's view, and
  // sets PC to start unless it is -1. Returns the message
  // "%d bytes loaded at 0x%04X[, and started at 0x%04X]".
  [[nodiscard]] Result<std::string> LoadBINAt(const std::string& path, int page, int address, int start);
  // LoadBINAt in halves, for bytes read before: the refusals of a load of
  // size bytes with the memory as it is now (nothing is written), and the
  // load of the bytes.
  [[nodiscard]] Result<void> CheckBINAt(std::size_t size, int page, int address, int start) const;
  [[nodiscard]] Result<std::string> PutBINAt(std::span<const u8> data, int page, int address, int start);

  // debug_hold.cpp
  // Holds the machine for the debugger with the reason.
  void holdForDebug(debug::StopReason reason);
  // The reason of the hold, once: the machine stays held. Nothing when not
  // held or already taken.
  [[nodiscard]] std::optional<debug::StopReason> TakeDebugStop();
  // Releases the hold and counts a resume; the engine passes the breakpoint
  // at the PC once.
  void ResumeDebug();
  // One frame for a remote debugger: a hold is released first. (reason,
  // stopped), or a frame end of the frame's length when nothing stopped it.
  // A stop's hold is the remote run's (HeldByRemoteRun).
  std::pair<debug::StopReason, bool> RunDebugFrame();
  // The machine is held on a stop of a remote debugger's run: its session
  // reports it, and the console leaves it alone.
  [[nodiscard]] bool HeldByRemoteRun() const { return debugHeld && debugHeldByRun; }
  // Lets go of the hold of a remote run's stop, when its session has ended;
  // the engine passes the breakpoint at the PC once. A hold of another's
  // (the console's, a script's) stays.
  void ReleaseRemoteHold();
  // Whether a remote debugger's task runs this machine's frames.
  void SetDebugDriven(bool on) { debugDriven.store(on); }
  [[nodiscard]] bool DebugDriven() const { return debugDriven.load(); }

  // Parts, in the order they are built.
  std::unique_ptr<SpectrumScreen> screenOwned_;
  SpectrumScreen& screen;
  std::unique_ptr<SpectrumMemory> memoryOwned_;
  SpectrumMemory& memory;
  std::unique_ptr<AudioWrapper> audio;
  AudioSelector sound;
  std::unique_ptr<SpectrumIO> ioOwned_;
  SpectrumIO& io;
  z80::Z80 cpu;
  CPUWrapper cpuWrapper;

  i64 cyclesPerFrame = kFrame48K;
  i64 interruptLength = 32;
  u64 frameOrigin = 0;
  // A frame begun and not yet ended: the debugger stopped the machine in it,
  // or its own steps are under way. RunFrame and DebugStep go on with it
  // from the T-state the processor has reached (Cycles - frameOrigin), unless
  // the machine was reset or given a snapshot's state since it began
  // (restarts then differs from frameRestarts): a fresh frame begins then.
  bool frameOpen = false;
  u64 frameRestarts = 0;
  // Whether the open frame raises INT for its first interruptLength
  // T-states (not when the Next's controller took its interrupt or its ULA
  // interrupt is off).
  bool frameRaisesINT = false;
  bool turboActive = false;
  i64 turboNextBoundary = 0;
  // The turbo copies: pages 0-3 ROM banks 0-3, 4-11 RAM banks 0-7; the page
  // each 16 KB slot of the flat memory holds; the turbo port 0x7FFD.
  std::vector<MemoryPage16k> turboPages;
  std::array<int, 4> turboSlotPage{};
  u8 turboPort7FFD = 0;
  std::unique_ptr<std::array<u8, 65536>> turboMem, turboPorts;
  // Whether loading frames run the ROM's edge loop in bulk (turboEdgeLoop);
  // off, they step it instruction by instruction, with the same result.
  bool turboEdgeLoopOn = true;
  // Rounds of the edge loop run in bulk, for tests and benchmarks.
  u64 turboEdgeLoopRounds = 0;
  i64 typistRunAhead = 0;
  bool typistMuted = false;

  Display* display = nullptr;
  std::unique_ptr<Tape> tape;
  // The tape's controls for the keyboard's tape keys and the typist (not
  // owned; null: no tape).
  TapeControl* tapeControl = nullptr;

  // The frame's companions, one slot each; empty: absent.
  std::unique_ptr<DebugGate> gate;
  std::unique_ptr<BootWatchCompanion> bootWatch;
  std::unique_ptr<AutorunCompanion> autorun;
  std::unique_ptr<BootWaitCompanion> atBoot;
  std::unique_ptr<NEXRunnerCompanion> nexRun;
  std::unique_ptr<NextResetCompanion> nextReset;
  std::unique_ptr<NextCoreCompanion> nextCore;
  std::unique_ptr<RZXCompanion> rzx;
  std::unique_ptr<TypistCompanion> typist;
  std::unique_ptr<ScreenshotCompanion> shots;
  // The DivMMC interface, when the machine has one; io.divMMC points at it.
  std::unique_ptr<DivMMCPorts> divMMC;

  // The Next's state stream, boot chain, pending boot hand-over and settle
  // watch (next_state.hpp); empty on other machines.
  std::unique_ptr<NextStateHolder> nextState;
  std::unique_ptr<NextBootChain> next;
  std::function<void()> onNextHandOver;
  std::unique_ptr<NextSettleWatch> nextSettle;

  // The window's side of the machine; empty without a window.
  std::function<void(std::string_view)> OnNotice;                  // a short notice for the user
  std::function<void(std::string_view, std::string_view)> OnInfo;  // the information window: title, text
  std::function<void()> OnDiagnostics;                             // the diagnostics window
  std::function<void(std::string_view)> OnNEXRun;                  // a note of the NEX runner

  i64 cycleCount = 0;
  i64 frameCount = 0;
  // Times the machine was reset or given a snapshot's state: whoever plays
  // keys on it drops those struck before.
  u64 restarts = 0;
  // Whether the machine has started up is one fact, known from what began
  // its present run (StartFromROM, StartedRunning); the boot watch, the
  // keyboard's player and the work held for the start-up all read it.
  StartedBy startedBy = StartedBy::ROM;
  // The model key whose ROMs the machine runs: its own, or a stand-in's when
  // its own could not be had (empty until a model's ROMs are loaded). The
  // start-up watched is that of these ROMs.
  std::string romsOf;
  bool running = true;
  bool paused = false;
  bool stopped = false, stopping = false;
  bool is128K = false, isPlus3 = false;
  escapeMode escape;
  bool uiOwnsEscape = false, scriptKeys = false;
  std::string snapshotFormat = "tvs";
  // Set for one snapshot load when the user accepted cards that are not
  // exactly those the snapshot was made with: the load does not compare them.
  bool cardsApproved = false;
  bool customROM = false;
  NonStandardConfig nonStandard;
  VideoRenderer* videoRenderer = nullptr;
  bool rendererSelected = false;
  std::string firstProgram;
  // The debugger's side: the symbols and the engine, made on first use by the
  // debugger (which also fills the gate slot), and its hold. Only
  // debugDriven is read from other threads.
  std::shared_ptr<debug::Symbols> syms;
  std::unique_ptr<debug::Engine> engine;
  // The DivMMC's SD cards in slot order, for cardProgram; installed by the
  // card code, empty without one.
  std::function<std::vector<ProgramCard*>()> programCards;
  bool debugHeld = false;                      // RunFrame does nothing while set
  std::optional<debug::StopReason> debugStop;  // the hold's reason until taken
  bool debugHeldByRun = false;                 // the hold is a remote debugger's run's
  // Times ResumeDebug let the machine go: whatever holds the machine on a
  // stop besides the hold itself (the console, open on it) lets go when it
  // moves.
  u64 debugResumes = 0;
  std::atomic<bool> debugDriven{false};
  // The machine's one lock: held by whoever runs a frame, and by every
  // command from another thread for its duration (not taken inside frames).
  //
  // The rule of the window thread: the frame loop takes the front machine's
  // lock once a turn and holds it across the Escape decision, the input, the
  // frame, the drawing and the updates of the menu bar, the debugger console
  // and the tape deck. Code reached from there (menu rows, hot keys, the
  // console's commands, the bar's windows) works on the machine as it is and
  // never locks it again; work that replaces or frees machines, or that waits
  // for another thread that may want this lock (the remote-debug service's
  // start and stop), goes to the loop's list of operations run after the
  // turn has let go of it. Code on other threads (remote-debug sessions and
  // runs, downloads, card tasks) always takes the lock for its work. A second
  // lock on the thread that holds it aborts with a message (CheckedMutex)
  // instead of freezing the window.
  CheckedMutex mu{"the machine's lock (Tarvo::mu)"};

 private:
  int memDelay48(u16 a, u64 c);
  int ioDelay48(u16 p, u64 c);
  int memDelay128(u16 a, u64 c);
  int ioDelay128(u16 p, u64 c);
  int memDelayPlus3(u16 a, u64 c);
  void bringFrameLength();
  // The end of a counted frame: the typist and the screenshot recorder.
  void endFrame();
  void deliverAMX();
  // Whether a frame is open, the machine was not restarted since, and the
  // processor's cycle count lies inside the frame.
  [[nodiscard]] bool insideOpenFrame() const;
  // A frame begun at the processor's cycle count: the companions stepped,
  // the length brought, the origin taken and the frame's interrupt raised.
  // With replay, an attached RZX replay may run the frame itself: false
  // then, and no frame is open.
  bool openFrame(bool replay);
  // The open frame ended and counted: the border changes to the display,
  // the Next's raster, the typist and the recorder.
  void closeFrame();
  // The halted processor's cycles to the end of the open frame in one go,
  // as its steps would run them, and the frame ended: only where nothing
  // can wake it sooner (the frame's interrupt over, no AMX mouse, not a
  // Next, no NMI) and its fetches at PC wait for no contention. False, and
  // nothing run, otherwise.
  bool haltedToFrameEnd();
  // One instruction of the open frame at its T-state, with the gate around
  // it when Gated: n its T-states; false on a stop (the machine is held).
  template <bool Gated>
  bool frameStep(int& n);
  // The open frame's two phases from where it stands; false when the
  // debugger gate stopped the machine.
  template <bool Gated>
  bool runPhases();

  std::unique_ptr<nullDisplay> nullDisplay_;

  // turbo.cpp: the flat port hooks; the end of turbo (sync, copies removed,
  // contention back).
  z80::PortByte turboPortIn(u16 port);
  void turboPortOut(u16 port, u8 value);
  void turboEnd();
  z80::DelayFn savedMemDelay_, savedIODelay_;
  z80::DelayTableView savedDelayTable_;
};

// A new machine with the given sound back end: the 48K memory layout, no ROM,
// no contention, a null display.
[[nodiscard]] std::unique_ptr<Tarvo> NewTarvo(AudioBackend backend);

// models.cpp
// The result of loadModelROMs: the model's label, whether the key is a model,
// and whether its ROMs were loaded. A model whose own ROMs cannot be had but
// that has a stand-in (kModelStandIns) loads the stand-in's: standIn is then
// that model's key. why says what was wrong with the model's own files (with
// a stand-in, or when nothing loaded): "48-spanish.rom: not found on disk at
// rom/48-spanish.rom, and not in the embedded set", a size error, ...
struct ModelLoad {
  std::string label;
  bool known = false;
  bool loaded = false;
  std::string standIn;
  std::string why;
};
// Makes the machine the model of key (a key of kModelTable) from the ROM
// files in folder or the built-in set, or the stand-in's files when the
// model's own cannot be had. Every file is resolved and size-checked first;
// when anything fails the machine is left exactly as it was.
[[nodiscard]] ModelLoad loadModelROMs(Tarvo& m, std::string_view key, std::string_view folder);
// loadModelROMs from the built-in set alone, whatever a folder holds.
[[nodiscard]] ModelLoad loadBuiltInModelROMs(Tarvo& m, std::string_view key);
// What loadModelROMs would give for key and folder, without a machine.
[[nodiscard]] ModelLoad probeModelROMs(std::string_view key, std::string_view folder);
// Whether every ROM file of the model of key itself (not a stand-in) can be
// read from folder or the built-in set, with the sizes loadModelROMs accepts;
// false for an unknown key.
[[nodiscard]] bool modelROMsReadable(std::string_view key, std::string_view folder);
// The sentence for a model that runs a stand-in's ROMs, to follow its name:
// "runs the ROMs of the 48K: its own could not be loaded (<why>)".
[[nodiscard]] std::string standInText(const ModelLoad& load);

// The highest ROM bank of the memory's model that a ROM override may replace:
// 1 on a TS2068 and a 128K class machine, 3 on a +3 class one, else 0.
[[nodiscard]] int topROMBank(const SpectrumMemory& mem);

// The Microdigital language switch: "es"/"spanish" (0) or "pt"/"portuguese"
// (1), blanks and letter case ignored; (0, false) for anything else.
[[nodiscard]] std::pair<int, bool> parseMicrodigitalLanguage(std::string_view text);

// page_access.cpp
// A page option: empty, "-1", "cpu", "current" (any case) give -1; else a
// hexadecimal page number (optionally after "$" or "0x"), or decimal after "#".
[[nodiscard]] Result<int> ParsePage(std::string_view text);
// A load target "ADDR" or "PAGE:ADDR" with a separate page option; returns
// (page or -1, address).
[[nodiscard]] Result<std::pair<int, int>> ParseLoadTarget(std::string_view address, std::string_view page);

}  // namespace tarvo
