// The stop animation's record and its timeline: for 2.8 seconds the stopped
// machine's area darkens, the ground with a bin rises on a spring, a boot
// stamps the machine flat and lifts away, and the ground sinks again. The
// deck holds at most one animation and ends the stop when the timeline says
// it is done. Time is read from a clock, never counted in frames.
#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "app/deck/deck_clock.hpp"
#include "app/display/sprite_fs.hpp"
#include "app/machine/video.hpp"
#include "base/types.hpp"
#include "gfx/texture.hpp"
#include "gfx/types.hpp"

namespace tarvo {

struct deckMachine;

// The animation's pictures as textures (point filtered), made on the first
// draw and kept until the deck is unloaded.
struct stompTextures {
  gfx::Texture icon;  // the machine standing on the bin
  gfx::Texture boot;  // its sole is the bottom row
  gfx::Texture leg;   // one piece of the leg, repeated upward
  gfx::Texture flat;  // the flattened machine; valid only when hasFlat
  bool hasFlat = false;
  gfx::Texture bin;        // its top is 2 rows above the machine's bottom edge
  gfx::Texture groundTop;  // the surface tile; rows above surface are transparent
  gfx::Texture ground;     // the tile under it, repeated across and down
  i32 surface = 0;         // the first row of groundTop holding a pixel
  i32 legMid2 = 0;         // twice the middle of the boot's first non-empty row

  // Frees every texture; nothing when there are none.
  void unload();
};

// The seven pictures of the animation; flat may be absent.
struct stompImages {
  RGBAImage icon, boot, leg;
  std::optional<RGBAImage> flat;
  RGBAImage bin, groundTop, ground;
};

// Sets every pixel of the inclusive rectangle that lies inside the picture.
void paint(RGBAImage& img, i64 x0, i64 y0, i64 x1, i64 y1, RGBA c);
// The first row holding a pixel with non-zero alpha; 0 when none.
[[nodiscard]] i32 firstRowWithAPixel(const RGBAImage& img);
// In the first row holding a pixel: its first and last such columns plus 1;
// the picture's width when no row has one.
[[nodiscard]] i32 joinMid2(const RGBAImage& img);

// The pictures drawn in code for files that are missing.
[[nodiscard]] RGBAImage drawnStompIcon();
[[nodiscard]] RGBAImage drawnStompBoot();
[[nodiscard]] RGBAImage drawnStompLeg();
[[nodiscard]] RGBAImage drawnStompBin();
[[nodiscard]] RGBAImage drawnStompTile(const std::array<u16, 16>& rows, bool surface);
extern const std::array<u16, 16> stompGroundTopRows;
extern const std::array<u16, 16> stompGroundRows;

// The pictures read from files ("icon.png", "boot.png", "leg.png",
// "flat.png", "bin.png", "ground-top.png", "ground.png"), each missing one
// but the flat one replaced by its drawn picture.
[[nodiscard]] stompImages loadStompImages(const SpriteFS& files);
// loadStompImages over the pictures the program carries.
[[nodiscard]] stompImages embeddedStompImages();
// The pictures as textures; a texture that cannot be made stays empty.
[[nodiscard]] std::shared_ptr<stompTextures> newStompTextures(const stompImages& images);

// The picture sizes the drawing reads, in picture pixels.
struct stompSizes {
  i32 iconW = 0, iconH = 0, bootW = 0, bootH = 0, legW = 0, legH = 0, flatW = 0, flatH = 0;
  i32 binW = 0, binH = 0, topW = 0, topH = 0, groundW = 0, groundH = 0;
  i32 surface = 0, legMid2 = 0;
  bool hasFlat = false;
};

// A rectangle in window pixels.
struct stompRect {
  i32 x = 0, y = 0, w = 0, h = 0;
  bool operator==(const stompRect&) const = default;
};

// One picture of a frame and where it goes.
enum class stompPiece { ground, groundTop, bin, icon, flat, outline, leg, boot };
struct stompDraw {
  stompPiece piece = stompPiece::ground;
  stompRect to;       // destination in window pixels; for outline the outer rectangle
  int thickness = 0;  // outline only
};

// One frame of the animation: the darkening alpha, the pixel factor, the
// clip and the pictures in drawing order.
struct stompFrame {
  int shadeAlpha = 0;
  i32 m = 0;
  stompRect clip;
  std::vector<stompDraw> draws;
};

// The animation's state at one moment.
struct stompPose {
  bool flat = false;  // the boot has landed: the machine is drawn flattened
  bool done = false;  // the animation is over; every other field is then 0
  float boot = 0;     // 0 sole at the area's top edge, 1 resting on the machine
  float ground = 0;   // 0 below the area, 1 at rest; above 1 while overshooting
  float shake = 0;    // vertical jolt of the bin and the machine, picture pixels
  float shade = 0;    // ground clamped to [0, 1]: the darkening
};

// The ground's spring: the step response of a damped spring (natural angular
// frequency 8 per second, damping ratio 0.7), never below 0.
[[nodiscard]] double riseSpring(double t);

// The pose t seconds after the stop.
[[nodiscard]] stompPose stompAt(double t);

// The animation that runs.
struct stompAnim {
  deckMachine* machine = nullptr;  // the deck's record of the machine being stopped
  DeckClock::time_point start{};
  gfx::RectF target;  // the window area it covers

  // Seconds since start.
  [[nodiscard]] double elapsed(DeckClock::time_point now) const;
  // Draws one frame; only the darkening when textures is null.
  void draw(const stompTextures* textures, DeckClock::time_point now) const;
};

// The frame of pose p over target with pictures of sizes s; empty draws when
// the icon has no width.
[[nodiscard]] stompFrame stompFrameAt(const stompPose& p, gfx::RectF target, const stompSizes& s);

}  // namespace tarvo
