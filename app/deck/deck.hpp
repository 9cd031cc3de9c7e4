// The machine deck: every machine of the window in one numbered list, one of
// them in front (it holds the window's display, is heard and takes the
// keyboard), the others running behind it. When the last machine closes the
// deck keeps it as its idle machine, paused, stopped and silent, so that the
// window always has a machine to show.
//
// HOWTO (the start-up code, once the menu bar exists):
//   auto deck = newMachineDeck(std::move(first), "48k", &dm, device, make, files);
//   deck->window = &deckWindow;  deck->clock = &clock;  deck->devices = {...};
//   ... each turn of the frame loop, after the front machine's frame:
//   deck->runBehind(turn, 1500);  deck->HandleWindowResize();  deck->Update(...);
//   Tarvo& front = deck->Front();
//
// Sections (the file that defines them):
//   records.cpp   newMachineDeck, the queries, modelLabel, the layout captions
//   deck_snapshots.cpp  snapshots and multisnapshots opened into the deck
//   life.cpp      add, remove, flip, runBehind, stop, revive, the -multi start
//   tiles.cpp     tile plans, setLayout, applyLayout, resizing, drawTiles,
//                 the thumbnail
//   stomp.cpp     the stop animation's record and its timeline
//   stomp_draw.cpp the stop animation's pictures and drawing
//   dock.cpp      the dock's geometry, reveal, input and choices
//   dock_draw.cpp the dock's drawing, the flight, the drag and the chevron
// The clock and the window as the deck sees them are deck_clock.hpp and
// deck_window.hpp.
//
// Ownership: the deck owns its records, their machines, the idle machine and
// the textures. The display manager, the audio device, the window, the clock
// and every hook's target are lent by the start-up code, which outlives the
// deck. Threading: everything runs on the window thread; runBehind holds each
// machine's lock for that machine's frame.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/card/card_search.hpp"
#include "app/card/card_use.hpp"
#include "app/deck/deck_clock.hpp"
#include "app/deck/deck_window.hpp"
#include "app/deck/stomp.hpp"
#include "app/display/display_manager.hpp"
#include "app/input/host_input.hpp"
#include "app/machine/machine.hpp"
#include "app/snapshot/multi_deck.hpp"
#include "app/sound/audio_engine.hpp"
#include "base/error.hpp"
#include "base/types.hpp"
#include "gfx/input.hpp"
#include "gfx/texture.hpp"
#include "gfx/types.hpp"
#include "kovui/renderer.hpp"
#include "kovui/theme.hpp"
#include "kovui/types.hpp"

namespace canvas {
class Context;
class Device;
class SharedCache;
}  // namespace canvas
namespace canvassdl {
class Device;
}  // namespace canvassdl
namespace kovui {
struct TextField;
}  // namespace kovui

namespace tarvo {

class dockKeep;

struct multiManifest;

// The deck's tiling. The words are those of -layout; the captions those of
// the View menu.
enum class deckLayout : i64 { single = 0, columns = 1, rows = 2, grid = 3, mainRight = 4, mainLeft = 5 };
inline constexpr int kLayoutCount = 6;
// "One Machine", "Side by Side", "Stacked", "Grid", "Stack Left, Main Right",
// "Main Left, Stack Right"; "" outside the six.
[[nodiscard]] std::string_view layoutCaption(deckLayout l);
// "single", "columns", "rows", "grid", "main-right", "main-left".
[[nodiscard]] std::string_view layoutWord(deckLayout l);

// The dock's reveal state: 0 hidden, 1 showing, 2 shown, 3 hiding.
using barState = int;

// A model key's short label ("48K", "+3 ES", ...); any other key in capitals.
[[nodiscard]] std::string modelLabel(std::string_view model);

// The disk in a machine's floppy drive as the deck sees it.
struct DeckDisk {
  std::string path;       // the file it came from; empty when none
  bool modified = false;  // written to since it was read or saved
};

// The SD-card images a Next holds; empty paths where a slot is empty.
struct DeckCards {
  std::string boot;    // slot 1, the boot chain's card
  std::string second;  // slot 2
};

// What the deck reaches in devices that live outside the machine's own
// folder. An empty entry means the device does not exist in this program.
struct DeckDevices {
  // The disk tick of the machine's floppy controller: (turn, interval in
  // frames) -> a message for the user, or empty.
  std::function<std::string(Tarvo&, i64, i64)> fdcTick;
  // The disk in the machine's controller, or nothing when the controller or
  // its disk is absent. Asked whether or not the model has the drive on.
  std::function<std::optional<DeckDisk>(Tarvo&)> disk;
  // Writes the controller's disk back to its file.
  std::function<Result<void>(Tarvo&)> saveDisk;
  // Writes the controller's disk to a file of its own elsewhere, for changes
  // its file would not take; gives that file's path.
  std::function<Result<std::string>(Tarvo&)> keepDisk;
  // The cards of the machine's Next boot chain and second slot.
  std::function<DeckCards(Tarvo&)> cards;
  // Takes the Next boot chain off the machine; nothing when none.
  std::function<void(Tarvo&)> detachNextBootChain;
};

// What the cards dialog is opened with: the snapshot's base name, whether it
// is a multisnapshot, the cards of each machine, the search they came from,
// and the completion that is given the plan.
struct cardsRequest {
  std::string title;
  bool multi = false;
  std::vector<cardNeed> needs;
  std::shared_ptr<cardSearch> search;
  std::function<void(const cardPlan&)> done;
};

// The machine factory: a machine of the model key, with the hooks every
// machine of the window carries, a null display and an unopened engine; null
// when no machine of that model can run (the factory has said why).
using MachineFactory = std::function<std::unique_ptr<Tarvo>(std::string_view model)>;

// One machine of the deck.
struct deckMachine {
  std::unique_ptr<Tarvo> zx;
  std::string model;
  std::string name;      // the caption name; empty until one is known
  bool renamed = false;  // the user named it: program names never replace it
  gfx::Texture thumb;    // the machine's picture, bilinear
  i64 thumbW = 0, thumbH = 0;
  u64 thumbVersion = 0;    // new with each picture the texture takes, unique in the process
  std::vector<u8> pixels;  // staging copy, thumbW * thumbH RGBA entries
  RGBAImage decoded;       // the last picture decoded, its buffer kept for the next
  // The screen the thumbnail shows, when it is the ULA's own picture: while
  // the screen holds, the picture is not decoded again.
  struct thumbSource {
    bool valid = false, flash = false;
    std::array<u8, kScreenBitmapSize> bitmap{};
    std::array<u8, kScreenAttributeSize> attributes{};
  } shownScreen;
  float mag = 1;
  std::string fromSnapshot;

  // Brings the thumbnail up to date with the machine's picture (needs a window).
  void refreshThumb();
};

// The reveal of a machine just opened from a snapshot.
struct dockReveal {
  bool on = false;
  deckMachine* machine = nullptr;
  DeckClock::time_point began{};
  DeckClock::time_point holdUntil{};
  bool hasHold = false;  // holdUntil is set
};

// Where the dock lies: the panel, one tile per machine in list order and the
// "New" tile last, the caption line height and the text scale (1 or 2).
struct dockGeometry {
  gfx::RectF panel;
  std::vector<gfx::RectF> tiles;
  int line = 0;
  int scale = 1;
};

// The cubic ease in and out of the dock's slide and the flight.
[[nodiscard]] float dockEase(float t);
// The box under a tile where its caption is drawn and a click renames.
[[nodiscard]] kovui::Rect captionBox(const gfx::RectF& tile, int line);
// The caption text cut from its end, whole characters at a time and never
// below one, until it is no wider than width (measured by width of).
[[nodiscard]] std::string fitCaption(std::string text, float width,
                                     const std::function<int(std::string_view)>& widthOf);

// One filled rectangle of the chevron: black or white at alpha.
struct chevronFill {
  int x = 0, y = 0, w = 0, h = 0;
  bool white = false;
  u8 alpha = 0;
  bool operator==(const chevronFill&) const = default;
};
// The chevron over a tile at x, w wide, elapsed seconds since the reveal
// began, remaining seconds of its time (negative: not known), its bottom
// resting on base; empty while invisible.
[[nodiscard]] std::vector<chevronFill> chevronAt(double elapsed, double remaining, float x, float w, float base);

// One machine's place in a tile plan, in grid cells.
struct tileUnits {
  i64 x = 0, y = 0, w = 1, h = 1;
  bool operator==(const tileUnits&) const = default;
};

// A tile plan: columns, rows and one place per machine in list order.
struct TilePlan {
  i64 columns = 1, rows = 1;
  std::vector<tileUnits> units;
};

// The grid cell at scale 1: a machine's picture with its border.
inline constexpr i64 kCellW = 320, kCellH = 256;
// The lowest tile area height applyLayout gives.
inline constexpr i64 kMinTilesH = 336;

// The tile plan of n machines in the layout with the machine at front in front.
[[nodiscard]] TilePlan tilePlan(deckLayout layout, i64 n, i64 front);
// The same into p, whose list keeps its room.
void tilePlanInto(deckLayout layout, i64 n, i64 front, TilePlan& p);
// The fewest machines the layout needs: 2 for columns and rows, 3 for grid
// and the main layouts, 0 for single.
[[nodiscard]] i64 layoutNeeds(deckLayout layout);

class machineDeck {
 public:
  // files: what the snapshots opened into the deck go through (the media
  // services and the after-load preference); it outlives the deck.
  explicit machineDeck(MachineFiles& files) : files_(files) {}
  machineDeck(const machineDeck&) = delete;
  machineDeck& operator=(const machineDeck&) = delete;

  // ---- records.cpp: the queries ----
  // The front machine, or the idle machine when none runs.
  [[nodiscard]] Tarvo& Front();
  // The machine's number from 1; 0 when not in the list (the idle machine).
  [[nodiscard]] i64 numberOf(const Tarvo* m) const;
  // The machine of a number from 1; null outside 1..count.
  [[nodiscard]] Tarvo* machineAt(i64 number) const;
  // "No machine", or "Machine %d - %s" with the front's caption name.
  [[nodiscard]] std::string frontCaption() const;
  // The first machine holding the card image at path; {0, 0} when none.
  [[nodiscard]] struct cardUse cardUse(std::string_view path) const;
  // The first machine whose drive holds a disk from path; 0 when none.
  [[nodiscard]] i64 diskUse(std::string_view path) const;
  // What the deck's snapshot loads go through.
  [[nodiscard]] MachineFiles& files() const { return files_; }

  // ---- deck_snapshots.cpp: snapshots opened into the deck ----
  // The snapshot opener with no card slots given; on success the opened hook
  // is told the path.
  [[nodiscard]] Result<void> openSnapshot(const std::string& path, const std::string& format, bool keepPaused);
  // The multi-machine snapshot of the deck's machines.
  [[nodiscard]] Result<void> saveMulti(const std::string& path);
  // Replaces the machines by a multisnapshot's; the number loaded.
  [[nodiscard]] Result<int> loadMultiWith(const std::string& path, const std::optional<multiCardPlan>& plan);

  // ---- deck_cards.cpp: the cards of snapshots ----
  // Whether a machine gives its cards up in a load (null: none does).
  using Leaves = std::function<bool(const Tarvo&)>;
  // The search for a snapshot's cards: the boot-file folders, the folders of
  // every machine's cards, the snapshot's folder.
  [[nodiscard]] cardSearch cardSearchFor(const std::string& snapshotPath, const Leaves& leaves) const;
  // Checks a plan before anything changes; on error *failing is the need's
  // machine number. The errors are cardsUnusable.
  [[nodiscard]] Result<void> checkCardPlan(const cardPlan& plan, const Leaves& leaves, int* failing = nullptr) const;
  // Puts the cards into the machine (through mountCards) and sets its
  // cardsApproved to approved. A refusal is cardsUnusable, with mountCards'
  // reason.
  [[nodiscard]] Result<void> giveCards(Tarvo& m, const cardSlots& slots) const;
  // The cards of every machine of a multisnapshot; machines without records
  // get no need.
  struct MultiNeeds {
    std::vector<cardNeed> needs;
    std::shared_ptr<cardSearch> search;
  };
  [[nodiscard]] Result<MultiNeeds> needsOfMulti(const std::string& path, const std::vector<std::vector<u8>>& images,
                                                const multiManifest& manifest) const;
  [[nodiscard]] Result<MultiNeeds> multiCardNeeds(const std::string& path) const;

  // ---- life.cpp ----
  // add and revive give the new machine's index, or -1 when the factory
  // could make none (the deck is then as it was).
  i64 add(std::string_view model);
  void remove(i64 index);
  void flip(i64 index);
  void rotate();
  void place(i64 from, i64 to);
  void runBehind(i64 turn, i64 delay);
  void followPlayerFocus();
  void stop(i64 index);
  void stopFront();
  void destroy(const deckMachine* record);
  void makeIdle();
  i64 revive(std::string_view model);
  // The front machine after a revive, or null when machines run or none
  // of that model could be made.
  Tarvo* start(std::string_view model);
  // Each machine's changed disk goes back to its file, or is kept elsewhere;
  // false when the changes of some disk are lost.
  [[nodiscard]] bool closeAll();
  // Frees the machines the deck has let go of (retired); the frame loop
  // calls it once a turn has let go of every machine.
  void releaseRetired();
  // False when m's disk had changes that neither its file nor a file of
  // their own took.
  bool saveDiskOnClose(Tarvo& m);
  // The -multi machines besides the first, in order; a model that cannot
  // start ends it with "machine N (model) cannot start" (the factory has
  // said why).
  [[nodiscard]] Result<std::vector<Tarvo*>> startMachines(const std::vector<std::string>& models, i64 primary);
  void settleMachines(i64 primary);
  void Unload();
  // The dock starts hiding; only while showing or shown.
  void hide();
  // The first step of each Update: drops a stop animation that has finished
  // and ends its stop.
  void finishStop();

  // ---- tiles.cpp ----
  void setLayout(deckLayout layout);
  void applyLayout();
  void HandleWindowResize();
  void snapTiledResize(i64 w, i64 h);
  // Moves the window, w x h, into the room of mw x mh the window system
  // leaves it on its monitor (the monitor, without a window manager), its
  // frame with it.
  void keepOnMonitor(i64 w, i64 h, i64 mw, i64 mh);
  // Where the window was when a tiled layout began, and where the deck last
  // moved it to keep the layout on the monitor: back to one machine, a
  // window the user has not moved since goes back there.
  struct windowPlace {
    gfx::Vec2i before, left;
  };
  std::optional<windowPlace> placeBeforeTiles;
  void placeBack();
  [[nodiscard]] std::vector<gfx::RectF> tileRectsWithFront(i64 front) const;
  // The same into out, with plan as the room of the tile plan.
  void tileRectsInto(i64 front, TilePlan& plan, std::vector<gfx::RectF>& out) const;
  // The tiles as a frame draws them: refreshTiles, then paintTiles.
  void drawTiles();
  // Places the tiles (in tilesRoom) and brings their pictures up to date.
  void refreshTiles();
  // Draws the tiles placed and refreshed last.
  void paintTiles();
  // refreshTiles, then the tiles' rectangles into rects and whether the
  // tiles show what they showed when last asked. The window's frame calls
  // this before it has the tiles painted.
  bool tilesHoldStill(std::vector<gfx::RectF>& rects);
  // The front tile's outline: the theme's selection colour, cyan without one.
  [[nodiscard]] gfx::Color outlineColour() const;

  // ---- dock.cpp ----
  // One turn of the dock and the deck's window-wide keys and clicks, for a
  // w x h window; busy: a menu, window or overlay of the interface is open.
  // own: the frame's key events that are the dock's, should it read keys
  // (all of them while it has the keyboard; from Alt+M on in the frame Alt+M
  // shows it); it reads them in the order struck.
  void Update(i64 w, i64 h, kovui::Renderer& r, bool busy, KeySpan own = {});
  [[nodiscard]] dockGeometry layout(i64 w, i64 h, int lineHeight) const;
  // The same into g, whose tile list keeps its room.
  void layoutInto(i64 w, i64 h, int lineHeight, dockGeometry& g) const;
  // The dock starts sliding in; byKey: Alt+M (it then stays until sent away).
  void show(bool key);
  void choose(i64 index, const dockGeometry& g);
  void startFly(i64 index, gfx::RectF from);
  void startRename(i64 index, const dockGeometry& g, kovui::Renderer& r);
  void rename(i64 index, std::string_view text);
  // The place a machine dropped at (x, y) goes to; -1 for none.
  [[nodiscard]] i64 dropSite(float x, float y, float dockTop) const;
  // The reveal of a machine the snapshot opener has just added.
  void revealNew(deckMachine* record);
  void revealArrived(DeckClock::time_point t);
  [[nodiscard]] bool revealHolds(DeckClock::time_point t) const;
  [[nodiscard]] std::optional<DeckClock::time_point> revealUntil() const;
  void revealTick(i64 hovered, DeckClock::time_point t);
  [[nodiscard]] bool addCursorWanted(i64 hovered, bool busy) const;

  // ---- dock_draw.cpp ----
  // Everything the deck draws over the window, after the picture. A shown
  // dock that holds still over tiles that hold still is drawn once, read
  // back with the tiles under it and copied on the frames that follow; the
  // kept tile area then leaves the dock's place out.
  void Draw(kovui::Renderer& r, i64 w, i64 h, const kovui::Theme& th);
  // Called by whatever draws over the tile area before the dock in a frame,
  // before it draws: the dock is drawn afresh over it.
  void DrawingUnderDock();
  // Whether the dock draws what it drew in the last frame: shown, at rest,
  // with nothing of it moving (no reveal, drag, flight, stop or rename).
  bool dockHoldsStill(kovui::Renderer& r, i64 w, i64 h, const kovui::Theme& th);
  // The drawing of Draw itself, every shape of it.
  void drawDock(kovui::Renderer& r, i64 w, i64 h, const kovui::Theme& th);
  // The "New" tile's look: 0 normal, 1 pointed at, 2 pressed, 3 adding off.
  [[nodiscard]] int addState() const;
  // Where a machine's picture lies once it is in front: the flight's target.
  [[nodiscard]] gfx::RectF screenRect(i64 index) const;
  // The order the dock's tiles are drawn in: list order ("New" last), the
  // most magnified tile (the first of equals) moved to the end; a flying
  // machine is left out.
  [[nodiscard]] std::vector<i64> tileDrawOrder() const;
  void tileDrawOrderInto(std::vector<i64>& order) const;
  // The dragged machine's ghost centred on the pointer.
  [[nodiscard]] gfx::RectF ghostRect(const deckMachine& rec, float px, float py) const;
  // The canvas of the dock; null without a window.
  canvas::Context* canvas();
  void roundFill(kovui::Colour c, gfx::RectF r, float radius);
  void roundFrame(kovui::Colour c, float width, gfx::RectF r, float radius);
  void drawPicture(const deckMachine& rec, gfx::RectF r, float radius);
  void drawPictureSquare(const deckMachine& rec, gfx::RectF r);
  void drawAddTile(kovui::Renderer& r, bool selected, gfx::RectF rect, const kovui::Theme& th);
  // The "New" icon's fills, from addIconTex where it can be.
  void drawAddIcon(kovui::Renderer& r, float x, float y, float w, float h);
  void drawPanel(gfx::RectF rect, const kovui::Theme& th);
  void drawReveal(kovui::Renderer& r, const dockGeometry& g, i64 h, DeckClock::time_point t);

  // ---- fields, in the order of the deck's record ----
  std::vector<std::unique_ptr<deckMachine>> machines;
  i64 front = 0;
  std::unique_ptr<Tarvo> idle;
  std::string idleModel;
  // Machines closed, or idle machines replaced by a revive, kept alive until
  // releaseRetired: a closing or a snapshot load can happen inside a turn of
  // the frame loop, whose code still holds the machine it started with (and
  // its lock) until the turn ends.
  std::vector<std::unique_ptr<Tarvo>> retired;
  std::optional<stompAnim> stomp;
  std::shared_ptr<stompTextures> textures;  // made by the animation's drawing
  std::function<bool()> dockOn;
  std::function<bool()> multiOn;
  std::function<bool()> stopAnimation;
  std::function<bool(Tarvo&)> held;
  bool focusFollow = false;
  // Told of every machine the deck lets go, before it is freed, and of every
  // machine it makes, once it is in the list (with its model).
  std::function<void(Tarvo&)> onMachineGone;
  std::function<void(Tarvo&, std::string_view model)> onMachineAdded;
  DisplayManager* dm = nullptr;
  AudioDevice* dev = nullptr;
  MachineFactory make;
  std::function<bool(Tarvo&, std::string_view)> retype;  // gives whether the machine is that model now
  std::function<std::vector<std::string>()> cardDirs;
  std::function<Result<void>(Tarvo&, const std::string&, const std::string&, bool)> mountCards;
  std::function<void(cardsRequest)> askCards;
  // Told the path of every snapshot file opened into the deck (the recent
  // snapshots).
  std::function<void(const std::string&)> opened;
  barState state = 0;
  float progress = 0;
  DeckClock::time_point stateChangedAt{};
  bool byKey = false;
  i64 sel = 0;
  i64 frame = 0;
  i32 lastMouseX = 0, lastMouseY = 0;
  bool idling = false;
  DeckClock::time_point idleSince{};
  bool edgeArmed = true;
  i64 edgeH = 0;  // the window's height the bottom-edge strip was last taken at
  deckLayout tiling = deckLayout::single;
  kovui::Theme theme{};
  std::shared_ptr<canvas::Context> round;
  std::shared_ptr<canvas::SharedCache> roundCache;
  // The dock's drawing kept from frame to frame (dock_keep.hpp).
  std::shared_ptr<dockKeep> kept;
  // Room kept for each frame's dock geometry (Update's and Draw's) and tile
  // order.
  dockGeometry geometryRoom, drawnRoom;
  std::vector<i64> orderRoom;
  // Room kept for each frame's tile plan and tiles.
  TilePlan planRoom;
  std::vector<gfx::RectF> tilesRoom;
  // What each tile showed in the last frame, and shows in this one.
  struct tileLook {
    std::array<float, 4> rect{};
    gfx::Color border{};
    u64 picture = 0;
    bool operator==(const tileLook&) const = default;
  };
  std::vector<tileLook> tilesShown, tilesNow;
  gfx::Color outlineShown{};
  i64 frontShown = -1;
  // Set by DrawingUnderDock; the dock's drawing clears it.
  bool drawnUnderDock = false;
  // What the shown dock drew from, in the last frame and in this one.
  struct dockMachineLook {
    u64 picture = 0;
    float mag = 1;
    std::string name, model;
    bool operator==(const dockMachineLook&) const = default;
  };
  struct dockLook {
    bool still = false;  // shown and at rest
    i64 w = 0, h = 0;
    std::array<float, 4> panel{};
    std::vector<std::array<float, 4>> tiles;
    int line = 0, scale = 0, newWidth = 0, add = 0;
    const kovui::Renderer* renderer = nullptr;
    kovui::Theme theme{};
    i64 sel = -1, front = -1;
    float addMag = 0;
    std::vector<dockMachineLook> machines;
    bool operator==(const dockLook&) const = default;
  };
  dockLook dockShown, dockNow;
  // The still dock over the tile area, as read back from dockArea.
  gfx::Texture dockTex;
  bool dockReady = false;
  gfx::RectF dockArea;
  bool flying = false;
  i64 flyTo = 0;
  gfx::RectF flyFrom;
  DeckClock::time_point flyStart{};
  i64 pressOn = -1;
  i32 pressX = 0, pressY = 0;
  bool dragging = false;
  float dragX = 0, dragY = 0;
  std::shared_ptr<kovui::TextField> edit;
  i64 editing = -1;
  float addMag = 0;
  bool addHover = false, addDown = false, addHand = false;
  dockReveal reveal;

  // What the deck is lent besides the Part's own fields.
  DeckClock* clock = nullptr;    // null: the system's steady clock
  DeckWindow* window = nullptr;  // null: no window (nothing is measured or moved)
  // The keys and the mouse; null: the current gfx window's.
  const gfx::InputState* keys = nullptr;
  // The kit's input snapshot for the name field; empty: the current window's.
  std::function<kovui::Input()> kitInput;
  // The shared hand-cursor rule (flag, want); empty: the cursor is left alone.
  std::function<void(bool&, bool)> handCursor;
  // The canvas's drawing device over the window's renderer; made with the canvas.
  std::shared_ptr<canvassdl::Device> roundDevice;
  // The "New" tile's icon: its fills drawn once into a texture and copied
  // while they hold (the fills relative to its corner, x, y, w, h and ink).
  struct iconTexture {
    gfx::Texture tex;
    std::vector<std::array<int, 5>> fills;
  } addIconTex;
  DeckDevices devices;

  // The time now on the deck's clock.
  [[nodiscard]] DeckClock::time_point now() const;

 private:
  MachineFiles& files_;
  // A machine leaving the list: the hook, its disk saved, its boot chain
  // taken off, its thumbnail unloaded.
  void letGo(deckMachine& rec);
  void giveFront(Tarvo& m);
  void releaseFront(Tarvo& m);
  void releaseKeyboard(Tarvo& m);
  void installTiles(i64 w, i64 h);
  void removeTiles();
  // What the tile area was sized for: the strip above it (the one the area
  // gets, part of the plan) and the room it was fitted to, and whether the
  // area is the user's (snapped from a resize by hand) rather than the
  // layout's plan.
  struct {
    i64 strip = 0;
    gfx::RectI room;
    bool byHand = false;
  } planned;
  // The area the user gave, or the plan's, fitted into the room once the
  // strip or the room changed.
  void fitPlanned();
};

// The deck with machine as its only machine and the front; the machine must
// already hold the window's display and sound. files is what its snapshot
// loads go through (machineDeck::files).
[[nodiscard]] std::unique_ptr<machineDeck> newMachineDeck(std::unique_ptr<Tarvo> machine, std::string_view model,
                                                          DisplayManager* dm, AudioDevice* dev, MachineFactory make,
                                                          MachineFiles& files);

// The Spectrum colour of a border index at normal brightness, components 200.
[[nodiscard]] gfx::Color borderTileColour(u8 index);
// Fills the tile in colour c around the picture, as bands: the pixels the
// picture covers are left to it (but for a ring it draws over).
void drawBorderAround(gfx::RectF tile, gfx::RectF picture, gfx::Color c);

}  // namespace tarvo
