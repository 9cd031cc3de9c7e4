// NextVideo: the ZX Spectrum Next's picture. The eight palettes, Layer 2,
// LoRes and the Timex modes, the tilemap and the ULA through its palette, the
// 128 hardware sprites, the copper, and the compositor that lays the layers
// over each other into a 320x256 frame (640x256 when a layer needs double
// horizontal resolution), progressively as the beam runs.
//
// HOWTO:
//   NextDevices& nx = AttachNext(machine);   // makes nx.video and wires it in
//   nx.nextRegWriteDirect(0x15, 0x01);        // sprites on
//   RGBAImage frame = nx.video->NextFrame(nullptr, &machine.screen, 0);
//
// Sections (file that defines them):
//   palette.cpp     palettes, colour conversions, palette registers
//   layers.cpp      Layer 2 and its access port, LoRes, Timex modes, the
//                   tilemap and the ULA pixel
//   sprites.cpp     sprite ports, attributes, effective sprites, drawing,
//                   the layer a row behind the beam
//   copper.cpp      program loading and copperAdvance
//   compositor.cpp  frame scale, composeNextRange, progressive composition,
//                   the register effects
//
// Ownership and threading: NextDevices owns its NextVideo; the machine and
// the devices outlive it. Everything here runs on the thread that runs the
// machine's frames, under the machine's lock; the window thread only takes
// the finished picture (NextFrame) under that lock.
#pragma once

#include <array>
#include <optional>

#include "app/machine/video.hpp"
#include "app/next/devices.hpp"
#include "base/types.hpp"

namespace tarvo {

// A palette entry: three bits per channel.
struct RGB9 {
  u8 r = 0, g = 0, b = 0;
  friend bool operator==(const RGB9&, const RGB9&) = default;
};

// RRRGGGBB to 9 bits: blue's low bit is the OR of its two bits.
[[nodiscard]] constexpr RGB9 rgb9From8(u8 v) {
  return {static_cast<u8>(v >> 5), static_cast<u8>((v >> 2) & 7),
          static_cast<u8>(((v & 3) << 1) | ((v >> 1) & 1) | (v & 1))};
}
// The entry as RRRGGGBB, as the colour registers compare it.
[[nodiscard]] constexpr u8 rgb8From9(RGB9 c) { return static_cast<u8>(c.r << 5 | c.g << 2 | c.b >> 1); }
// A 3-bit channel shown as 8 bits.
[[nodiscard]] constexpr u8 channel8(u8 c) { return static_cast<u8>(c << 5 | c << 2 | c >> 1); }
[[nodiscard]] constexpr RGBA rgbaOf(RGB9 c) { return {channel8(c.r), channel8(c.g), channel8(c.b), 255}; }
// An 8-bit colour register (0x14, 0x4A) expanded to RGBA.
[[nodiscard]] constexpr RGBA rgbaOf8(u8 v) { return rgbaOf(rgb9From8(v)); }

// Palettes: 0 ULA, 1 Layer 2, 2 sprites, 3 tilemap, 4-7 the second of each.
inline constexpr int kPalULA = 0, kPalLayer2 = 1, kPalSprites = 2, kPalTilemap = 3;

struct nextPaletteSystem {
  std::array<std::array<RGB9, 256>, 8> palettes{};
  // The entries expanded to RGBA, kept in step with palettes.
  std::array<std::array<RGBA, 256>, 8> rgba{};
  u8 writeIndex = 0;
  int writeTarget = 0;
  bool autoIncrementDisabled = false;
  bool displaySecondULA = false, displaySecondLayer2 = false, displaySecondSprites = false;
  bool ulaNextEnabled = false;
  u8 pendingFirstByte = 0;
  bool awaitingSecondByte = false;
  // Layer 2's priority colours: an entry of palette 1 or 5 written through
  // 0x44 with bit 7 of its second byte set is drawn above every other layer.
  std::array<std::array<bool, 256>, 8> priority{};

  void set(int palette, int index, RGB9 c, bool prio = false) {
    palettes[palette][index] = c;
    rgba[palette][index] = rgbaOf(c);
    priority[palette][index] = prio;
  }
  // The second byte of a 0x44 pair (the first is pendingFirstByte).
  void writeValue9(u8 value);
  void advance() {
    if (!autoIncrementDisabled) writeIndex++;
  }
};

// Palettes 1-3 and 5-7 the identity (entry i is i as RRRGGGBB), 0 and 4
// the sixteen ULA colours twice and black beyond.
[[nodiscard]] nextPaletteSystem newNextPaletteSystem();

struct spriteAttributes {
  u8 attr0 = 0, attr1 = 0, attr2 = 0, attr3 = 0, attr4 = 0;
};

struct spritePorts {
  u8 sprite = 0;
  int attrIndex = 0;
  u16 patternAddr = 0;
};

// One sprite as drawn: coordinates in the 320x256 frame.
struct effectiveSprite {
  bool visible = false;
  int x = 0, y = 0;
  int pattern = 0, paletteOffset = 0;
  bool xMirror = false, yMirror = false, rotate = false;
  int xScale = 1, yScale = 1;  // 1, 2, 4 or 8
  bool fourBit = false;
  int n6 = 0;
};

// Each pattern's 256 bytes, by pattern number.
using spritePatternTable = std::array<const u8*, 64>;

struct spriteSystem {
  u8 selected = 0;
  spritePorts ports;
  std::array<spriteAttributes, 128> attrs{};
  std::array<u8, 16384> patterns{};
  std::array<u32, 64> patternGeneration{};

  [[nodiscard]] std::array<effectiveSprite, 128> effectiveAttrs() const;
};

// A sprite's box and the pattern point of (col, row) inside it; nothing
// outside the box.
struct spriteBox {
  int w = 16, h = 16;
};
[[nodiscard]] spriteBox spriteBoxOf(const effectiveSprite& s);
[[nodiscard]] std::optional<std::pair<int, int>> spriteLocalCoord(const effectiveSprite& s, int col, int row);

struct nextCopper {
  std::array<u8, 2048> mem{};
  u16 addr = 0;
  u8 latch = 0;
  int mode = 0;
  u16 pc = 0;
  i64 clock = 0;
  bool reset = false;
  bool busy = false;
};

struct nextRaster {
  bool on = false, skip = false, ended = false;
  int done = 0;  // frame pixels composed (0-81,920), up to the beam
  int scale = 1;
  RGBAImage img;
  RGBAImage sprites{320, 256};
  std::array<RGBAImage, 2> timex{RGBAImage(256, 192), RGBAImage(512, 192)};
};

inline constexpr int kFramePixels = 320 * 256;

// One composed pixel's layer answer.
struct LayerPixel {
  RGBA c;
  bool opaque = false;
  bool priority = false;  // a Layer 2 priority colour
};
struct TilePixel {
  RGBA c;
  bool opaque = false, below = false;
};

// What the layer pixels read, taken once per composed range so that a pixel
// costs a few loads: the registers, the clip windows, the displayed palettes
// with each entry's opacity against register 0x14, and the 256 pages by
// number.
struct LayerView {
  u8 r70 = 0, r6A = 0, r6B = 0, r6C = 0, r6E = 0, r6F = 0, r4C = 0, r42 = 0, r32 = 0, r33 = 0, r31 = 0;
  u8 l2Bank = 0, timex = 0;
  int sx = 0, sy = 0, tileScroll = 0;
  std::array<u8, 4> l2Clip{}, tileClip{};
  bool ulaNext = false;
  const RGBA* l2Colours = nullptr;
  const RGBA* ulaColours = nullptr;
  const RGBA* tileColours = nullptr;
  std::array<bool, 256> l2Opaque{}, ulaOpaque{}, tileOpaque{};
  // The displayed Layer 2 palette's opaque priority colours, and whether it
  // has any.
  std::array<bool, 256> l2Priority{};
  bool l2AnyPriority = false;
  std::array<const u8*, 256> pages{};
  const u8* bank5 = nullptr;
  const u8* bank7 = nullptr;
};

class NextVideo final : public NextRegisterEffects {
 public:
  NextVideo(Tarvo& m, NextDevices& d);

  // NextRegisterEffects (compositor.cpp)
  void catchUp(u8 reg, bool write) override;
  u8 beforeStore(u8 reg, u8 value) override;
  void stored(u8 reg, u8 value, bool stateOnly) override;
  std::optional<u8> read(u8 reg) override;
  // The picture's ports (0xFF, 0x303B, 0x57, 0x5B, 0x123B); true when taken.
  bool portWrite(u16 port, u8 value);

  // palette.cpp
  void paletteRegWrite(u8 reg, u8 value, bool stateOnly);
  [[nodiscard]] u8 paletteRegRead(u8 reg) const;
  // Colour of index in the displayed palette of layer 0 (sprites), 2
  // (Layer 2) or any other (ULA).
  [[nodiscard]] RGBA nextColourFor(int layer, int index) const;
  [[nodiscard]] bool transparent(RGB9 c) const { return rgb8From9(c) == reg(0x14); }

  // layers.cpp
  // The pixels below read the machine as it is now; the forms that take a
  // view read the view taken by layerView (defined in layer_pixels.hpp).
  [[nodiscard]] LayerView layerView() const;
  [[nodiscard]] bool layer2Shown() const;
  [[nodiscard]] u8 layer2Pixel(int x, int y) const;
  [[nodiscard]] static u8 layer2Pixel(const LayerView& w, int x, int y);
  // fx in picture units of a frame of scale 1 or 2.
  [[nodiscard]] LayerPixel layer2FramePixel(int fx, int fy, int scale) const;
  [[nodiscard]] static LayerPixel layer2FramePixel(const LayerView& w, int fx, int fy, int scale);
  [[nodiscard]] std::pair<int, bool> layer2AccessPortTargetPage(u16 address) const;
  std::optional<u8> layer2AccessPortRead(u16 address);
  bool layer2AccessPortWrite(u16 address, u8 value);
  // Installs or removes the memory's Layer 2 hooks by port 0x123B.
  void syncLayer2Hooks();
  [[nodiscard]] LayerPixel loresPixel(int x, int y) const;
  [[nodiscard]] static LayerPixel loresPixel(const LayerView& w, int x, int y);
  [[nodiscard]] u8 bank5(int offset) const;
  // A byte of the screen bank shown, 5 or 7 (the shadow screen), as the
  // Timex modes read it.
  [[nodiscard]] u8 shownScreenByte(int offset) const;
  [[nodiscard]] RGBA ulaColour(int index) const;
  // The Timex picture of lines first-last, or null for modes that have none.
  // Pixels that show nothing (ULANext's paper under an ink mask of 0xFF)
  // have alpha 0.
  const RGBAImage* decodeNextTimexLines(const SpectrumScreen& screen, int first, int last);
  // The ULA palette's ink and paper entries of an attribute: with ULANext
  // by the ink mask of register 0x42 (paper -1, nothing, under a mask of
  // 0xFF), else the classic ones with bright. Flash is the caller's.
  [[nodiscard]] std::pair<int, int> attributeEntries(u8 attr) const;
  // The high-resolution mode's border shows its paper without bright: that
  // entry (-1 for none, ULANext's paper under an ink mask of 0xFF), or
  // nothing when the border is the usual one.
  [[nodiscard]] std::optional<int> hiResBorderIndex() const;
  [[nodiscard]] u8 tilemapByte(u8 base, int offset) const;
  [[nodiscard]] TilePixel tilemapPixel(int x, int y) const;
  [[nodiscard]] static TilePixel tilemapPixel(const LayerView& w, int x, int y);
  [[nodiscard]] LayerPixel ulaPalettePixel(const SpectrumScreen& screen, int x, int y) const;
  [[nodiscard]] static LayerPixel ulaPalettePixel(const LayerView& w, const SpectrumScreen& screen, int x, int y);

  // sprites.cpp
  void spriteSelectPort(u8 value);
  void spriteAttributePortWrite(u8 value);
  void spritePatternPortWrite(u8 value);
  void spriteRegWrite(u8 reg, u8 value, bool stateOnly);
  // Pattern index of a pattern point, or nothing where transparent.
  [[nodiscard]] std::optional<u8> spritePixelIndexAt(const effectiveSprite& s, int px, int py) const;
  // Rows first-last of the sprite layer from the sprites as they are now.
  void decodeSpriteLines(RGBAImage& picture, int first, int last) const;
  // Drops the rows held from earlier sprites (a new frame, a reset, a
  // restored state).
  void releaseHeldSprites();

  // copper.cpp
  void copperRegWrite(u8 reg, u8 value);
  void copperAdvance(i64 target);

  // compositor.cpp
  [[nodiscard]] int nextFrameScale() const;
  // The ULA's picture for frame rows firstRow-lastRow, when it comes from a
  // picture: a Timex mode's, else without a screen the renderer's (made into
  // decoded); null when the screen is read through the palette.
  const RGBAImage* ulaRowsPicture(int firstRow, int lastRow, const VideoRenderer* renderer,
                                  const SpectrumScreen* screen, const SpectrumScreen& scr, RGBAImage& decoded);
  // The border's colour for the border value, with its opacity.
  [[nodiscard]] LayerPixel borderColour(u8 border) const;
  // Whether, with sprites over the border, a sprite's pixel at picture
  // column k (of a picture of scale 1 << shift) of row j comes above the
  // border's colour: where no tile lies over it.
  [[nodiscard]] bool spriteOverBorder(const LayerView& w, int k, int j, int shift) const;
  // Frame pixels from-to (0-81,920) into a picture of 320 x scale by 256
  // (scale 1 or 2); a smaller picture is left alone.
  void composeNextRange(RGBAImage& picture, int scale, int from, int to, const VideoRenderer* renderer,
                        const SpectrumScreen* screen, u8 border);
  [[nodiscard]] RGBAImage ComposeNextFrame(const VideoRenderer* renderer, const SpectrumScreen* screen, u8 border);
  [[nodiscard]] RGBAImage NextFrame(const VideoRenderer* renderer, const SpectrumScreen* screen, u8 border);
  void rasterFrameStart();
  void rasterFrameEnd();
  void rasterBeforeRegWrite(u8 reg);
  void rasterBeforePortWrite(u16 port, u8 value);
  void rasterSync();
  void rasterCopperSync();
  [[nodiscard]] int rasterIndex(i64 ticks) const;
  // The frame pixel the beam has reached as rasterIndex gives it, before it
  // is clamped to the frame: negative above row 0.
  [[nodiscard]] i64 beamPixel(i64 ticks) const;
  void rasterFlush(i64 ticks);
  [[nodiscard]] static RGBAImage widenFrame(const RGBAImage& picture, int done);
  // The beam time in 28 MHz ticks (0 without beam timing).
  [[nodiscard]] i64 beamTicks() const;
  // Drops what the compositor keeps between ranges (after the state was put
  // back from elsewhere, as a restore does).
  void forgetPrepared();

  [[nodiscard]] u8 reg(u8 r) const { return d_.nextRegs.regs[r]; }
  [[nodiscard]] const ClipWindow& clip(int w) const { return d_.nextRegs.clip[w]; }

  nextPaletteSystem nextPalette = newNextPaletteSystem();
  u32 nextPaletteVersion = 0;
  spriteSystem sprites;
  nextCopper copper;
  nextRaster raster;
  u8 timex = 0;  // the Timex screen-mode port 0xFF
  // The bank offset (0-7) added to port 0x123B's mapping, set by its writes
  // with bit 4.
  u8 layer2AccessOffset = 0;

 private:
  // composeNextRange in a blending order (6 or 7 with a blend colour).
  void composeBlendedRange(RGBAImage& picture, int scale, int from, int to, const VideoRenderer* renderer,
                           const SpectrumScreen* screen, u8 border);
  // A page of the Next's numbering, read and written as Layer 2 sees it.
  [[nodiscard]] u8 pageByte(int page, int offset) const;

  // What composeNextRange prepares is kept for the next range while what it
  // was made from stays the same: writes along a line (the copper's colour
  // changes, a border changed every few T-states) then compose a few pixels
  // each without preparing the whole view and sprite layer again.
  // The layer view: its registers read each time, its palettes made again
  // when a palette, the palette choice or the transparency colour changed,
  // its pages when the extra RAM moved.
  const LayerView& preparedView();
  // The view's three parts: the registers, the displayed palettes with
  // their opacity, and the pages.
  void viewRegisters(LayerView& w) const;
  void viewPalettes(LayerView& w) const;
  void viewPages(LayerView& w) const;
  // Decodes the sprite rows first-last that are not yet decoded, each from
  // the sprites it was drawn from (held rows) or as they are now.
  void prepareSpriteRows(int first, int last);

  // sprites.cpp: the sprite layer a row behind.
  // The board's sprite engine draws each row's sprites into a line buffer
  // while the row before is shown and swaps the buffers just before the
  // row's first pixel (x 0, where sprites over the border start): a row
  // shows the attributes and patterns as they were when the row before
  // began. On a board with core 3.1.5 a copper MOVE at WAIT(n, 35) that
  // moves, hides or turns a sprite shows from video line n + 2, one that
  // changes the ULA's palette from line n + 1. A change of the sprite
  // palette or of the transparency index shows from line n + 1 too, so both
  // are applied as the row is composed; so are the clip window and register
  // 0x15 here. A write to the attributes or the patterns therefore first
  // keeps them as they were for the rows drawn and not yet composed: the
  // beam's row and the next, so two holds are enough.
  struct HeldSprites {
    // The frame rows drawn from these (none while last < first), and the
    // sprites as their attributes were.
    int first = 0, last = -1;
    std::array<effectiveSprite, 128> sprites{};
    // Each pattern: the live one, or its copy in saved from before it was
    // written.
    spritePatternTable patterns{};
    std::array<u8, 16384> saved{};
  };
  // Before a write to the sprite attributes or patterns.
  void holdSpriteRows();
  // Before a write to pattern p (0-63): the holds that read it keep a copy.
  void holdPattern(int p);
  [[nodiscard]] bool anyHeldSprites() const;
  // drawSpriteRows for rows first-last of raster.sprites, the held rows
  // from what they hold.
  void drawHeldSpriteRows(int first, int last);
  void drawSpriteRows(RGBAImage& picture, int first, int last, const std::array<effectiveSprite, 128>& all,
                      const spritePatternTable& patterns) const;

  struct PaletteInputs {
    u32 version = 0;
    u8 r14 = 0, r6B = 0;
    u64 epoch = 0;
    friend bool operator==(const PaletteInputs&, const PaletteInputs&) = default;
  };
  struct PageInputs {
    const u8* extra = nullptr;
    size_t extraSize = 0;
    u64 epoch = 0;
    friend bool operator==(const PageInputs&, const PageInputs&) = default;
  };
  LayerView view_;
  PaletteInputs paletteInputs_;
  PageInputs pageInputs_;
  bool viewReady_ = false;
  // The sprite layer's inputs when rows spriteFrom_-spriteTo_ of
  // raster.sprites were decoded (none while spriteFrom_ > spriteTo_).
  struct SpriteInputs {
    std::array<spriteAttributes, 128> attrs{};
    std::array<u32, 64> patternGeneration{};
    std::array<RGBA, 256> colours{};
    std::array<u8, 4> clip{};
    u8 r15 = 0, r4B = 0;
    u64 epoch = 0, held = 0;
  };
  SpriteInputs spriteInputs_;
  std::array<HeldSprites, 2> held_;
  u64 heldVersion_ = 0;  // moves on whenever a hold is made or dropped
  int spriteFrom_ = 1, spriteTo_ = 0;
  u64 epoch_ = 0;

  Tarvo& m_;
  NextDevices& d_;
};

// The 44 registers whose writes first compose the frame up to the beam.
[[nodiscard]] bool rasterSyncedReg(u8 reg);

}  // namespace tarvo
