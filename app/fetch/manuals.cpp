/*
 * Finds a manual on disk or downloads it, and hands its path to the opener. Request looks for the
 * program's own version, then for the newest manual in the manuals folder, and asks for a download
 * when neither is there. Update starts that download on a task, which tries the release's files
 * first and the published index second. The task leaves its result in done_ under mu_, and Poll
 * takes it on the caller's thread, tells the user and opens the file or the releases page. Poll
 * has to be called regularly, since it alone ends the running state.
 */
#include "app/fetch/manuals.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include "base/file.hpp"
#include "base/path.hpp"
#include "base/text.hpp"

namespace tarvo {
namespace {

namespace fs = std::filesystem;

constexpr size_t kListLimit = 1 << 20;   // a digest list
constexpr size_t kIndexLimit = 1 << 20;  // manuals.json

// A path that cannot be examined counts as not a file, as the error is dropped.
bool isFile(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec) && !fs::is_directory(p, ec);
}

// A failed read gives an empty string, the same as an empty file.
std::string readSmall(const std::string& path, size_t limit) {
  auto bytes = ReadFile(path, limit);
  if (!bytes) return {};
  return {bytes->begin(), bytes->end()};
}

// The three numbers of a version; what cannot be read counts as 0.
std::array<long, 3> versionParts(std::string_view v) {
  // Missing parts stay 0, so "1.2" gives 1, 2, 0.
  std::array<long, 3> out{};
  for (size_t i = 0; i < 3; i++) {
    const size_t dot = v.find('.');
    const std::string part(v.substr(0, dot));
    char* end = nullptr;
    const long n = std::strtol(part.c_str(), &end, 10);
    // The whole part must be a number: "1-dev" stops strtol at the hyphen and counts as 0, not 1.
    out[i] = (!part.empty() && end != nullptr && *end == '\0') ? n : 0;
    if (dot == std::string_view::npos) break;
    v.remove_prefix(dot + 1);
  }
  return out;
}

}  // namespace

// Accepts exactly three runs of digits with single dots between them: "0.51.1" passes,
// "0.51.1-dev" and "1..2" do not.
bool releaseVersion(std::string_view v) {
  int parts = 0;
  size_t digits = 0;
  for (char c : v) {
    if (c >= '0' && c <= '9') {
      digits++;
    } else if (c == '.' && digits > 0 && parts < 2) {
      parts++;
      digits = 0;
    } else {
      return false;
    }
  }
  // The digits test turns down a trailing dot, as in "1.2.", where the count was reset and nothing
  // followed.
  return parts == 2 && digits > 0;
}

std::string manualFile(std::string_view version, std::string_view slug) {
  return fmt::format("tarvo-{}-{}.pdf", version, slug);
}

std::vector<std::string> manualDirs() {
  std::vector<std::string> out;
  std::error_code ec;
  // On Linux this link names the running program. Where it cannot be read, the folders around the
  // program are left out and the search goes on with the rest.
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec && !exe.empty()) {
    fs::path real = fs::canonical(exe, ec);
    if (ec) real = exe;
    const fs::path d = real.parent_path(), p = d.parent_path();
    // For a program at /opt/t/bin/tarvo, d is /opt/t/bin and p is /opt/t, so
    // /opt/t/share/doc/tarvo is among the folders.
    for (const fs::path& f : {d, d / "docs", p, p / "docs", p / "share" / "doc" / "tarvo", p / "Resources"})
      out.push_back(f.string());
  }
  if (const fs::path wd = fs::current_path(ec); !ec) out.push_back(wd.string());
  if (auto m = manualsDir()) out.push_back(*m);
  return out;
}

// An empty TARVO_MANUALS_DIR counts as unset. The folder is not created here; fetchManual does
// that.
Result<std::string> manualsDir() {
  if (const char* d = std::getenv("TARVO_MANUALS_DIR"); d && *d) return std::string(d);
  auto dir = ConfigHome();
  if (!dir) return Fail(dir.error());
  return (fs::path(*dir) / "tarvo" / "manuals").string();
}

// Matches the exact version, and the first folder in the list that has the file wins. An empty
// result means not found.
std::string findManual(std::string_view version, std::string_view slug, const std::vector<std::string>& folders) {
  const std::string name = manualFile(version, slug);
  for (const auto& f : folders)
    if (isFile(fs::path(f) / name)) return (fs::path(f) / name).string();
  return {};
}

std::string manualOnline(std::string_view version, std::string_view slug, const manualSites& sites) {
  if (releaseVersion(version)) return fmt::format("{}v{}/{}", sites.releases, version, manualFile(version, slug));
  return sites.latest;
}

void openManual(std::string_view version, std::string_view slug, const std::vector<std::string>& folders,
                const opener& open, const manualSites& sites) {
  const std::string path = findManual(version, slug, folders);
  // A found path with a single or double quote in it is not handed to the opener; the online
  // address is opened in its place.
  if (!path.empty() && path.find_first_of("'\"") == std::string::npos) {
    (void)open(path);
    return;
  }
  (void)open(manualOnline(version, slug, sites));
}

// Reads lines of a digest and a file name, the form sha256sum writes, and returns the first digest
// of 64 characters for the name, in lower case. An empty result means the list has none.
std::string checksumFor(std::string_view list, std::string_view name) {
  std::istringstream in{std::string(list)};
  std::string line;
  while (std::getline(in, line)) {
    // Lines over 65536 characters are skipped before they are split into words.
    if (line.size() > (64 << 10)) continue;
    std::istringstream words(line);
    std::string sum, file, extra;
    // Needs exactly two words, so a line with a third one is passed over even when its name
    // matches.
    if (!(words >> sum >> file) || (words >> extra)) continue;
    // The star is sha256sum's mark for binary mode, not part of the name.
    if (!file.empty() && file[0] == '*') file.erase(0, 1);
    if (file == name && sum.size() == 64) return ToLower(sum);
  }
  return {};
}

// Looks at the first five bytes only. A file that fails is deleted, since findManual and
// newestLocalManual go by the name and would offer it as a manual next time.
Result<void> checkPDF(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Failf("open {}: {}", path, ErrnoText(errno));
  char head[5] = {};
  const ssize_t n = ::read(fd, head, sizeof head);
  ::close(fd);
  if (n == 5 && std::string_view(head, 5) == "%PDF-") return {};
  (void)::unlink(path.c_str());
  return Failf("what came for {} is not a PDF", fs::path(path).filename().string());
}

// Arrays compare part by part as numbers, so 0.9.0 comes before 0.10.0, which a text comparison
// would reverse.
bool versionLess(std::string_view a, std::string_view b) { return versionParts(a) < versionParts(b); }

std::string newestLocalManual(std::string_view slug, const std::string& folder) {
  std::error_code ec;
  std::vector<fs::path> names;
  // A folder that cannot be opened yields no entries, and so an empty result.
  for (const auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path());
  // Directory order is unspecified. Sorting settles ties such as 0.51.1 and 0.51.01, where the
  // first name is kept because only a greater version replaces it.
  std::sort(names.begin(), names.end());
  const std::string tail = fmt::format("-{}.pdf", slug);
  std::string best, bestVersion;
  for (const auto& p : names) {
    const std::string n = p.filename().string();
    // The length test catches a prefix and tail that share a hyphen: "tarvo-window.pdf" has 16
    // characters but needs at least 17. Without it the length computed below would wrap around.
    if (!n.starts_with("tarvo-") || !n.ends_with(tail) || n.size() < 6 + tail.size() || !isFile(p)) continue;
    const std::string v = n.substr(6, n.size() - 6 - tail.size());
    if (!releaseVersion(v)) continue;
    if (best.empty() || versionLess(bestVersion, v)) {
      best = p.string();
      bestVersion = v;
    }
  }
  return best;
}

// The digest list is optional: when it cannot be fetched, or has no line for this manual, the
// digest stays empty and the manual is requested all the same. A failed download of the manual
// itself is an error.
Result<std::string> fetchReleaseManual(const fetch::CancelToken& ctx, std::string_view version, std::string_view slug,
                                       const std::string& folder, const fileFetcher& download,
                                       const manualSites& sites) {
  const std::string base = fmt::format("{}v{}/", sites.releases, version);
  const std::string listName = fmt::format("tarvo-{}-documents.sha256", version);
  std::string list;
  const std::string listPath = (fs::path(folder) / listName).string();
  if (download(ctx, {.URLs = {base + listName}, .Dest = listPath, .Attempts = 1}))
    list = readSmall(listPath, kListLimit);
  const std::string name = manualFile(version, slug);
  const std::string path = (fs::path(folder) / name).string();
  auto got = download(ctx, {.URLs = {base + name}, .Dest = path, .SHA256 = checksumFor(list, name)});
  if (!got) return Fail(got.error().AsError());
  if (auto r = checkPDF(path); !r) return Fail(r.error());
  return path;
}

Result<manualIndexEntry> readManualsIndex(std::string_view text, std::string_view slug) {
  // The last argument turns exceptions off, so broken JSON comes back as a discarded value.
  const auto j = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (j.is_discarded() || !j.is_object()) return Failf("manuals.json: the file is not a JSON object");
  manualIndexEntry out;
  if (auto v = j.find("version"); v != j.end() && v->is_string()) out.version = v->get<std::string>();
  if (auto m = j.find("manuals"); m != j.end() && m->is_object()) {
    if (auto e = m->find(std::string(slug)); e != m->end() && e->is_object()) {
      if (auto u = e->find("url"); u != e->end() && u->is_string()) out.url = u->get<std::string>();
      if (auto h = e->find("sha256"); h != e->end() && h->is_string()) out.sha256 = ToLower(h->get<std::string>());
    }
  }
  // Fields that are missing or of the wrong type were left empty above and end here, except
  // sha256, which may be absent. The version must be three numbers because it becomes part of the
  // local file name.
  if (out.url.empty() || !releaseVersion(out.version))
    return Failf("no {} manual on the page (release {})", slug, out.version);
  return out;
}

Result<manualGot> fetchIndexedManual(const fetch::CancelToken& ctx, std::string_view slug, const std::string& folder,
                                     const fileFetcher& download, const manualSites& sites) {
  const std::string indexPath = (fs::path(folder) / "manuals.json").string();
  std::error_code ec;
  // Clears an index left by an earlier run, which might name an older release. It is no error when
  // there is none.
  fs::remove(indexPath, ec);
  if (auto got = download(ctx, {.URLs = {sites.index}, .Dest = indexPath, .Attempts = 2}); !got)
    return Fail(Wrap("manuals.json", got.error().AsError()));
  auto bytes = ReadFile(indexPath, kIndexLimit);
  if (!bytes) return Fail(bytes.error());
  auto entry = readManualsIndex(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), slug);
  if (!entry) return Fail(entry.error());
  const std::string &version = entry->version, &url = entry->url, &sha = entry->sha256;
  // Named after the index's version, not the program's, so newestLocalManual can find it on a
  // later request.
  const std::string path = (fs::path(folder) / manualFile(version, slug)).string();
  if (auto got = download(ctx, {.URLs = {url}, .Dest = path, .SHA256 = sha}); !got) return Fail(got.error().AsError());
  if (auto r = checkPDF(path); !r) return Fail(r.error());
  return manualGot{path, version};
}

Result<manualGot> fetchManual(const fetch::CancelToken& ctx, std::string_view version, std::string_view slug,
                              const std::string& folder, const fileFetcher& download, const manualSites& sites) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return Failf("mkdir {}: {}", folder, ec.message());
  // Keeps why the release's own manual failed, so that the final error can give both reasons.
  Error first("");
  if (releaseVersion(version)) {
    auto r = fetchReleaseManual(ctx, version, slug, folder, download, sites);
    if (r) return manualGot{*r, std::string(version)};
    first = r.error();
  } else {
    first = Errorf("this build is not a release ({}), so it has no manual of its own", version);
  }
  auto second = fetchIndexedManual(ctx, slug, folder, download, sites);
  if (second) return second;
  return Failf("{}; and the page's newest: {}", first, second.error());
}

manualFetcher::manualFetcher(opener open, noticeFunc notice, std::string version, fileFetcher fetchFile,
                             manualSites sites)
    : open_(std::move(open)),
      notice_(std::move(notice)),
      version_(std::move(version)),
      fetchFile_(std::move(fetchFile)),
      sites_(std::move(sites)) {}

// The task reads members through this, so it must end before they are destroyed. Cancelling first
// keeps the join from waiting for a whole download.
manualFetcher::~manualFetcher() {
  stop_.Cancel();
  if (task_.joinable()) task_.join();
}

bool manualFetcher::Request(const std::string& title, const std::string& slug) {
  if (!findManual(version_, slug, dirs).empty()) {
    openManual(version_, slug, dirs, open_, sites_);
    return false;
  }
  if (auto folder = manualsDir()) {
    if (const std::string old = newestLocalManual(slug, *folder); !old.empty()) {
      (void)open_(old);
      return false;
    }
  }
  // Checked after the local searches, so a manual already on disk opens even during a download.
  if (running_) {
    notice_("A manual is still downloading");
    return false;
  }
  asking_ = true;
  title_ = title;
  slug_ = slug;
  return true;
}

// May be called each frame: 0 leaves the question open, and asking_ is cleared before an answer is
// acted on, so one answer starts one download.
void manualFetcher::Update(int answer) {
  if (!asking_ || answer == 0) return;
  asking_ = false;
  if (answer != 1) return;
  auto folder = manualsDir();
  if (!folder) {
    notice_(fmt::format("No folder for the manuals: {}", folder.error()));
    return;
  }
  // Assigning to a std::thread that is still joinable would end the program.
  if (task_.joinable()) task_.join();  // the last one has ended: Poll took its result
  running_ = true;
  notice_(fmt::format("Downloading {}...", title_));
  // Title, slug and folder are copied, as a later Request may change title_ and slug_. The members
  // read through this are not changed after construction.
  task_ = std::thread([this, title = title_, slug = slug_, dir = *folder, ctx = stop_.Token()] {
    auto got = fetchManual(ctx, version_, slug, dir, fetchFile_, sites_);
    manualFetched f{.title = title, .path = {}, .got = {}, .err = std::nullopt};
    if (got) {
      f.path = got->path;
      f.got = got->version;
    } else {
      f.err = got.error();
    }
    // Held just for handing over the result; the download runs without the lock.
    std::lock_guard l(mu_);
    done_ = std::move(f);
  });
}

void manualFetcher::Poll() {
  // The swap empties done_, so a result is told once, and the callbacks below run with the lock
  // released.
  std::optional<manualFetched> f;
  {
    std::lock_guard l(mu_);
    f.swap(done_);
  }
  if (!f) return;
  // Cleared here and not by the task, so no new download can start and overwrite a result that has
  // not been taken.
  running_ = false;
  if (f->err) {
    notice_(fmt::format("{}: could not be downloaded ({}); opening the releases page", f->title, *f->err));
    (void)open_(sites_.latest);
    return;
  }
  // The versions differ when the manual came from the index for another release.
  if (f->got == version_)
    notice_(fmt::format("{} saved to {}", f->title, f->path));
  else
    notice_(
        fmt::format("{}: this build's release has none; opened the {} manual, saved to {}", f->title, f->got, f->path));
  (void)open_(f->path);
}

}  // namespace tarvo
