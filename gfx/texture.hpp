// Textures: from RGBA pictures (static or streaming), with point or bilinear
// filtering, and render targets. SDL's targets are upright, so a target is
// drawn like any other texture (no flip to undo).
#pragma once

#include <span>

#include <SDL.h>

#include "base/error.hpp"
#include "gfx/types.hpp"
#include "gfx/window.hpp"

namespace gfx {

enum class Filter { Point, Bilinear };

// A texture of the current window's renderer; moves, never copies. A texture
// that outlives its window is dropped without touching SDL.
class Texture {
 public:
  Texture() = default;
  ~Texture() { Unload(); }
  Texture(Texture&& o) noexcept { *this = std::move(o); }
  Texture& operator=(Texture&& o) noexcept;
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;

  // A texture of w x h pixels holding pix (RGBA rows, top first, w * h * 4
  // bytes). Streaming textures take Update every frame. Fails without a
  // window, for a bad size or too few bytes, or when SDL refuses.
  [[nodiscard]] static tarvo::Result<Texture> FromRGBA(int w, int h, std::span<const u8> pix, bool streaming = false);
  // An empty render target of w x h pixels (transparent), drawn into between
  // BeginTextureMode and EndTextureMode.
  [[nodiscard]] static tarvo::Result<Texture> Target(int w, int h);

  // Replaces every pixel (same size and layout as FromRGBA); false when the
  // texture is empty, pix is too short or SDL refuses.
  bool Update(std::span<const u8> pix);
  void SetFilter(Filter f);
  // Drawn as premultiplied by its alpha (dst = src + dst * (1 - src alpha)),
  // or back to alpha blending; false when the renderer refuses.
  bool SetPremultiplied(bool on);
  // How the texture is drawn over what is there (alpha blending when made);
  // None for opaque pictures, which then cost less to draw. False when the
  // renderer refuses.
  bool SetBlend(BlendMode m);
  // Frees the texture; it is empty afterwards.
  void Unload();

  [[nodiscard]] bool Valid() const { return tex_ != nullptr; }
  [[nodiscard]] int Width() const { return w_; }
  [[nodiscard]] int Height() const { return h_; }
  [[nodiscard]] SDL_Texture* Sdl() const { return tex_; }

 private:
  SDL_Texture* tex_ = nullptr;
  int w_ = 0, h_ = 0;
  u64 generation_ = 0;
};

// Draws the source part of tex into dest, tinted (white draws it unchanged).
// A negative source height or width is taken as its size: targets are upright.
void DrawTexturePro(const Texture& tex, RectF src, RectF dest, Color tint);
// Draws the whole texture with its top-left at (x, y).
void DrawTexture(const Texture& tex, int x, int y, Color tint);

// Keeps the window's pixels in the w x h rectangle at (x, y), as drawn so
// far this frame, in tex (made again when its size differs), to be drawn
// without blending. False, tex then empty or unchanged, when the pixels
// cannot be read or the texture cannot be made.
bool KeepWindowPixels(Texture& tex, int x, int y, int w, int h);

// Keeps a copy of target's pixels in tex (made again when its size differs),
// to be drawn without blending. False, tex then empty or unchanged, when the
// pixels cannot be read or the texture cannot be made.
bool KeepTargetPixels(Texture& target, Texture& tex);

// A plain copy of a render target that holds still. A frame that draws from
// a target makes Mesa's software renderer rasterise it in two passes, waking
// its threads twice; a plain texture costs one. Once the target has been
// drawn unchanged for kStillFrames frames in a row, its pixels are copied
// (KeepTargetPixels), and the copy is drawn until the target changes; a
// target that changes several times a second is never copied.
class PlainCopy {
 public:
  static constexpr int kStillFrames = 8;

  // The target was drawn into again: the copy no longer holds it.
  void Changed() {
    still_ = 0;
    ready_ = false;
  }
  // A frame that draws the target with changes drawn over it (which the
  // copy holds as well as the target): the count starts again.
  void Moved() { still_ = 0; }
  // Counts a frame that draws target unchanged, copying it on the
  // kStillFrames-th.
  void Still(Texture& target) {
    if (still_ < kStillFrames && ++still_ == kStillFrames) ready_ = KeepTargetPixels(target, copy_);
  }
  // What to draw target's pixels from.
  [[nodiscard]] const Texture& Of(const Texture& target) const { return ready_ ? copy_ : target; }
  [[nodiscard]] bool Ready() const { return ready_; }
  void Unload() {
    copy_.Unload();
    Changed();
  }

 private:
  Texture copy_;
  int still_ = 0;
  bool ready_ = false;  // copy_ holds the target's pixels
};

// Directs drawing into target until EndTextureMode.
void BeginTextureMode(Texture& target);
// Directs drawing back to the window.
void EndTextureMode();

}  // namespace gfx
