// The program's manuals: PDF files named after the version, found beside the
// program or in the manuals folder, else downloaded on request.
//
//   manualFetcher mf(opener, notice);        // one, owned by the run
//   mf.Request("Scripts", "scripts");        // a Help menu entry
//   mf.Update(answer);                       // the ask window's answer, each frame
//   mf.Poll();                               // each frame: notices and opening
//
// One download runs at a time, on a task the fetcher owns; the destructor
// cancels a running download and joins its task.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/error.hpp"
#include "pkg/fetch/fetch.hpp"

namespace tarvo {

struct manualEntry {
  std::string_view title, slug;
};
inline constexpr manualEntry kManuals[] = {{"Tarvo Manual", "manual"},
                                           {"The Window", "window"},
                                           {"Debugging with Tarvo", "debugging"},
                                           {"Scripts", "scripts"},
                                           {"The Link and the Headless Program", "link"}};

// Where the project publishes its manuals.
struct manualSites {
  std::string releases = "https://github.com/tarvo-project/tarvo/releases/download/";  // + "v" + version + "/"
  std::string latest = "https://github.com/tarvo-project/tarvo/releases/latest";
  std::string index = "https://tarvo-project.github.io/tarvo/manuals.json";
};

using fileFetcher =
    std::function<std::expected<fetch::Result, fetch::Error>(const fetch::CancelToken&, const fetch::Request&)>;
using opener = std::function<Result<void>(const std::string& pathOrURL)>;

[[nodiscard]] bool releaseVersion(std::string_view v);
[[nodiscard]] std::string manualFile(std::string_view version, std::string_view slug);
[[nodiscard]] std::vector<std::string> manualDirs();
[[nodiscard]] Result<std::string> manualsDir();
[[nodiscard]] std::string findManual(std::string_view version, std::string_view slug,
                                     const std::vector<std::string>& folders);
[[nodiscard]] std::string manualOnline(std::string_view version, std::string_view slug, const manualSites& sites = {});
void openManual(std::string_view version, std::string_view slug, const std::vector<std::string>& folders,
                const opener& open, const manualSites& sites = {});

struct manualGot {
  std::string path, version;
};
[[nodiscard]] Result<manualGot> fetchManual(const fetch::CancelToken& ctx, std::string_view version,
                                            std::string_view slug, const std::string& folder,
                                            const fileFetcher& download, const manualSites& sites = {});
[[nodiscard]] Result<std::string> fetchReleaseManual(const fetch::CancelToken& ctx, std::string_view version,
                                                     std::string_view slug, const std::string& folder,
                                                     const fileFetcher& download, const manualSites& sites);
[[nodiscard]] Result<manualGot> fetchIndexedManual(const fetch::CancelToken& ctx, std::string_view slug,
                                                   const std::string& folder, const fileFetcher& download,
                                                   const manualSites& sites);
struct manualIndexEntry {
  std::string version, url, sha256;
};
// The slug's entry of a manuals index (manuals.json's text).
[[nodiscard]] Result<manualIndexEntry> readManualsIndex(std::string_view text, std::string_view slug);
[[nodiscard]] std::string checksumFor(std::string_view list, std::string_view name);
[[nodiscard]] Result<void> checkPDF(const std::string& path);
[[nodiscard]] std::string newestLocalManual(std::string_view slug, const std::string& folder);
[[nodiscard]] bool versionLess(std::string_view a, std::string_view b);

struct manualFetched {
  std::string title, path, got;
  std::optional<Error> err;
};

// The Help menu's manuals: opens, asks, downloads and tells.
class manualFetcher {
 public:
  using noticeFunc = std::function<void(const std::string&)>;
  manualFetcher(opener open, noticeFunc notice, std::string version, fileFetcher fetchFile = fetch::File,
                manualSites sites = {});
  ~manualFetcher();
  manualFetcher(const manualFetcher&) = delete;
  manualFetcher& operator=(const manualFetcher&) = delete;

  // A Help menu entry; true when the ask window is to be shown.
  bool Request(const std::string& title, const std::string& slug);
  // The ask window's answer: 0 open, 1 accepted, 2 cancelled.
  void Update(int answer);
  void Poll();
  [[nodiscard]] bool Asking() const { return asking_; }
  [[nodiscard]] bool Running() const { return running_; }
  // Folders searched; the manuals folder last (tests replace them).
  std::vector<std::string> dirs = manualDirs();

 private:
  opener open_;
  noticeFunc notice_;
  std::string version_;
  fileFetcher fetchFile_;
  manualSites sites_;
  bool asking_ = false, running_ = false;
  std::string title_, slug_;
  std::mutex mu_;
  std::optional<manualFetched> done_;  // room for one
  fetch::CancelSource stop_;
  std::thread task_;
};

}  // namespace tarvo
