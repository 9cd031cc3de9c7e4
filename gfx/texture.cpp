// Textures and render targets.
#include "gfx/texture.hpp"

#include <cmath>
#include <utility>
#include <vector>

#include "gfx/window.hpp"

namespace gfx {

// Builds SDL textures from pixel data or as render targets, draws them, and copies window or
// target pixels back into textures. All of it goes through the current window's renderer and adds
// to that window's counters. A texture keeps the generation of the window it was made under, and
// freeing compares the two. The pixel copies read through the window, then reuse or rebuild a
// streaming texture.
Texture& Texture::operator=(Texture&& o) noexcept {
  if (this != &o) {
    // Frees the handle held here before it is overwritten; the exchanges then leave o empty, so
    // its destructor frees nothing.
    Unload();
    tex_ = std::exchange(o.tex_, nullptr);
    w_ = std::exchange(o.w_, 0);
    h_ = std::exchange(o.h_, 0);
    generation_ = std::exchange(o.generation_, 0);
  }
  return *this;
}

tarvo::Result<Texture> Texture::FromRGBA(int w, int h, std::span<const u8> pix, bool streaming) {
  Window* win = Current();
  if (!win) return tarvo::Fail(tarvo::Error("gfx: no window for a texture"));
  // The product is taken in size_t, so large sizes do not overflow int. A 2x3 texture needs 24
  // bytes; extra bytes are ignored.
  if (w <= 0 || h <= 0 || pix.size() < std::size_t(w) * std::size_t(h) * 4) {
    return tarvo::Failf("gfx: bad picture for a {}x{} texture", w, h);
  }
  Texture t;
  t.tex_ = SDL_CreateTexture(win->Sdl(), SDL_PIXELFORMAT_RGBA32,
                             streaming ? SDL_TEXTUREACCESS_STREAMING : SDL_TEXTUREACCESS_STATIC, w, h);
  if (!t.tex_) return tarvo::Failf("gfx: creating a texture: {}", SDL_GetError());
  win->Counts().textures++;
  t.w_ = w;
  t.h_ = h;
  // Must be set before any later failure return: t's destructor destroys the handle only when the
  // generations match.
  t.generation_ = win->Generation();
  SDL_SetTextureBlendMode(t.tex_, SDL_BLENDMODE_BLEND);
  t.SetFilter(Filter::Point);
  if (!t.Update(pix)) return tarvo::Failf("gfx: filling a texture: {}", SDL_GetError());
  return t;
}

tarvo::Result<Texture> Texture::Target(int w, int h) {
  Window* win = Current();
  if (!win) return tarvo::Fail(tarvo::Error("gfx: no window for a texture"));
  if (w <= 0 || h <= 0) return tarvo::Failf("gfx: bad size for a {}x{} target", w, h);
  Texture t;
  t.tex_ = SDL_CreateTexture(win->Sdl(), SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_TARGET, w, h);
  if (!t.tex_) return tarvo::Failf("gfx: creating a target: {}", SDL_GetError());
  win->Counts().textures++;
  // Counts the two switches below, to the new target and back.
  win->Counts().targetSwitches += 2;
  t.w_ = w;
  t.h_ = h;
  t.generation_ = win->Generation();
  SDL_SetTextureBlendMode(t.tex_, SDL_BLENDMODE_BLEND);
  t.SetFilter(Filter::Point);
  // Remembers the bound target, so one can be made while another is being drawn into.
  SDL_Texture* old = SDL_GetRenderTarget(win->Sdl());
  SDL_SetRenderTarget(win->Sdl(), t.tex_);
  SDL_SetRenderDrawColor(win->Sdl(), 0, 0, 0, 0);
  SDL_RenderClear(win->Sdl());
  SDL_SetRenderTarget(win->Sdl(), old);
  return t;
}

bool Texture::Update(std::span<const u8> pix) {
  if (!tex_ || pix.size() < std::size_t(w_) * std::size_t(h_) * 4) return false;
  if (Window* win = Current()) {
    win->Counts().uploads++;
    win->Counts().uploadBytes += std::size_t(w_) * std::size_t(h_) * 4;
  }
  return SDL_UpdateTexture(tex_, nullptr, pix.data(), w_ * 4) == 0;
}

void Texture::SetFilter(Filter f) {
  if (tex_) SDL_SetTextureScaleMode(tex_, f == Filter::Point ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
}

void Texture::Unload() {
  if (tex_) {
    // The renderer owns its textures and frees them when it goes; only a
    // texture of the live window is freed by hand.
    Window* win = Current();
    if (win && win->Generation() == generation_) SDL_DestroyTexture(tex_);
  }
  tex_ = nullptr;
  w_ = h_ = 0;
}

// Sets the same SDL state as SetBlend, so the later call wins. Half-transparent white stored as
// 128,128,128,128 over 100 gives about 128 + 50 = 178, where plain alpha blending would weight the
// source again and give about 114.
bool Texture::SetPremultiplied(bool on) {
  if (!tex_) return false;
  const SDL_BlendMode m =
      on ? SDL_ComposeCustomBlendMode(SDL_BLENDFACTOR_ONE, SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA, SDL_BLENDOPERATION_ADD,
                                      SDL_BLENDFACTOR_ONE, SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA, SDL_BLENDOPERATION_ADD)
         : SDL_BLENDMODE_BLEND;
  return SDL_SetTextureBlendMode(tex_, m) == 0;
}

bool Texture::SetBlend(BlendMode m) {
  if (!tex_) return false;
  SDL_BlendMode b = SDL_BLENDMODE_BLEND;
  switch (m) {
    case BlendMode::Alpha: b = SDL_BLENDMODE_BLEND; break;
    case BlendMode::Additive: b = SDL_BLENDMODE_ADD; break;
    case BlendMode::Multiplied: b = SDL_BLENDMODE_MUL; break;
    case BlendMode::None: b = SDL_BLENDMODE_NONE; break;
  }
  return SDL_SetTextureBlendMode(tex_, b) == 0;
}

void DrawTexturePro(const Texture& tex, RectF src, RectF dest, Color tint) {
  Window* win = Current();
  if (!win || !tex.Valid()) return;
  win->Counts().draws++;
  // The tint stays on the SDL texture, so it is set again for each draw.
  SDL_SetTextureColorMod(tex.Sdl(), tint.r, tint.g, tint.b);
  SDL_SetTextureAlphaMod(tex.Sdl(), tint.a);
  // Source values are cut to whole pixels while dest keeps its fractions: x 1.9, w 16.7, h -8
  // become 1, 16, 8.
  const SDL_Rect s{int(src.x), int(src.y), int(std::fabs(src.w)), int(std::fabs(src.h))};
  const SDL_FRect d{dest.x, dest.y, dest.w, dest.h};
  SDL_RenderCopyF(win->Sdl(), tex.Sdl(), &s, &d);
}

void DrawTexture(const Texture& tex, int x, int y, Color tint) {
  DrawTexturePro(tex, {0, 0, float(tex.Width()), float(tex.Height())},
                 {float(x), float(y), float(tex.Width()), float(tex.Height())}, tint);
}

namespace {

// Keeps pix (w x h RGBA) in tex, made again when its size differs, to be
// drawn without blending.
bool keepPixels(Texture& tex, const std::vector<u8>& pix, int w, int h) {
  // A failed read arrives as an empty vector and stops here, with tex untouched.
  if (pix.size() != size_t(w) * size_t(h) * 4) return false;
  if (tex.Valid() && tex.Width() == w && tex.Height() == h) return tex.Update(pix);
  // From here a failure leaves tex empty, not holding the old picture.
  tex.Unload();
  auto t = Texture::FromRGBA(w, h, pix, true);
  if (!t) return false;
  tex = std::move(*t);
  (void)tex.SetBlend(BlendMode::None);
  return true;
}

}  // namespace

bool KeepWindowPixels(Texture& tex, int x, int y, int w, int h) {
  Window* win = Current();
  if (!win || w <= 0 || h <= 0) return false;
  return keepPixels(tex, win->ReadPixels(x, y, w, h), w, h);
}

bool KeepTargetPixels(Texture& target, Texture& tex) {
  Window* win = Current();
  if (!win || !target.Valid()) return false;
  SDL_Texture* old = SDL_GetRenderTarget(win->Sdl());
  // ReadPixels reads the bound target, so this one must be bound first.
  BeginTextureMode(target);
  const std::vector<u8> pix = win->ReadPixels(0, 0, target.Width(), target.Height());
  // EndTextureMode always returns to the window, so a target that was bound before is restored by
  // hand.
  if (old) {
    win->Counts().targetSwitches++;
    SDL_SetRenderTarget(win->Sdl(), old);
  } else {
    EndTextureMode();
  }
  return keepPixels(tex, pix, target.Width(), target.Height());
}

void BeginTextureMode(Texture& target) {
  if (Window* win = Current()) {
    win->Counts().targetSwitches++;
    SDL_SetRenderTarget(win->Sdl(), target.Sdl());
    // One drawing unit is one target pixel, whatever the window's scale.
    SDL_RenderSetScale(win->Sdl(), 1, 1);
  }
}

void EndTextureMode() {
  if (Window* win = Current()) {
    win->Counts().targetSwitches++;
    SDL_SetRenderTarget(win->Sdl(), nullptr);
    // Restores the window's scale: 1600 output pixels across 800 screen units give 2.
    const float s = win->ScaleDPI();
    SDL_RenderSetScale(win->Sdl(), s, s);
  }
}

}  // namespace gfx
