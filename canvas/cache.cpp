/*
 * Holds textures under text keys, which the two functions at the end build. The map answers
 * lookups while the queue remembers the order of first storing; both change together under the
 * exclusive lock, so they hold the same keys. Storing only sets old textures aside, and Unload
 * alone hands them to the device.
 */
#include "canvas/cache.hpp"

#include <mutex>

#include <fmt/format.h>

namespace canvas {

std::optional<Texture> SharedCache::lookupShadow(std::string_view key) const {
  std::shared_lock lock(mu);
  auto it = shadows.find(std::string(key));
  if (it == shadows.end()) return std::nullopt;
  return it->second;
}

void SharedCache::storeShadow(const std::string& key, Texture texture) {
  std::unique_lock lock(mu);
  if (auto it = shadows.find(key); it != shadows.end()) {
    // Retiring a texture that is still stored would make Unload release the same id twice.
    if (it->second != texture) {
      retired.push_back(it->second);
      it->second = texture;
    }
    return;
  }
  if (shadowQueue.size() >= kCacheEntries) {
    // The queue's front is a key of the map, so find succeeds here and its result needs no test.
    auto oldest = shadows.find(shadowQueue.front());
    retired.push_back(oldest->second);
    shadows.erase(oldest);
    shadowQueue.pop_front();
  }
  shadows.emplace(key, texture);
  shadowQueue.push_back(key);
}

void SharedCache::Unload(Device& device) {
  std::unique_lock lock(mu);
  for (const auto& [key, texture] : shadows) device.UnloadTexture(texture.id);
  for (const Texture& texture : retired) device.UnloadTexture(texture.id);
  shadows = {};
  shadows.reserve(kCacheEntries);
  shadowQueue.clear();
  retired.clear();
}

std::unique_ptr<SharedCache> NewSharedCache() { return std::make_unique<SharedCache>(); }

std::string shadowCacheKey(Color c, float first, float width, float height, std::string_view tail) {
  return fmt::format("{:02x}{:02x}{:02x}{:02x}|{:.0f}|{:.0f}x{:.0f}|{}", c.r, c.g, c.b, c.a, double(first),
                     double(width), double(height), tail);
}

std::string bezierCacheKey(Point p0, Point p1, Point p2, Point p3, float lw) {
  return fmt::format("bezier|{:.2f},{:.2f}|{:.2f},{:.2f}|{:.2f},{:.2f}|{:.2f},{:.2f}|{:.2f}", double(p0.x),
                     double(p0.y), double(p1.x), double(p1.y), double(p2.x), double(p2.y), double(p3.x), double(p3.y),
                     double(lw));
}

}  // namespace canvas
