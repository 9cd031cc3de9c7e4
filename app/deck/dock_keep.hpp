// dockKeep: the dock's drawing kept from one frame to the next.
//
// A dock that holds still draws the same shapes and captions frame after
// frame; only the machines' pictures change, and a thumbnail texture takes a
// changed picture in one upload (deckMachine::refreshThumb). So:
//   - each shape the dock's canvas makes (the panel, a tile's rounded picture
//     and frame, the front caption's pill, the "New" tile) is kept as the
//     triangles the canvas sent for it, under what it was asked to draw; a
//     frame that asks for the same shape in the same place of its order sends
//     the kept triangles again without the canvas (a picture's triangles read
//     its thumbnail texture as it is now);
//   - the captions' letters are drawn into a texture, clear around them, and
//     copied over the dock while their texts, places and colours hold.
// The pixels are those drawn directly: the kept triangles are the same
// triangles, and letters opaque on nothing cover or leave each pixel as the
// letters themselves do.
//
// The keep is the device the dock's canvas draws through; it forwards
// everything to the real device. Window thread only.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/ui/icon_text.hpp"
#include "base/types.hpp"
#include "canvas/device.hpp"
#include "gfx/texture.hpp"
#include "kovui/renderer.hpp"
#include "kovui/types.hpp"

struct SDL_Texture;

namespace canvassdl {
class Device;
}  // namespace canvassdl

namespace tarvo {

// What one shape of the dock was asked to be.
struct dockShape {
  int op = 0;                            // which drawing (the dock's own numbering)
  std::array<float, 6> f{};              // its rectangle, radius and line width
  std::array<canvas::Color, 2> c{};      // its colours
  const SDL_Texture* picture = nullptr;  // the texture a picture reads
  std::array<i64, 2> source{};           // and the size of what it reads
  bool operator==(const dockShape&) const = default;
};

// One caption of the dock: its text where and how it is drawn.
struct dockLetters {
  std::string text;
  int x = 0, y = 0, scale = 1;
  kovui::Colour colour;
  bool operator==(const dockLetters&) const = default;
};

class dockKeep final : public canvas::Device {
 public:
  explicit dockKeep(canvas::Device& to) : to_(to) {}

  // ---- canvas::Device: forwarded; the triangles of a shape being made are kept ----
  void DrawTriangles(std::span<const canvas::Vertex> vertices, canvas::TextureId texture) override;
  canvas::Texture LoadTexture(i32 width, i32 height, std::span<const u8> rgba) override {
    return to_.LoadTexture(width, height, rgba);
  }
  void SetTextureFilter(canvas::TextureId texture, canvas::TextureFilter filter) override {
    to_.SetTextureFilter(texture, filter);
  }
  void UnloadTexture(canvas::TextureId texture) override { to_.UnloadTexture(texture); }

  // ---- shapes ----
  // A frame of the dock starts: its shapes are counted from the first again.
  void beginFrame() { next_ = 0; }
  // The frame's next shape. When it is the shape kept in its place, sends the
  // kept triangles and gives true; else gives false, and what the canvas
  // draws until done() is kept for it.
  bool replay(const dockShape& shape);
  void done();

  // The device's id of a picture texture, borrowed once and kept.
  canvas::Texture borrow(canvassdl::Device& device, SDL_Texture* texture);

  // The "New" icon's fills for a tile at x, y of w x h (made again only
  // when the tile moves or changes size).
  const std::vector<IconFill>& addIconFills(float x, float y, float w, float h);

  // ---- captions ----
  // The caption text of a tile: "<number> <name>" cut to width (made again
  // only when the number, name, width or scale change).
  const std::string& captionOf(size_t tile, i64 number, std::string_view name, float width, int scale,
                               kovui::Renderer& r);
  // The letters of this frame: cleared, then added to in drawing order.
  void clearLetters() { letterCount_ = 0; }
  void addLetters(std::string_view text, int x, int y, int scale, kovui::Colour colour);
  // Draws the letters added this frame, from the texture when it can.
  void drawLetters(kovui::Renderer& r);

  // Frees the textures and forgets every shape (before the device goes).
  void unload(canvassdl::Device* device);

  // What the last frames did: shapes sent from the keep and made by the
  // canvas, and whether the last letters were copied from the texture.
  u64 shapesReplayed = 0, shapesMade = 0;
  bool lettersReused = false, lettersKept = false;

 private:
  struct shapeKept {
    dockShape shape;
    bool valid = false;
    std::vector<canvas::Vertex> vertices;
    std::vector<std::pair<size_t, canvas::TextureId>> draws;  // vertex count and texture, in order
  };
  struct caption {
    i64 number = -1;
    std::string name;
    float width = -1;
    int scale = 0, cell = 0;
    std::string text;
  };

  // Whether letters drawn into a texture would give the pixels of letters
  // drawn directly by r.
  [[nodiscard]] bool lettersCanBeKept(kovui::Renderer& r) const;

  canvas::Device& to_;
  std::vector<shapeKept> shapes_;
  size_t next_ = 0;
  shapeKept* making_ = nullptr;
  std::vector<std::pair<SDL_Texture*, canvas::Texture>> borrowed_;
  std::array<float, 4> iconAt_{-1, -1, -1, -1};
  std::vector<IconFill> iconFills_;
  std::vector<caption> captions_;
  std::vector<dockLetters> letters_, drawn_;
  size_t letterCount_ = 0, drawnCount_ = 0;
  kovui::Rect lettersArea_;
  gfx::Texture lettersTex_;
  bool lettersValid_ = false;
};

}  // namespace tarvo
