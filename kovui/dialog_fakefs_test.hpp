// An in-memory FS for the chooser's tests: folders are keys holding their
// entries; paths follow POSIX rules; the working folder is "/work". FakeFS
// cannot list hidden entries; FakeHiddenFS can.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/path.hpp"
#include "kovui/dialog_fs.hpp"

namespace kovui::testing {

// A leading dot alone decides Hidden, so ".hid" needs no flag from the caller. ModTime stays
// unset.
inline Entry fileE(std::string name, i64 size = 1) {
  Entry e;
  e.Name = std::move(name);
  e.Size = size;
  e.Hidden = e.Name.starts_with('.');
  return e;
}

inline Entry dirE(std::string name) {
  // Goes through fileE so that a folder such as ".git" is marked hidden too; size 0 matches a host
  // listing, where folders carry none.
  Entry e = fileE(std::move(name), 0);
  e.IsDir = true;
  return e;
}

inline Entry bundleE(std::string name) {
  // The entry stays a file with IsDir false. The flag does not make the bundle readable: its full
  // path must also be a key of containers.
  Entry e = fileE(std::move(name));
  e.IsContainer = true;
  return e;
}

class FakeFS : public FS {
 public:
  // Looked up by exact string, so keys must be absolute and clean, without a trailing slash.
  // Entries come back in the order stored, not sorted.
  std::map<std::string, std::vector<Entry>> folders;     // folder path -> entries
  std::map<std::string, std::vector<Entry>> containers;  // container path -> members
  std::vector<Place> places = {{"Home", "/home/me"}, {"Root", "/"}};
  std::string home = "/home/me";

  Result<std::string> Abs(std::string_view path) const override {
    if (path.starts_with('/')) return tarvo::CleanPath(path);
    return tarvo::JoinPath({"/work", path});
  }
  std::string Dir(std::string_view path) const override {
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return ".";
    // Keeping the slash in the cut makes "/a" give "/" instead of an empty path.
    return tarvo::CleanPath(path.substr(0, slash + 1));
  }
  bool IsContainer(std::string_view path) const override { return containers.contains(std::string(path)); }
  std::string Join(std::initializer_list<std::string_view> parts) const override { return tarvo::JoinPath(parts); }
  std::vector<Place> Places() const override { return places; }
  Result<std::vector<Entry>> ReadContainer(std::string_view path) const override {
    auto it = containers.find(std::string(path));
    if (it == containers.end()) return tarvo::Failf("open {}: not a bundle", path);
    return it->second;
  }
  Result<std::vector<Entry>> ReadDir(std::string_view path) const override {
    auto all = listAll(path);
    // Erases from the copy that listAll returned; the stored folder keeps its hidden entries.
    if (all) std::erase_if(*all, [](const Entry& e) { return e.Hidden; });
    return all;
  }
  std::string UserHome() const override { return home; }

 protected:
  Result<std::vector<Entry>> listAll(std::string_view path) const {
    auto it = folders.find(std::string(path));
    if (it == folders.end()) return tarvo::Failf("open {}: no such file or directory", path);
    return it->second;
  }
};

class FakeHiddenFS final : public FakeFS, public HiddenAware {
 public:
  Result<std::vector<Entry>> ReadDirAll(std::string_view path) const override { return listAll(path); }
};

}  // namespace kovui::testing
