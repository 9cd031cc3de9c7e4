// The screenshots window's textures on the window's GPU renderer.
#include <algorithm>
#include <map>

#include "app/capture/gui/screenshots_window.hpp"
#include "gfx/texture.hpp"
#include "gfx/window.hpp"

namespace tarvo {

namespace {

// The largest side the renderer takes; 0 when it does not say.
int largestTexture() {
  const gfx::Window* win = gfx::Current();
  SDL_RendererInfo info{};
  // A result of 0 makes the caller upload at full size, without a limit.
  if (win == nullptr || win->Sdl() == nullptr || SDL_GetRendererInfo(win->Sdl(), &info) != 0) return 0;
  return std::min(info.max_texture_width, info.max_texture_height);
}

// rgba (w x h) shrunk by nearest pixels so that neither side passes most.
std::vector<u8> shrink(int w, int h, std::span<const u8> rgba, int most, int& nw, int& nh) {
  // One factor for both sides keeps the proportions: 4000x1000 with most 2000 gives 0.5, so
  // 2000x500.
  const double k = std::min(static_cast<double>(most) / w, static_cast<double>(most) / h);
  // A very thin picture would round down to 0; each side keeps at least one pixel.
  nw = std::max(1, static_cast<int>(w * k));
  nh = std::max(1, static_cast<int>(h * k));
  std::vector<u8> out(static_cast<std::size_t>(nw) * nh * 4);
  for (int y = 0; y < nh; ++y)
    for (int x = 0; x < nw; ++x) {
      // Since x < nw and y < nh, the division keeps sx below w and sy below h, inside the source.
      const std::size_t sx = static_cast<std::size_t>(x) * w / nw, sy = static_cast<std::size_t>(y) * h / nh;
      std::copy_n(rgba.begin() + static_cast<std::ptrdiff_t>((sy * w + sx) * 4), 4,
                  out.begin() + static_cast<std::ptrdiff_t>((static_cast<std::size_t>(y) * nw + x) * 4));
    }
  return out;
}

// Owns the textures and hands out integer ids for them. An unknown id is ignored by the other
// methods, so a stale one does no harm here.
class gpuTextures final : public shotTextures {
 public:
  int make(int w, int h, std::span<const u8> rgba) override {
    const int most = largestTexture();
    // The caller's size is kept because the texture may be smaller, and update needs it to read
    // later pixels.
    Made m{.w = w, .h = h};
    Result<gfx::Texture> t = [&] {
      if (most > 0 && (w > most || h > most)) {
        int nw = 0, nh = 0;
        const std::vector<u8> small = shrink(w, h, rgba, most, nw, nh);
        return gfx::Texture::FromRGBA(nw, nh, small, true);
      }
      return gfx::Texture::FromRGBA(w, h, rgba, true);
    }();
    if (!t) return 0;
    m.tex = std::move(*t);
    // Ids start at 1, which leaves 0 to mean that no texture was made, and an unloaded id is not
    // handed out again.
    const int id = ++next_;
    made_.emplace(id, std::move(m));
    return id;
  }
  void update(int tex, std::span<const u8> rgba) override {
    auto it = made_.find(tex);
    if (it == made_.end()) return;
    Made& m = it->second;
    // Equal sizes mean make did not shrink the picture, so the pixels go in as they are.
    if (m.tex.Width() == m.w && m.tex.Height() == m.h) {
      (void)m.tex.Update(rgba);
      return;
    }
    // The texture's longer side serves as the limit: 4000x1000 held as 2000x500 passes 2000 and
    // shrinks to 2000x500 again.
    int nw = 0, nh = 0;
    (void)m.tex.Update(shrink(m.w, m.h, rgba, std::max(m.tex.Width(), m.tex.Height()), nw, nh));
  }
  void setFilter(int tex, int filter) override {
    if (auto it = made_.find(tex); it != made_.end())
      it->second.tex.SetFilter(filter == kFilterPoint ? gfx::Filter::Point : gfx::Filter::Bilinear);
  }
  void draw(int tex, float x, float y, float w, float h) override {
    auto it = made_.find(tex);
    if (it == made_.end()) return;
    const gfx::Texture& t = it->second.tex;
    // The source is the whole texture at its real size, so a shrunk one still fills the rectangle
    // asked for.
    gfx::DrawTexturePro(t, {0, 0, static_cast<float>(t.Width()), static_cast<float>(t.Height())}, {x, y, w, h},
                        gfx::kWhite);
  }
  void unload(int tex) override { made_.erase(tex); }

 private:
  struct Made {
    gfx::Texture tex;
    int w = 0, h = 0;  // the picture's own size
  };
  std::map<int, Made> made_;
  int next_ = 0;
};

}  // namespace

std::unique_ptr<shotTextures> shotTexturesGPU() { return std::make_unique<gpuTextures>(); }

}  // namespace tarvo
