// The drawing back end of the canvas: triangles with per-vertex colour and
// texture coordinates, and RGBA textures.
//
// Everything the canvas draws (shapes, meshes, shadow and curve textures)
// reaches the screen through these four operations, so a back end over any
// graphics library needs only them. Blending is "source over" with straight
// alpha: dst = src·αs + dst·(1 − αs), where src is the vertex colour times the
// texel (the texel is white when no texture is bound). Texture bytes are used
// exactly as given; the canvas hands premultiplied pixels for its rasterised
// pictures, which darkens their soft edges slightly, as intended.
//
// A device is used from the one thread that draws (the window thread).
#pragma once

#include <span>
#include <vector>

#include "base/types.hpp"
#include "canvas/geometry.hpp"

namespace canvas {

// A texture of a device. Id 0 is no texture.
using TextureId = u32;

struct Texture {
  TextureId id = 0;
  i32 width = 0, height = 0;
  friend bool operator==(const Texture&, const Texture&) = default;
};

enum class TextureFilter : u8 { Point = 0, Bilinear = 1 };

// One corner of a triangle: screen position in pixels, colour, and texture
// coordinates in 0..1 (ignored without a texture).
struct Vertex {
  float x = 0, y = 0;
  Color color;
  float u = 0, v = 0;
};

class Device {
 public:
  virtual ~Device() = default;

  // Draws vertices.size() / 3 triangles into the current target, with the
  // texture when it is not 0.
  virtual void DrawTriangles(std::span<const Vertex> vertices, TextureId texture) = 0;

  // Makes a width × height texture from rgba (4 bytes a pixel, rows top
  // first), filtered nearest-point. Returns id 0 when the device cannot make it.
  virtual Texture LoadTexture(i32 width, i32 height, std::span<const u8> rgba) = 0;

  // Chooses how the texture is sampled; an unknown id is ignored.
  virtual void SetTextureFilter(TextureId texture, TextureFilter filter) = 0;

  // Releases the texture; an unknown id is ignored.
  virtual void UnloadTexture(TextureId texture) = 0;
};

// A device that draws nothing and keeps every call, for tests of what the
// canvas sends.
class RecordingDevice final : public Device {
 public:
  struct Draw {
    std::vector<Vertex> vertices;
    TextureId texture = 0;
  };
  struct Loaded {
    Texture texture;
    std::vector<u8> rgba;
  };

  void DrawTriangles(std::span<const Vertex> vertices, TextureId texture) override;
  Texture LoadTexture(i32 width, i32 height, std::span<const u8> rgba) override;
  void SetTextureFilter(TextureId texture, TextureFilter filter) override;
  void UnloadTexture(TextureId texture) override;

  std::vector<Draw> draws;
  std::vector<Loaded> loaded;  // in order of loading; ids count up from 1
  std::vector<std::pair<TextureId, TextureFilter>> filters;
  std::vector<TextureId> unloaded;
};

}  // namespace canvas
