// DisplayManager: the window's display, held by the machine in front.
//
// Once per frame of the window loop the machine calls UpdateWindowSize and
// then Render (or RenderBlank while it is stopped). Render is the whole window
// frame: border, picture, frame-rate counter and the interface's overlays,
// closed by the pacer's wait in gfx::Window::EndFrame, the only pacing of
// emulation.
//
// HOWTO:
//   auto opened = InitDisplay(scale, border, renderer);   // exits when no window opens
//   auto dm = NewDisplayManager(&screen);
//   dm->SetVideoRenderer(renderer);
//   dm->currentWidth = dm->targetWidth = opened.width; ... // start-up gives the size and zoom
//   dm->InitializeAfterWindow();
//   ... each frame: dm->UpdateWindowSize(); dm->Render(false, memory, screen, io);
//   dm->CleanupTextures();                                // before the window closes
//
// Ownership: the display borrows the screen, port decoder, sound holder,
// renderer and border list it is given; their owners outlive its use of them.
// Everything runs on the window thread, which owns the graphics context.
//
// Sections (the file that defines them):
//   display_manager.cpp  frame drawing, border view and switch, lifecycle
//   gpu_picture.cpp      the pictures the display writes into its frame itself
//   border_stripes.cpp   the border's colour stripes, row by row
//   picture_fit.cpp      free resize, full screen, the fit canvas
//   backdrop.cpp         backdrop and drop shadow
//   waiting_figure.cpp   the figure of a stopped machine
//   window_size.cpp      window opening, zoom, target size and its animation
//   deck_area.cpp        the border bands and where the tape deck goes
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "app/display/backdrop.hpp"
#include "app/display/gpu_picture.hpp"
#include "app/display/picture_fit.hpp"
#include "app/display/waiting_figure.hpp"
#include "app/display/window_fit.hpp"
#include "app/machine/display.hpp"
#include "gfx/texture.hpp"
#include "gfx/types.hpp"
#include "gfx/window.hpp"

namespace tarvo {

// Textures of Next sprites, keyed by pattern and palette offset. Nothing fills
// it yet; it is emptied on a machine switch and at shutdown.
struct spriteGPUCacheKey {
  u8 pattern = 0;
  u8 paletteOffset = 0;
  bool operator==(const spriteGPUCacheKey&) const = default;
};
struct spriteGPUCacheEntry {
  gfx::Texture texture;
  u32 generation = 0;
  u32 paletteVer = 0;
  u64 lastUsed = 0;
};
struct spriteGPUCache {
  struct KeyHash {
    size_t operator()(const spriteGPUCacheKey& k) const { return (size_t(k.pattern) << 8) | k.paletteOffset; }
  };
  int capacity = 64;
  std::unordered_map<spriteGPUCacheKey, spriteGPUCacheEntry, KeyHash> entries;
  u64 clock = 0;
  // Unloads every entry's texture and empties the map.
  void clear();
};

// Where the picture lies in the window and how tall its top and bottom
// border bands are, in window pixels (DisplayManager::deckPictureBands).
struct DeckBands {
  bool ok = false;
  float x = 0, y = 0, w = 0, h = 0, scale = 1;
  float top = 0, bottom = 0;
};

// The rectangle the tape deck is laid out in (DisplayManager::deckArea).
struct DeckArea {
  i64 x = 0, y = 0, w = 0, h = 0;
  bool ok = false;
};

// The answer of DisplayManager::borderView.
struct BorderViewState {
  bool shown = false;
  bool canSwitch = false;
  std::string_view reason;  // why it cannot be switched; empty when it can
};

class DisplayManager final : public Display, public BlankRenderer, public NextRestoreAware {
 public:
  explicit DisplayManager(SpectrumScreen* screen);
  ~DisplayManager() override = default;

  // ---- Display (display_manager.cpp, window_size.cpp) ----
  void Render(bool paused, SpectrumMemory& memory, SpectrumScreen& screen, SpectrumIO& io) override;
  void SetAudioManager(AudioWrapper* a) override { audio = a; }
  // Keeps a copy: the machine's own list is cleared by its next frame, and
  // the display can be drawn for another machine, or after this one has
  // gone, before a frame gives it a new list.
  void SetBorderChanges(std::span<const BorderChange> changes, u64 origin, i64 cycles, BeamTiming b) override {
    borderChanges.assign(changes.begin(), changes.end());
    frameOrigin = origin;
    cyclesPerFrame = cycles;
    beam = b;
  }
  void SetSpectrumIO(SpectrumIO* p) override { io = p; }
  // Takes the renderer's picture size and margins and recomputes the target size.
  void SetVideoRenderer(VideoRenderer* renderer) override;
  void UpdateWindowSize() override;
  // The frame of a stopped machine: backdrop, waiting figure, overlays.
  void RenderBlank() override;

  // ---- lifecycle (display_manager.cpp) ----
  // Once after the window opens: the border render texture and the GPU textures.
  void InitializeAfterWindow();
  // Once at shutdown, before the window closes; unloads every texture.
  void CleanupTextures();
  // The display moves to another machine's screen, keeping the zoom.
  void showMachine(SpectrumScreen* newScreen);
  // After a Next is restored: the sprite cache is emptied and the Layer 2
  // colour textures are unloaded and marked as not made.
  void afterNextRestore() override;
  // Whether the border is drawn, whether the user may switch it, and why not.
  [[nodiscard]] BorderViewState borderView() const;
  // The user's border switch; explains instead when it cannot be switched.
  void ToggleBorder();
  // Prints text as a line on standard output and passes it to OnNotice when set.
  void explain(std::string_view text) const;
  // The bordered picture size: 320x256 for the standard renderer, else
  // margins plus picture.
  [[nodiscard]] std::pair<i64, i64> borderedSize() const;
  // The size the window is sized for: bordered while the border is shown, else the picture's.
  [[nodiscard]] std::pair<i64, i64> pictureSize() const;
  // The larger of the fixed bar's reserved strip and its overlay.
  [[nodiscard]] i64 barStrip() const { return std::max(reservedTopHeight, barOverlay); }
  // Stores and draws the frame-rate counter.
  void drawFPS();
  // Uploads a decoded picture into the screen texture, remaking it when the size changes.
  void showInScreenTexture(const RGBAImage& img);
  // A Next's frame: the window cleared to black and the screen texture drawn
  // below the reserved top bar to the window's bottom right, whole or only
  // its 256x192 area when the border is hidden.
  void drawNextFrame(bool borderShown);

  // ---- the frame (display_manager.cpp) ----
  // Composes the bordered frame: the border rows when borderShown, the
  // picture (through fill; the renderer's Decode into the screen texture
  // when fill is null); uploads the frame only when it changed.
  void composeFrame(SpectrumMemory& memory, const SpectrumScreen& shown, PictureFill fill, bool borderShown);

  // ---- border stripes (border_stripes.cpp) ----
  // The border's colour in each row of out (the frame's rows): the colour
  // the beam drew that row's line in, starting from colour; only colour when
  // there are no changes.
  void borderRowsOfFrame(std::span<const BorderChange> changes, u64 origin, u8 colour, std::span<u8> out) const;

  // ---- picture fit (picture_fit.cpp) ----
  [[nodiscard]] bool pictureCanvasWanted();
  void adoptPictureSize();
  void beginPictureCanvas();
  void endPictureCanvas();
  // Where a rectangle in picture drawing coordinates lands in the window.
  [[nodiscard]] gfx::RectF inWindow(float x, float y, float w, float h) const;
  void SetFullscreen(bool on);
  void followFullscreen();
  void fillWindowWithTiles();

  // ---- backdrop (backdrop.cpp) ----
  // The backdrop of a w x h area below a strip of height top, with the shadow
  // of the picture rectangle (x, y, pw, ph). What lies under the rectangles
  // in covered is left out when the frame can: the caller covers them with
  // opaque pixels after.
  void drawFrame(i64 top, i64 w, i64 h, float x, float y, float pw, float ph, float scale,
                 std::span<const gfx::RectF> covered = {});
  const gfx::Texture& shadowTexture();
  void unloadFrameShadow();

  // ---- waiting figure (waiting_figure.cpp) ----
  waitTextures& waitingTextures();
  void drawWaiting(i64 top, i64 w, i64 h);
  void unloadWaiting();

  // ---- window size and zoom (window_size.cpp) ----
  [[nodiscard]] i64 minMultiplierForMode() const;
  // The largest zoom at which the picture and the strip it gets fit the room
  // the window system leaves (window_fit.hpp): what Page Up and the View
  // menu may give, and what the window opened at.
  [[nodiscard]] i64 maxMultiplierThatFits() const;
  // The strip a fixed menu bar reserves above an area of w x h: stripAbove's
  // answer; without one, the strip the window is sized with stays.
  [[nodiscard]] i64 stripFor(i64 w, i64 h) const {
    return stripAbove ? StripOver(stripAbove, w, h) : reservedTopHeight;
  }
  // stripFor as the fit rule takes it (window_fit.hpp).
  [[nodiscard]] StripFor strip() const {
    return [this](int w, int h) { return int(stripFor(w, h)); };
  }
  // The strip follows the area the window is sized for: once it changes
  // (the window's target did, or the bar was fixed or let go, or its face
  // changed), the window is sized below the new one. The bar calls it once a
  // frame.
  void followStrip();
  // Once the room the window system leaves changes (the window manager's
  // frame becomes known, a panel comes or goes), a zoom that no longer fits
  // is lowered to the largest that does, as the window's opening size was.
  // Only the window of one machine at its zoom: a tiled layout's plan
  // follows the room itself, and a window sized by hand or full screen is
  // left as it is.
  void followRoom();
  // The room the zoom was last fitted to (start-up gives the one the window
  // opened in); unknown (zero sized), the first room seen is taken as it is.
  gfx::RectI roomFitted{};
  bool ScaleUp();
  bool ScaleDown();
  bool SetScale(i64 n);
  void updateTargetSize();
  // A window whose target size would run past the right or bottom edge of
  // the room the window system leaves it moves in first, its frame with it
  // (the zoom fits the room, but the window grows from where it lies).
  void keepTargetInRoom();
  void retarget();
  void followBorder();
  void HandleSingleResize();
  // The sizes the window was given lately, when it opened, by the animation
  // or by leaving full screen: a size that is none of them came from outside
  // (the user, or the window manager on its own). The window system may
  // report a step long after it was given, so they are kept for more steps
  // than the longest animation takes (a tenth of the way a frame crosses
  // 8000 pixels in some 75 steps), and for the animation before it.
  void noteSizeGiven(i64 w, i64 h);
  [[nodiscard]] bool sizedFromOutside(i64 w, i64 h) const;
  // Who chose a size the window system reports: the program (a size it
  // gave), the window manager (another size, once a step of the way to the
  // size asked for has been asked and before the window is at rest: a
  // window manager that keeps a window within its screen answers a step with
  // the size it allows; a user who resizes the window while it moves is
  // answered the same, the size holding as it is), or the user (a resize by
  // hand).
  enum class SizeFrom { program, windowManager, hand };
  [[nodiscard]] SizeFrom sizeFrom(i64 w, i64 h) const;
  // The window takes w x h as the window manager gave it: it is not asked
  // for another size, and what it shows is fitted into it.
  void takeManagersSize(i64 w, i64 h);

  // ---- the tape deck's place (deck_area.cpp) ----
  // Not ok while the display is tiled or animating, or the picture is empty;
  // bands 0 while the border is not shown.
  [[nodiscard]] DeckBands deckPictureBands() const;
  // The area for the deck at place (1 top, 2 bottom; 0 off gives not ok) and
  // of kind (the cassette size: 0 small, 1 big, 2 hidden; 2 also for the
  // chip): inside the border band when it is tall enough, else over the
  // picture near its edge.
  [[nodiscard]] DeckArea deckArea(int place, int kind) const;

  // ---- fields ----
  std::function<void(std::string_view)> OnNotice;
  SpectrumScreen* screen = nullptr;
  bool showFPS = false;
  bool showBorder = true;
  u8 borderColor = 0;
  std::function<void()> preEndDrawHook;
  i32 fps = 0;
  i64 currentWidth = 0, currentHeight = 0;
  i64 targetWidth = 0, targetHeight = 0;
  pictureFit fit;
  std::unique_ptr<waitTextures> wait;
  bool isAnimating = false;
  std::vector<BorderChange> borderChanges;
  u64 frameOrigin = 0;
  i64 cyclesPerFrame = 0;
  BeamTiming beam;
  AudioWrapper* audio = nullptr;
  SpectrumIO* io = nullptr;
  // The strip the window is sized with above the picture or the tile area.
  i64 reservedTopHeight = 0;
  // The strip a fixed menu bar reserves above an area of w x h; empty while
  // there is none (no bar, or one that slides in over the picture). The bar
  // sets it; every size the window is given reads it.
  StripFor stripAbove;
  i64 barOverlay = 0;
  bool windowKept = false;
  bool fullscreen = false;
  i64 windowedMultiplier = 0, windowedW = 0, windowedH = 0;
  std::function<void()> tiles;
  // Before the tiles draw: the rectangles they cover with opaque pixels, and
  // whether they show what they showed in the last frame.
  std::function<bool(std::vector<gfx::RectF>&)> tilesCover;
  std::vector<gfx::RectF> tilesCovered;
  // The texture this frame's window was copied from whole, tile area and
  // backdrop, with nothing drawn over it yet but the overlays; null when the
  // frame was drawn otherwise.
  const gfx::Texture* tileAreaCopied = nullptr;
  // A rectangle of whole pixels (set by the deck: its kept dock) that a
  // copied tile area leaves out, to be covered by an opaque copy drawn over
  // it later in the frame; tileAreaHole is what this frame left out and has
  // not been filled yet. Whatever draws there instead first fills the hole
  // (fillTileAreaHole).
  gfx::RectF tileAreaSkip, tileAreaHole;
  void fillTileAreaHole();
  i64 tilesW = 0, tilesH = 0;
  bool borderApplied = true;
  // The display writes the pictures it knows itself (set once the window exists).
  bool gpuTexturesReady = false;
  tarvo::spriteGPUCache spriteGPUCache;
  std::vector<gfx::Texture> layer2ColourGPU;
  bool layer2ColourGPUReady = false;
  u32 layer2ColourGPUVersion = 0;
  VideoRenderer* videoRenderer = nullptr;
  i64 screenW = 256, screenH = 192;
  i64 borderLeft = 32, borderRight = 32, borderTop = 24, borderBottom = 32;
  gfx::Texture screenTexture;
  bool screenTextureReady = false;
  // The bordered frame: the border rows and, for the pictures the display
  // writes itself, the picture; a streamed texture of the bordered size.
  gfx::Texture borderTexture;
  bool borderTextureReady = false;
  bool borderStripesEnabled = true;
  // The frame's pixels as last uploaded, the picture and border rows they
  // hold, and this frame's ones (kept between frames: no allocation per frame).
  std::vector<u8> framePixels;
  std::vector<u8> pictureShown, pictureNext;
  std::vector<u8> rowsShown, rowsNext;
  bool frameHasPicture = false;
  // One column of the border rows, drawn stretched while the window's size
  // is not the picture's (an animation): the rows as the border alone shows them.
  gfx::Texture borderColumn;
  std::vector<u8> columnRows;

 private:
  std::array<std::pair<i64, i64>, 160> sizesGiven{};
  std::size_t nextSizeGiven = 0;
  // Gives the animation's step: notes it, asks the window system (null: no
  // window) for it and hears its answer.
  void askSize(gfx::Window* win);
  // The steps asked for since the window was last at rest.
  u64 stepsAsked = 0;
  // Steps of the animation a frame: one every 20 ms of the frame that went
  // before, so that the window reaches its size in the same time however
  // slowly frames come.
  [[nodiscard]] static i64 stepsForFrame(const gfx::Window* win);

  void renderTiles();
  // The backdrop and the tiles of a w x h drawable; same: the tiles show what
  // they showed in the last frame. Once they have held still for a few
  // frames, the window as drawn is read back into a texture and copied.
  void drawTileArea(i64 w, i64 h, bool same);
  // The border rows of the frame in one column stretched over whole.
  void drawBorderColumn(gfx::RectF whole);
  [[nodiscard]] bool isStandardRenderer() const;
  [[nodiscard]] bool nextLayer2FillsFrame(bool wide640Only) const;
  void debugWindow(bool result);
};

// A display with the defaults: border shown, frame-rate counter off, and a
// current and target size of twice the bordered picture (640x496 before a
// renderer is set).
[[nodiscard]] std::unique_ptr<DisplayManager> NewDisplayManager(SpectrumScreen* screen);

// ---- window_size.cpp ----

// The program window's title.
inline constexpr std::string_view kWindowTitle = "Tarvo";

// The window InitDisplay leaves open, and its size.
struct OpenedDisplay {
  std::unique_ptr<gfx::Window> window;
  int width = 0;
  int height = 0;   // the strip's included
  int zoom = 1;     // the zoom in use: width / picture width
  int strip = 0;    // the strip above the picture the window was sized for
  gfx::RectI room;  // the room the zoom was fitted to
};

// Opens the window titled kWindowTitle for the renderer, with the border or not, at
// the requested zoom (1-5), lowered until the picture and the strip above it
// fit the room the monitor leaves to windows ("Requested scale %dx doesn't
// fit this display; using %dx"); strip (empty: none) gives the strip. When no
// window can be opened it prints the "Error: cannot open a window; ..." line
// on standard error and exits the process with code 1. The zoom in use is
// width / picture width.
[[nodiscard]] OpenedDisplay InitDisplay(i64 scale, bool border, const VideoRenderer& renderer,
                                        const StripFor& strip = {});

// One frame's step of the window-size animation along one dimension: a tenth
// of the remaining distance (at least one pixel), landing exactly on target.
[[nodiscard]] constexpr i64 animateStep(i64 current, i64 target) {
  i64 d = (target - current) / 10;
  if (d == 0) d = (target > current) - (target < current);
  current += d;
  const i64 rest = target > current ? target - current : current - target;
  if (rest <= (d < 0 ? -d : d)) current = target;
  return current;
}

}  // namespace tarvo
