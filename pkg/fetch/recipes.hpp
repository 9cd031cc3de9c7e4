// Download recipes: a short name ("python") turned into a download for this
// computer, and Install, which puts it into a folder only once it is whole.
//
//   auto item = fetch::Resolve("python", fetch::ThisHost());
//   auto changed = fetch::Install(ctx, "python", *item, {.Progress = show});
//
// Install downloads beside the folder (".B-download"), unpacks into ".B-new",
// checks that the item's Check file is there and only then swaps the new
// copy in. The old copy stays whole until then.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/types.hpp"
#include "pkg/fetch/fetch.hpp"

namespace fetch {

// The computer a download is for.
struct Host {
  std::string OS;    // "windows", "linux" or "darwin"
  std::string Arch;  // "amd64" or "arm64"
  int WinMajor = 0, WinMinor = 0;
  [[nodiscard]] std::string String() const { return OS + "/" + Arch; }
};

[[nodiscard]] Host ThisHost();
// Whether the open file is an interactive terminal.
[[nodiscard]] bool IsTerminal(std::FILE* f);

// A recipe resolved for one host.
struct Item {
  std::string Name, Title, Size, From;
  std::vector<std::string> URLs;
  std::string SHA256;
  int Strip = 0;
  std::string Check;  // relative to the install folder, "/" separated
  // Whether the folder holds Check as something other than a folder.
  [[nodiscard]] bool Installed(const std::string& folder) const;
};

struct Recipe {
  std::string name, about;
  std::function<tarvo::Result<Item>(const Host&)> resolve;
};
// The recipes, sorted by name.
[[nodiscard]] const std::vector<Recipe>& Recipes();
// The recipe names sorted and joined with ", ".
[[nodiscard]] std::string RecipeNames();

[[nodiscard]] tarvo::Result<Item> Resolve(const std::string& name, const Host& host);

using LabelProgress = std::function<void(const std::string& label, i64 done, i64 total)>;

struct InstallOptions {
  bool Force = false;
  std::string URL;     // instead of the item's addresses
  std::string SHA256;  // the digest of URL; empty: no check
  ClientPtr Client;
  LabelProgress Progress;
};

// Puts item into folder: true when a new copy went in.
[[nodiscard]] tarvo::Result<bool> Install(const CancelToken& ctx, const std::string& folder, const Item& item,
                                          const InstallOptions& opts);

// The refusal of a folder that holds files of someone else's.
[[nodiscard]] tarvo::Error foreignFolder(const std::string& folder);
// Whether folder is missing, empty, or holds one of the given marks.
[[nodiscard]] bool replaceable(const std::string& folder, const std::vector<std::string>& marks);

}  // namespace fetch
