// canvas::SharedCache: one owner's cache of rasterised textures (soft shadows
// and lone bezier strokes) under text keys.
//
// At most kCacheEntries textures are live, first in first out by the time a
// key was first stored (lookups do not refresh it). A texture that leaves the
// cache, evicted or replaced under its key, is set aside in a retired list and
// released only by Unload, so a texture drawn earlier in the frame stays valid.
//
// Every map is guarded by one reader/writer lock: lookups read, stores and
// Unload write. Building a texture happens outside the lock, between lookup and
// store; two builders of one key both build, and the second store retires the
// first texture.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "canvas/device.hpp"
#include "canvas/geometry.hpp"

namespace canvas {

inline constexpr size_t kCacheEntries = 1024;

class SharedCache {
 public:
  SharedCache() { shadows.reserve(kCacheEntries); }

  // The texture stored under key, if any.
  std::optional<Texture> lookupShadow(std::string_view key) const;

  // Stores texture under key. A different texture already there is retired and
  // the key keeps its place in the queue; a new key beyond kCacheEntries
  // retires the texture of the oldest key and forgets that key.
  void storeShadow(const std::string& key, Texture texture);

  // Releases every texture held, retired ones included, through device (the one
  // that made them) and empties the cache, which stays usable.
  void Unload(Device& device);

 private:
  mutable std::shared_mutex mu;
  std::unordered_map<std::string, Texture> shadows;
  std::deque<std::string> shadowQueue;  // keys of shadows, oldest first
  std::vector<Texture> retired;
};

// An empty cache. Owners make one before their first context and keep it as
// long as any context that uses it.
std::unique_ptr<SharedCache> NewSharedCache();

// "rrggbbaa|first|WxH|tail": the colour as lower-case hex, the numbers
// rounded to whole numbers. A rounded-rectangle shadow nests the radius key
// as its tail: shadowCacheKey(c, blur, w, h, shadowCacheKey(c, r, 0, 0, "rrect")).
std::string shadowCacheKey(Color color, float first, float width, float height, std::string_view tail);

// "bezier|x,y|x,y|x,y|x,y|lw": the four screen points (start, control points,
// end) and the line width with two decimals. The position is part of the key.
std::string bezierCacheKey(Point p0, Point p1, Point p2, Point p3, float lineWidth);

}  // namespace canvas
