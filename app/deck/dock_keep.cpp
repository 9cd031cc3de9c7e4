/*
 * Replays the dock's drawing by comparing each request with what the same place held last time. A
 * frame runs beginFrame(), then replay() for each shape; after a false result the canvas draws
 * through this device, DrawTriangles() records, and done() seals the record. Captions go through
 * clearLetters(), addLetters() and drawLetters(), which compares the whole list with the one last
 * painted into the texture. Both paths fall back to drawing afresh on a mismatch.
 */
#include "app/deck/dock_keep.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "app/deck/deck.hpp"
#include "app/ui/add_icon.hpp"
#include "canvas/canvassdl/device.hpp"
#include "gfx/window.hpp"
#include "kovui/kovuisdl/renderer.hpp"

namespace tarvo {

// A picture texture borrowed under more than this many addresses starts the
// list again (the deck's thumbnails are few; a long session remakes some).
constexpr size_t kMostBorrowed = 32;

void dockKeep::DrawTriangles(std::span<const canvas::Vertex> vertices, canvas::TextureId texture) {
  to_.DrawTriangles(vertices, texture);
  if (!making_) return;
  making_->vertices.insert(making_->vertices.end(), vertices.begin(), vertices.end());
  making_->draws.emplace_back(vertices.size(), texture);
}

bool dockKeep::replay(const dockShape& shape) {
  // Cleared before the vector can grow, since growth would leave this pointer dangling. A shape
  // that never reached done() stays invalid and is made again.
  making_ = nullptr;
  if (next_ == shapes_.size()) shapes_.emplace_back();
  shapeKept& k = shapes_[next_++];
  if (k.valid && k.shape == shape) {
    // Vertices of all draws lie end to end: draws of 6 and 3 vertices replay as subspans (0, 6)
    // and (6, 3).
    size_t at = 0;
    for (const auto& [count, texture] : k.draws) {
      to_.DrawTriangles(std::span(k.vertices).subspan(at, count), texture);
      at += count;
    }
    shapesReplayed++;
    return true;
  }
  k.shape = shape;
  k.valid = false;
  k.vertices.clear();
  k.draws.clear();
  making_ = &k;
  shapesMade++;
  return false;
}

void dockKeep::done() {
  if (making_) making_->valid = true;
  making_ = nullptr;
}

// A failed borrow (id 0) isn't stored, so the next call tries again.
canvas::Texture dockKeep::borrow(canvassdl::Device& device, SDL_Texture* texture) {
  for (const auto& [sdl, t] : borrowed_)
    if (sdl == texture) return t;
  if (borrowed_.size() >= kMostBorrowed) {
    // Shapes that read the textures let go are made again.
    for (const auto& b : borrowed_) device.UnloadTexture(b.second.id);
    borrowed_.clear();
    // Their recorded draws name texture ids that have just been unloaded.
    for (shapeKept& k : shapes_) k.valid = false;
  }
  const canvas::Texture t = device.Borrow(texture);
  if (t.id != 0) borrowed_.emplace_back(texture, t);
  return t;
}

const std::vector<IconFill>& dockKeep::addIconFills(float x, float y, float w, float h) {
  const std::array<float, 4> at{x, y, w, h};
  if (at != iconAt_) {
    iconAt_ = at;
    iconFills_ = tarvo::addIconFills(x, y, w, h);
  }
  return iconFills_;
}

const std::string& dockKeep::captionOf(size_t tile, i64 number, std::string_view name, float width, int scale,
                                       kovui::Renderer& r) {
  if (captions_.size() <= tile) captions_.resize(tile + 1);
  caption& c = captions_[tile];
  // Compared as well as the scale, so a face of another width cuts the text again.
  const int cell = r.TextWidth("M", scale);  // the face's cell at the scale
  if (c.number != number || c.name != name || c.width != width || c.scale != scale || c.cell != cell) {
    c.number = number;
    c.cell = cell;
    c.name.assign(name);
    c.width = width;
    c.scale = scale;
    c.text = fitCaption(fmt::format("{} {}", number, name), width,
                        [&r, scale](std::string_view s) { return r.TextWidth(s, scale); });
  }
  return c.text;
}

// Entries are reused from frame to frame; those at letterCount_ and beyond are left over from
// longer frames and must not be read.
void dockKeep::addLetters(std::string_view text, int x, int y, int scale, kovui::Colour colour) {
  if (letterCount_ == letters_.size()) letters_.emplace_back();
  dockLetters& l = letters_[letterCount_++];
  l.text.assign(text);
  l.x = x, l.y = y, l.scale = scale, l.colour = colour;
}

bool dockKeep::lettersCanBeKept(kovui::Renderer& r) const {
  // Letters of SDL's bitmap faces are opaque or clear in every pixel when
  // their colour is opaque: drawn on nothing, each pixel the texture holds
  // covers the window's or leaves it as the letters drawn there would.
  if (!dynamic_cast<kovuisdl::Renderer*>(&r)) return false;
  for (size_t i = 0; i < letterCount_; i++)
    if (letters_[i].colour.A != 255) return false;
  const gfx::Window* win = gfx::Current();
  return win && win->ScaleDPI() == 1.0f && SDL_GetRenderTarget(win->Sdl()) == nullptr;
}

void dockKeep::drawLetters(kovui::Renderer& r) {
  lettersReused = lettersKept = false;
  const auto direct = [&] {
    for (size_t i = 0; i < letterCount_; i++) {
      const dockLetters& l = letters_[i];
      r.DrawText(l.text, l.x, l.y, l.scale, l.colour);
    }
    // Makes the next frame that can use the texture paint it again.
    lettersValid_ = false;
  };
  if (letterCount_ == 0) return;
  if (!lettersCanBeKept(r)) return direct();
  // The count is compared first: it also ensures drawn_ has enough entries for std::equal.
  if (lettersValid_ && letterCount_ == drawnCount_ &&
      std::equal(letters_.begin(), letters_.begin() + long(letterCount_), drawn_.begin())) {
    lettersReused = true;
  } else {
    // The box around every caption.
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (size_t i = 0; i < letterCount_; i++) {
      const dockLetters& l = letters_[i];
      const int lx1 = l.x + r.TextWidth(l.text, l.scale), ly1 = l.y + r.LineHeight(l.scale);
      // The first caption seeds the box, as starting from 0, 0 would stretch it to the origin.
      // Captions spanning x 100 to 140 and 200 to 260 give x0 = 100, x1 = 260, a width of 160.
      x0 = i == 0 ? l.x : std::min(x0, l.x), y0 = i == 0 ? l.y : std::min(y0, l.y);
      x1 = i == 0 ? lx1 : std::max(x1, lx1), y1 = i == 0 ? ly1 : std::max(y1, ly1);
    }
    if (x1 <= x0 || y1 <= y0) return direct();
    if (!lettersTex_.Valid() || lettersTex_.Width() < x1 - x0 || lettersTex_.Height() < y1 - y0) {
      lettersTex_.Unload();
      auto t = gfx::Texture::Target(std::max(x1 - x0, lettersTex_.Width()), std::max(y1 - y0, lettersTex_.Height()));
      if (!t) return direct();
      lettersTex_ = std::move(*t);
    }
    gfx::Window* win = gfx::Current();
    gfx::BeginTextureMode(lettersTex_);
    // A reused texture still holds the previous letters.
    win->Clear({0, 0, 0, 0});
    for (size_t i = 0; i < letterCount_; i++) {
      const dockLetters& l = letters_[i];
      r.DrawText(l.text, l.x - x0, l.y - y0, l.scale, l.colour);
    }
    gfx::EndTextureMode();
    // Kept apart from the texture's size, which may exceed the box.
    lettersArea_ = {x0, y0, x1 - x0, y1 - y0};
    if (drawn_.size() < letterCount_) drawn_.resize(letterCount_);
    std::copy(letters_.begin(), letters_.begin() + long(letterCount_), drawn_.begin());
    drawnCount_ = letterCount_;
    lettersValid_ = true;
    lettersKept = true;
  }
  const float w = float(lettersArea_.W), h = float(lettersArea_.H);
  gfx::DrawTexturePro(lettersTex_, {0, 0, w, h}, {float(lettersArea_.X), float(lettersArea_.Y), w, h}, gfx::kWhite);
}

void dockKeep::unload(canvassdl::Device* device) {
  if (device)
    for (const auto& b : borrowed_) device->UnloadTexture(b.second.id);
  borrowed_.clear();
  shapes_.clear();
  // It pointed into the shapes just cleared.
  making_ = nullptr;
  next_ = 0;
  lettersTex_.Unload();
  lettersValid_ = false;
}

}  // namespace tarvo
