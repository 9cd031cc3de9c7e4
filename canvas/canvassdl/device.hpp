// canvas::Device over an SDL2 renderer: triangles through SDL_RenderGeometry,
// textures as static RGBA SDL textures, both blended "source over".
//
// The device owns the textures it makes and destroys the ones still loaded
// when it goes; the renderer must outlive it. Used on the renderer's thread.
#pragma once

#include <unordered_map>
#include <vector>

#include <SDL.h>

#include "canvas/device.hpp"

namespace canvassdl {

class Device final : public canvas::Device {
 public:
  explicit Device(SDL_Renderer* renderer);
  ~Device() override;
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  void DrawTriangles(std::span<const canvas::Vertex> vertices, canvas::TextureId texture) override;
  canvas::Texture LoadTexture(i32 width, i32 height, std::span<const u8> rgba) override;
  void SetTextureFilter(canvas::TextureId texture, canvas::TextureFilter filter) override;
  void UnloadTexture(canvas::TextureId texture) override;

  // An SDL texture made elsewhere, usable in drawing until UnloadTexture,
  // which forgets it without destroying it; id 0 for a null texture.
  canvas::Texture Borrow(SDL_Texture* texture);

 private:
  SDL_Renderer* renderer_;
  std::unordered_map<canvas::TextureId, SDL_Texture*> textures_;
  std::unordered_map<canvas::TextureId, SDL_Texture*> borrowed_;
  canvas::TextureId nextId_ = 1;
  std::vector<SDL_Vertex> scratch_;
};

}  // namespace canvassdl
