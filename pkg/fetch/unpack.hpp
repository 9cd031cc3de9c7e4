// Unpack: takes a downloaded zip or .tar.gz archive apart into a folder.
//
//   auto r = fetch::Unpack(ctx, "py.tar.gz", "out", {.Strip = 1});
//
// The format is told by the first bytes, not the name. Nothing lands outside
// the folder: absolute names, names that climb out, links that point out and
// writes through a link already on disk are refused. File contents are capped
// at 8 GiB per archive. Symbolic links become copies of their targets, made
// after all files. libarchive only reads; every write goes through writeFile.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

#include <sys/types.h>

#include "base/error.hpp"
#include "base/types.hpp"
#include "pkg/fetch/fetch.hpp"

namespace fetch {

struct UnpackOptions {
  int Strip = 0;          // leading folders dropped from every name
  ProgressFunc Progress;  // (done, total); may be empty
};

// The most bytes of file contents one archive may unpack to.
inline constexpr i64 kUnpackBudget = i64{8} << 30;

[[nodiscard]] tarvo::Result<void> Unpack(const CancelToken& ctx, const std::string& archive, const std::string& folder,
                                         const UnpackOptions& opts);

// The pieces of Unpack, open for tests.

struct EntryPlace {
  std::string full;  // on disk
  std::string rel;   // inside the folder, "/" separated
  bool skip = false;
};
[[nodiscard]] tarvo::Result<EntryPlace> entryPath(const std::string& folder, std::string_view name, int strip);
[[nodiscard]] tarvo::Result<void> noLinksAbove(const std::string& folder, const std::string& path);
[[nodiscard]] tarvo::Result<void> linkStaysInside(const std::string& rel, const std::string& target);

// Reads into the buffer; 0 at the end.
using ByteSource = std::function<tarvo::Result<size_t>(std::span<char>)>;
[[nodiscard]] tarvo::Result<i64> writeFile(const std::string& folder, const std::string& path, mode_t perm,
                                           const ByteSource& src, i64 size);
[[nodiscard]] tarvo::Result<void> copyInside(const std::string& folder, const std::string& source,
                                             const std::string& path);

struct pendingLink {
  std::string full, rel, target;
};

// The symbolic links of one unpacking, made as copies once all files are there.
class linker {
 public:
  explicit linker(std::string folder) : folder_(std::move(folder)) {}
  [[nodiscard]] tarvo::Result<void> make(const std::string& path, const std::string& rel, const std::string& target);
  [[nodiscard]] tarvo::Result<void> finish();

 private:
  std::string folder_;
  std::vector<pendingLink> pending_;
};

}  // namespace fetch
