/*
 * Turns the canvas's triangles and pixel buffers into SDL calls. Owned and borrowed textures live
 * in two maps but draw their ids from one counter, so an id is found in at most one of them. That
 * split decides who destroys: owned textures end in UnloadTexture or the destructor, borrowed ones
 * are merely forgotten.
 */
#include "canvas/canvassdl/device.hpp"

namespace canvassdl {

Device::Device(SDL_Renderer* renderer) : renderer_(renderer) {}

Device::~Device() {
  for (auto& [id, tex] : textures_) SDL_DestroyTexture(tex);
}

void Device::DrawTriangles(std::span<const canvas::Vertex> vertices, canvas::TextureId texture) {
  if (vertices.size() < 3) return;
  SDL_Texture* tex = nullptr;
  if (texture != 0) {
    auto it = textures_.find(texture);
    if (it != textures_.end()) {
      tex = it->second;
    } else if (auto b = borrowed_.find(texture); b != borrowed_.end()) {
      tex = b->second;
    } else {
      // An id that is not known draws nothing; falling through would paint plain colour where a
      // picture belongs.
      return;
    }
  }
  scratch_.resize(vertices.size());
  for (size_t i = 0; i < vertices.size(); i++) {
    const canvas::Vertex& v = vertices[i];
    scratch_[i] = {{v.x, v.y}, {v.color.r, v.color.g, v.color.b, v.color.a}, {v.u, v.v}};
  }
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
  // Rounds down to whole triangles: 8 vertices give 8 / 3 * 3 = 6.
  SDL_RenderGeometry(renderer_, tex, scratch_.data(), int(vertices.size() / 3 * 3), nullptr, 0);
}

canvas::Texture Device::LoadTexture(i32 width, i32 height, std::span<const u8> rgba) {
  // The product is taken in size_t rather than i32, which a large size would overflow; a 4 × 4
  // picture needs 64 bytes.
  if (width <= 0 || height <= 0 || rgba.size() < size_t(width) * size_t(height) * 4) return {};
  SDL_Texture* tex = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, width, height);
  if (tex == nullptr) return {};
  if (SDL_UpdateTexture(tex, nullptr, rgba.data(), width * 4) != 0) {
    // No id refers to the texture yet, so nothing else would destroy it.
    SDL_DestroyTexture(tex);
    return {};
  }
  SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
  SDL_SetTextureScaleMode(tex, SDL_ScaleModeNearest);
  canvas::TextureId id = nextId_++;
  textures_.emplace(id, tex);
  return {id, width, height};
}

void Device::SetTextureFilter(canvas::TextureId texture, canvas::TextureFilter filter) {
  SDL_Texture* tex = nullptr;
  if (auto it = textures_.find(texture); it != textures_.end()) tex = it->second;
  if (auto it = borrowed_.find(texture); it != borrowed_.end()) tex = it->second;
  if (tex == nullptr) return;
  SDL_SetTextureScaleMode(tex, filter == canvas::TextureFilter::Bilinear ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
}

canvas::Texture Device::Borrow(SDL_Texture* texture) {
  int w = 0, h = 0;
  if (texture == nullptr || SDL_QueryTexture(texture, nullptr, nullptr, &w, &h) != 0) return {};
  canvas::TextureId id = nextId_++;
  borrowed_.emplace(id, texture);
  return {id, w, h};
}

void Device::UnloadTexture(canvas::TextureId texture) {
  // erase returns how many entries went, so a borrowed id stops here, before SDL_DestroyTexture.
  if (borrowed_.erase(texture) != 0) return;
  auto it = textures_.find(texture);
  if (it == textures_.end()) return;
  SDL_DestroyTexture(it->second);
  textures_.erase(it);
}

}  // namespace canvassdl
