/*
 * Keeps each device call in a list, in call order, so tests can inspect it later.
 */
#include "canvas/device.hpp"

namespace canvas {

void RecordingDevice::DrawTriangles(std::span<const Vertex> vertices, TextureId texture) {
  // Copies the vertices, because the context clears and refills its mesh between draws.
  draws.push_back({{vertices.begin(), vertices.end()}, texture});
}

Texture RecordingDevice::LoadTexture(i32 width, i32 height, std::span<const u8> rgba) {
  Texture t{static_cast<TextureId>(loaded.size() + 1), width, height};
  loaded.push_back({t, {rgba.begin(), rgba.end()}});
  return t;
}

void RecordingDevice::SetTextureFilter(TextureId texture, TextureFilter filter) {
  filters.emplace_back(texture, filter);
}

void RecordingDevice::UnloadTexture(TextureId texture) { unloaded.push_back(texture); }

}  // namespace canvas
