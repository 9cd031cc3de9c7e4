/*
 * Keeps what is drawn between begin() and end() in a render-target texture, which draw() then
 * paints at a given place, size and tint until release() unloads it.
 */
#include <cmath>

#include "app/ui/dialog_fade.hpp"
#include "gfx/draw.hpp"
#include "gfx/texture.hpp"

namespace tarvo {

namespace {

class textureGhost final : public ghostSurface {
 public:
  kovui::Renderer* begin(kovui::Renderer& r, int w, int h) override {
    auto t = gfx::Texture::Target(w, h);
    // No mode has been opened yet, so end() must not follow a null result.
    if (!t) return nullptr;
    tex_ = std::move(*t);
    gfx::BeginTextureMode(tex_);
    gfx::BeginBlendMode(gfx::BlendMode::Alpha);
    return &r;
  }
  void end() override {
    gfx::EndBlendMode();
    gfx::EndTextureMode();
  }
  void draw(float x, float y, float w, float h, int tint) override {
    if (!tex_.Valid()) return;
    // Without custom blending (the software renderer) it is drawn as plain alpha.
    (void)tex_.SetPremultiplied(true);
    // Premultiplied colours must fade along with their alpha, so the tint goes into all four
    // channels.
    const auto v = static_cast<u8>(tint);
    gfx::DrawTexturePro(tex_, {0, 0, float(tex_.Width()), float(tex_.Height())}, {x, y, w, h}, {v, v, v, v});
  }
  void release() override { tex_.Unload(); }

 private:
  gfx::Texture tex_;
};

}  // namespace

std::unique_ptr<ghostSurface> newTextureGhost() { return std::make_unique<textureGhost>(); }

}  // namespace tarvo
