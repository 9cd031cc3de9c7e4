// A small read-only file system for the pictures the program carries, and
// the PNG reader of sprites.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/machine/video.hpp"
#include "base/error.hpp"

namespace tarvo {

// One folder of files.
class SpriteFS {
 public:
  virtual ~SpriteFS() = default;
  // The names in the folder, in no set order; an error when it cannot be listed.
  [[nodiscard]] virtual Result<std::vector<std::string>> Names() const = 0;
  // The bytes of the named file; an error (kind ErrNotExist when absent) when it cannot be read.
  [[nodiscard]] virtual Result<std::vector<u8>> Open(std::string_view name) const = 0;
};

// A folder whose every open fails with "does not exist" and that lists nothing.
class emptyFS final : public SpriteFS {
 public:
  Result<std::vector<std::string>> Names() const override;
  Result<std::vector<u8>> Open(std::string_view name) const override;
};

// A folder of files held in memory (borrowed bytes that outlive it).
class MemFS final : public SpriteFS {
 public:
  explicit MemFS(std::map<std::string, std::span<const u8>, std::less<>> files) : files_(std::move(files)) {}
  Result<std::vector<std::string>> Names() const override;
  Result<std::vector<u8>> Open(std::string_view name) const override;

 private:
  std::map<std::string, std::span<const u8>, std::less<>> files_;
};

// The named PNG decoded into an RGBA picture; nothing when the file cannot be
// opened or decoded, or holds an empty picture.
[[nodiscard]] std::optional<RGBAImage> readSpritePNG(const SpriteFS& fs, std::string_view name);

}  // namespace tarvo
