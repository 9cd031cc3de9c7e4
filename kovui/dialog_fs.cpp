/*
 * Lists folders and resolves paths through POSIX calls, turning failures into error results that
 * carry the host's text. ReadDirAll does the main work: it reads the raw names, sorts them, then
 * looks up each item's details; ReadDir filters that result. Container questions go to the
 * optional handler, and path rules to the shared path helpers. The only state is that handler, so
 * there is no required order of calls.
 */
#include "kovui/dialog_fs.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/path.hpp"

namespace kovui {

namespace {

// The host's error text in lower case, as the chooser prints it ("no such file
// or directory").
std::string errnoText(int e) {
  std::string t = std::strerror(e);
  // Only the first letter is lowered, and only if the second is not a capital: "No such file"
  // becomes "no such file", while a text opening with an acronym is kept.
  if (!t.empty() && t[0] >= 'A' && t[0] <= 'Z' && !(t.size() > 1 && t[1] >= 'A' && t[1] <= 'Z')) {
    t[0] = static_cast<char>(t[0] - 'A' + 'a');
  }
  return t;
}

Time fromTimespec(const struct timespec& ts) {
  using namespace std::chrono;
  // Both parts are added before the cast, so only what is finer than the system clock's tick is
  // cut off.
  return Time(duration_cast<system_clock::duration>(seconds(ts.tv_sec) + nanoseconds(ts.tv_nsec)));
}

// Closes a directory stream on every path out.
struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

// The home folder, or none when the host cannot tell.
std::optional<std::string> homeDir() {
  const char* h = std::getenv("HOME");
  // An empty HOME counts as not set; otherwise Places would offer a Home row with an empty path.
  if (h == nullptr || *h == '\0') return std::nullopt;
  return std::string(h);
}

bool isFolder(const std::string& path) {
  // stat follows links, so a link to a folder passes; a path that cannot be examined does not.
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

Result<std::vector<Entry>> OSFS::ReadDirAll(std::string_view path) const {
  const std::string dir(path);
  // An empty path lists the working folder. The copy in dir supplies the terminating zero that a
  // string_view need not have.
  std::unique_ptr<DIR, DirCloser> d(::opendir(dir.empty() ? "." : dir.c_str()));
  if (!d) return tarvo::Failf("open {}: {}", dir, errnoText(errno));

  struct Item {
    std::string name;
    unsigned char type;
  };
  std::vector<Item> items;
  for (;;) {
    // readdir returns null both at the end and on failure, and leaves errno alone at the end.
    // Clearing it before each call is what tells the two apart.
    errno = 0;
    const dirent* de = ::readdir(d.get());
    if (de == nullptr) {
      if (errno != 0) return tarvo::Failf("readdirent {}: {}", dir, errnoText(errno));
      break;
    }
    // Copied at once, because the next readdir may overwrite the record.
    std::string name = de->d_name;
    if (name == "." || name == "..") continue;
    items.push_back({std::move(name), de->d_type});
  }
  // readdir gives no useful order. Comparison is by byte, so capitals come before small letters
  // and folders are not grouped.
  std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.name < b.name; });

  std::vector<Entry> out;
  out.reserve(items.size());
  for (const Item& it : items) {
    Entry e;
    e.Name = it.name;
    e.Hidden = !it.name.empty() && it.name.front() == '.';
    const std::string full = Join({dir, it.name});

    unsigned char type = it.type;
    if (type == DT_UNKNOWN) {  // file systems that do not fill d_type
      struct stat lst {};
      // lstat keeps a link visible as a link, which the checks below rely on. If it fails, the
      // type stays unknown and the item is listed as a file.
      if (::lstat(full.c_str(), &lst) == 0) {
        type = S_ISLNK(lst.st_mode) ? DT_LNK : S_ISDIR(lst.st_mode) ? DT_DIR : DT_REG;
      }
    }
    e.IsDir = type == DT_DIR;

    // Item information follows links, so a link to a file shows the file's
    // size and time and a broken link has neither.
    struct stat st {};
    const bool haveInfo = ::stat(full.c_str(), &st) == 0;
    if (type == DT_LNK && haveInfo && S_ISDIR(st.st_mode)) e.IsDir = true;
    // Folders skip this and keep size 0 and no time, even though stat may have succeeded.
    if (!e.IsDir && haveInfo) {
      e.Size = static_cast<i64>(st.st_size);
      e.ModTime = fromTimespec(st.st_mtim);
    }
    // The handler is asked about non-folders only, so a folder whose name looks like a container
    // stays a plain folder.
    if (!e.IsDir && Containers) e.IsContainer = Containers->IsContainer(full);
    out.push_back(std::move(e));
  }
  return out;
}

Result<std::vector<Entry>> OSFS::ReadDir(std::string_view path) const {
  auto all = ReadDirAll(path);
  if (!all) return all;
  std::erase_if(*all, [](const Entry& e) { return e.Hidden; });
  return all;
}

bool OSFS::IsContainer(std::string_view path) const { return Containers && Containers->IsContainer(path); }

Result<std::vector<Entry>> OSFS::ReadContainer(std::string_view path) const {
  if (!Containers) return tarvo::Failf("kovui: no container handler configured");
  return Containers->ReadContainer(path);
}

Result<std::string> OSFS::Abs(std::string_view path) const {
  if (!path.empty() && path.front() == '/') return tarvo::CleanPath(path);
  std::string cwd(4096, '\0');
  // ERANGE means the buffer is too short, so it doubles, 4096 to 8192 and so on; any other error
  // ends the loop.
  while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
    if (errno != ERANGE) return tarvo::Failf("getwd: {}", errnoText(errno));
    cwd.resize(cwd.size() * 2);
  }
  // Cuts the buffer to the text; the zeros behind it would otherwise end up inside the joined
  // path.
  cwd.resize(std::strlen(cwd.c_str()));
  return tarvo::JoinPath({cwd, path});
}

std::string OSFS::Join(std::initializer_list<std::string_view> parts) const { return tarvo::JoinPath(parts); }

std::string OSFS::Dir(std::string_view path) const {
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return tarvo::CleanPath("");
  // With the slash kept, "/a" gives "/". A trailing slash counts as the end of the path, so
  // "/a/b/" gives "/a/b".
  return tarvo::CleanPath(path.substr(0, slash + 1));
}

std::string OSFS::UserHome() const { return homeDir().value_or("."); }

std::vector<Place> OSFS::Places() const {
  std::vector<Place> out;
  if (const auto home = homeDir()) {
    out.push_back({"Home", *home});
    for (const char* name : {"Desktop", "Documents", "Downloads"}) {
      std::string p = Join({*home, name});
      if (isFolder(p)) out.push_back({name, std::move(p)});
    }
  }
  // POSIX paths carry no volume name, so the root is always "/".
  out.push_back({"Root", "/"});
  return out;
}

}  // namespace kovui
