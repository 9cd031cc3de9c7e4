/*
 * Turns a recipe name and a host into an Item with address, digest and check file, and installs
 * such an Item into a folder. Resolve looks the name up in the recipe table and runs its resolver,
 * which picks a row of the build table. Install downloads and unpacks beside the target folder and
 * swaps the new copy in by renaming, so a failure before the swap leaves the earlier copy in
 * place. It asks replaceable about the folder before it creates anything.
 */
#include "pkg/fetch/recipes.hpp"

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

#include "base/file.hpp"
#include "base/path.hpp"
#include "base/quote.hpp"
#include "base/text.hpp"
#include "pkg/fetch/unpack.hpp"

namespace fetch {
namespace {

namespace fs = std::filesystem;
using tarvo::Fail;
using tarvo::Failf;

// The ready-made Pythons: one row per host. The digests are pinned to exactly
// these archives; a row whose digest is not known yet cannot be installed
// from its own address (only with -fetch-url and -fetch-sha256).
struct PythonBuild {
  // Matched against Host::String(), except for the "/old" row, whose key resolvePython makes
  // itself.
  std::string_view host;
  std::string_view version;
  std::string_view target;  // the standalone build's triple, or the Windows architecture
  bool windows;
  std::string_view sha256;
};

// Goes into the address twice, as the release folder and as part of the file name.
constexpr std::string_view kStandaloneRelease = "20261124";
constexpr std::string_view kStandaloneDownloads =
    "https://github.com/astral-sh/python-build-standalone/releases/download/";
constexpr std::string_view kStandaloneSite = "the python-build-standalone project on GitHub";
constexpr std::string_view kPythonSite = "https://www.python.org";
constexpr std::string_view kPythonSiteName = "python.org";

// The first row with a matching host wins, so each host may appear once. Version and target go
// into the address unchanged; a row that gets another version needs the digest of that archive.
constexpr PythonBuild kPythonBuilds[] = {
    {"linux/amd64", "3.12.16", "x86_64-unknown-linux-gnu", false, ""},
    {"linux/arm64", "3.12.16", "aarch64-unknown-linux-gnu", false, ""},
    {"darwin/amd64", "3.12.16", "x86_64-apple-darwin", false, ""},
    {"darwin/arm64", "3.12.16", "aarch64-apple-darwin", false, ""},
    {"windows/amd64", "3.12.10", "amd64", true, ""},
    {"windows/amd64/old", "3.8.10", "amd64", true, ""},
    {"windows/arm64", "3.12.10", "arm64", true, ""},
};

tarvo::Result<Item> resolvePython(const Host& h) {
  std::string key = h.String();
  if (key == "windows/amd64") {
    // Versions 1 to 6.2 take the older build: 6.1 does, 6.3 and 10.0 do not. A major version of 0
    // means it is not known and takes the newer one.
    const bool older = (h.WinMajor >= 1 && h.WinMajor <= 5) || (h.WinMajor == 6 && h.WinMinor <= 2);
    if (older) key = "windows/amd64/old";
  }
  const auto* b = std::find_if(std::begin(kPythonBuilds), std::end(kPythonBuilds),
                               [&](const PythonBuild& p) { return p.host == key; });
  if (b == std::end(kPythonBuilds))
    return Failf("there is no ready-made Python for this kind of computer ({})", h.String());
  Item it;
  it.Title = fmt::format("Python {}", b->version);
  it.SHA256 = std::string(b->sha256);
  if (b->windows) {
    it.Size = "about 10 MB";
    it.From = std::string(kPythonSiteName);
    it.URLs = {fmt::format("{}/ftp/python/{}/python-{}-embed-{}.zip", kPythonSite, b->version, b->version, b->target)};
    // The zip is expected to hold python.exe at its top, so no leading folder is dropped.
    it.Strip = 0;
    it.Check = "python.exe";
  } else {
    it.Size = "about 35 MB";
    it.From = std::string(kStandaloneSite);
    // %2B is the escaped plus sign in the file name:
    // cpython-3.12.16+20261124-x86_64-unknown-linux-gnu and so on.
    it.URLs = {fmt::format("{}{}/cpython-{}%2B{}-{}-install_only_stripped.tar.gz", kStandaloneDownloads,
                           kStandaloneRelease, b->version, kStandaloneRelease, b->target)};
    // Drops the archive's top folder, so python/bin/python3 ends up as bin/python3, where Check
    // looks for it.
    it.Strip = 1;
    it.Check = "bin/python3";
  }
  return it;
}

// For scratch that may not exist: a missing path is no error, and a failed removal must not hide
// the result of the real work.
void removeQuietly(const std::string& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

}  // namespace

// Decided when the program is compiled, not by asking the running system. The Windows version
// stays 0, so a caller that wants the older Python chosen has to fill it in.
Host ThisHost() {
  Host h;
#if defined(_WIN32)
  h.OS = "windows";
#elif defined(__APPLE__)
  h.OS = "darwin";
#else
  h.OS = "linux";
#endif
#if defined(__aarch64__)
  h.Arch = "arm64";
#elif defined(__x86_64__)
  h.Arch = "amd64";
#elif defined(__i386__)
  h.Arch = "386";
#else
  h.Arch = "other";
#endif
  return h;
}

// The null test comes first because fileno needs a real stream.
bool IsTerminal(std::FILE* f) { return f != nullptr && ::isatty(::fileno(f)) == 1; }

// Looks only for the one file, not at its content or version. Links are followed, so a dangling
// one does not count, and a path that cannot be examined counts as not installed.
bool Item::Installed(const std::string& folder) const {
  std::error_code ec;
  const fs::path p = fs::path(folder) / Check;
  return fs::exists(p, ec) && !fs::is_directory(p, ec);
}

// Built on the first call and shared afterwards. Names must be in lower case, since Resolve lowers
// what it is given before comparing.
const std::vector<Recipe>& Recipes() {
  static const std::vector<Recipe> table = {
      {"python", "a private copy of Python, which the examples' helper programs need (installs nothing)",
       resolvePython},
  };
  return table;
}

std::string RecipeNames() {
  std::vector<std::string> names;
  for (const Recipe& r : Recipes()) names.push_back(r.name);
  std::sort(names.begin(), names.end());
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

tarvo::Result<Item> Resolve(const std::string& name, const Host& host) {
  const std::string low = tarvo::ToLower(name);
  const auto& table = Recipes();
  const auto r = std::find_if(table.begin(), table.end(), [&](const Recipe& x) { return x.name == low; });
  if (r == table.end())
    return Failf("there is nothing called {} to fetch (there is: {})", tarvo::Quote(name), RecipeNames());
  auto item = r->resolve(host);
  if (!item) return item;
  // Set here for each recipe, so resolvers need not fill it in.
  item->Name = low;
  return item;
}

tarvo::Error foreignFolder(const std::string& folder) {
  return tarvo::Errorf("{} holds other files: -fetch-to must name an empty or new folder, or an earlier copy", folder);
}

bool replaceable(const std::string& folder, const std::vector<std::string>& marks) {
  std::error_code ec;
  // Does not follow links, so a link to a folder is refused below like a plain file.
  const fs::file_status st = fs::symlink_status(folder, ec);
  if (ec || st.type() == fs::file_type::not_found) return true;
  if (st.type() != fs::file_type::directory) return false;
  // An empty folder needs no mark, as nothing in it can be lost.
  if (fs::is_empty(folder, ec) && !ec) return true;
  for (const auto& m : marks)
    if (fs::exists(fs::path(folder) / m, ec)) return true;
  return false;
}

tarvo::Result<bool> Install(const CancelToken& ctx, const std::string& folderIn, const Item& item,
                            const InstallOptions& opts) {
  // Without Force an installed copy ends the call here, before any check of addresses or digests.
  if (!opts.Force && item.Installed(folderIn)) return false;
  std::vector<std::string> urls = item.URLs;
  std::string sha = item.SHA256;
  if (!opts.URL.empty()) {
    urls = {opts.URL};
    // Address and digest are replaced together, because the pinned digest belongs to another
    // archive. An empty one here switches the check off.
    sha = opts.SHA256;
  } else if (sha.empty()) {
    return Failf("the SHA-256 of {} is not pinned in this build: give -fetch-url with -fetch-sha256", item.Title);
  }
  // Must be absolute: for a plain "python" the parent would be empty and the scratch paths below
  // would land in the root folder.
  const std::string folder = tarvo::AbsPath(folderIn);
  if (folder.empty()) return Fail(tarvo::Error("the working folder cannot be read"));
  // Only an earlier copy or an empty folder is ever replaced.
  if (!replaceable(folder, {item.Check})) return Fail(foreignFolder(folder));
  const std::string parent = fs::path(folder).parent_path().string();
  const std::string base = fs::path(folder).filename().string();
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) return Failf("mkdir {}: {}", parent, ec.message());
  // For /a/py the scratch paths are /a/.py-download, /a/.py-new and /a/.py-old. Sharing the parent
  // keeps the renames within one folder, since rename cannot move between file systems.
  const std::string download = parent + "/." + base + "-download";
  const std::string fresh = parent + "/." + base + "-new";
  const std::string old = parent + "/." + base + "-old";
  // Files left by an interrupted run would otherwise mix with the newly unpacked ones.
  removeQuietly(fresh);
  // Runs on each return from here on. After a successful swap fresh no longer exists under that
  // name. The download is deleted only once File has succeeded; after a failure whatever File left
  // there is not touched.
  struct Cleanup {
    std::string fresh, download;
    bool downloaded = false;
    ~Cleanup() {
      removeQuietly(fresh);
      if (downloaded) removeQuietly(download);
    }
  } cleanup{fresh, download};

  auto label = [&](std::string text) -> ProgressFunc {
    // An empty function tells the callee that nobody listens, instead of wrapping an empty one
    // that would throw when called.
    if (!opts.Progress) return {};
    return [p = opts.Progress, text = std::move(text)](i64 d, i64 t) { p(text, d, t); };
  };
  Request req{.URLs = urls,
              .Dest = download,
              .SHA256 = sha,
              .Progress = label("Downloading " + item.Title),
              .Client = opts.Client};
  auto got = File(ctx, req);
  if (!got) return Fail(got.error().AsError());
  cleanup.downloaded = true;
  if (auto r = Unpack(ctx, download, fresh, {.Strip = item.Strip, .Progress = label("Unpacking " + item.Title)}); !r)
    return Fail(tarvo::Wrap(fmt::format("{} could not be unpacked", item.Title), r.error()));
  if (!item.Installed(fresh))
    return Failf("what was downloaded does not hold {} where it should (no {})", item.Title, item.Check);
  // The old copy goes aside, the new one in, and only then is the old one deleted.
  removeQuietly(old);
  // Also true for an empty folder, which goes aside in the same way.
  const bool hadOld = fs::exists(fs::symlink_status(folder, ec));
  if (hadOld && std::rename(folder.c_str(), old.c_str()) != 0)
    return Fail(
        tarvo::Wrap(fmt::format("the old {} could not be removed", base), tarvo::Error(tarvo::ErrnoText(errno))));
  if (std::rename(fresh.c_str(), folder.c_str()) != 0) {
    // Saved first, because putting the old copy back may overwrite errno.
    const int err = errno;
    if (hadOld) (void)std::rename(old.c_str(), folder.c_str());
    return Failf("rename {} {}: {}", fresh, folder, tarvo::ErrnoText(err));
  }
  if (hadOld) removeQuietly(old);
  return true;
}

}  // namespace fetch
