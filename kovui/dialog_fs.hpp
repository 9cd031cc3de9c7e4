// File-system layer of the file chooser.
//
// The chooser never touches the disk itself: it lists folders, resolves and
// joins paths and finds its sidebar places through an FS. OSFS is the host
// implementation (POSIX rules: '/' separates, "/" is the only root). Two
// optional interfaces extend an FS: HiddenAware (lists hidden entries too; the
// chooser then shows its Hidden switch) and ContainerHandler (through which
// OSFS opens container files whose members are browsed like a folder).
//
//   kovui::OSFS fs;
//   auto list = fs.ReadDirAll("/home/me");       // sorted by name bytes
//   if (!list) show(list.error().Message());     // e.g. "open /x: permission denied"
//
// All types are plain values; OSFS holds no state but its optional handler and
// may be used from any thread.
#pragma once

#include <chrono>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/types.hpp"

namespace kovui {

using tarvo::Result;

// A point in time on the host's clock.
using Time = std::chrono::system_clock::time_point;

// One key and value line of a container member's preview.
struct MetaLine {
  std::string Key;
  std::string Value;
};

// One listed item.
struct Entry {
  std::string Name;             // name shown and matched
  bool IsDir = false;           // a folder
  bool IsContainer = false;     // a file whose members can be browsed like a folder
  std::vector<MetaLine> Meta;   // preview lines (container members)
  i64 Size = 0;                 // size in bytes (files)
  std::optional<Time> ModTime;  // last modification (files)
  bool Hidden = false;          // listed only while hidden entries are shown
  std::string Detail;           // text of the Info column (Folder column in the Recent view)
  std::string Path;             // full path when the entry lives outside the folder shown
};

// One sidebar row of the chooser.
struct Place {
  std::string Label;
  std::string Path;
};

// The chooser's view of a file system.
class FS {
 public:
  virtual ~FS() = default;
  // The absolute, cleaned form of path; fails when the working folder is unknown.
  [[nodiscard]] virtual Result<std::string> Abs(std::string_view path) const = 0;
  // The folder holding path: without its last element, cleaned; "." for a bare
  // name; a root gives itself.
  [[nodiscard]] virtual std::string Dir(std::string_view path) const = 0;
  // Whether the file at path is a container.
  [[nodiscard]] virtual bool IsContainer(std::string_view path) const = 0;
  // The non-empty parts joined with the separator and cleaned.
  [[nodiscard]] virtual std::string Join(std::initializer_list<std::string_view> parts) const = 0;
  // The default sidebar places.
  [[nodiscard]] virtual std::vector<Place> Places() const = 0;
  // The members of a container; fails when it cannot be read.
  [[nodiscard]] virtual Result<std::vector<Entry>> ReadContainer(std::string_view path) const = 0;
  // The folder's entries without hidden ones; fails with the host's error text.
  [[nodiscard]] virtual Result<std::vector<Entry>> ReadDir(std::string_view path) const = 0;
  // The user's home folder.
  [[nodiscard]] virtual std::string UserHome() const = 0;
};

// An FS that can list hidden entries too.
class HiddenAware {
 public:
  virtual ~HiddenAware() = default;
  // The whole listing, hidden entries marked Hidden; fails as ReadDir.
  [[nodiscard]] virtual Result<std::vector<Entry>> ReadDirAll(std::string_view path) const = 0;
};

// Opens container files for OSFS.
class ContainerHandler {
 public:
  virtual ~ContainerHandler() = default;
  [[nodiscard]] virtual bool IsContainer(std::string_view path) const = 0;
  [[nodiscard]] virtual Result<std::vector<Entry>> ReadContainer(std::string_view path) const = 0;
};

// The host file system.
class OSFS final : public FS, public HiddenAware {
 public:
  // Optional; without it no entry is a container.
  std::shared_ptr<const ContainerHandler> Containers;

  // The listing in byte order of the names. A name beginning with '.' is
  // hidden. Symbolic links are followed: a link to a folder is a folder; a link
  // to a file, or a broken link, is a file (a broken one of size 0, no time).
  // Folders carry no size or time. Fails with "open <path>: <host text>" when
  // the folder cannot be listed; a failing item never fails the listing.
  [[nodiscard]] Result<std::vector<Entry>> ReadDirAll(std::string_view path) const override;
  // ReadDirAll without the hidden entries.
  [[nodiscard]] Result<std::vector<Entry>> ReadDir(std::string_view path) const override;
  // The handler's answer; false without one.
  [[nodiscard]] bool IsContainer(std::string_view path) const override;
  // The handler's answer; without one fails with "kovui: no container handler configured".
  [[nodiscard]] Result<std::vector<Entry>> ReadContainer(std::string_view path) const override;
  // Relative paths are taken against the working folder; the result is cleaned.
  [[nodiscard]] Result<std::string> Abs(std::string_view path) const override;
  [[nodiscard]] std::string Join(std::initializer_list<std::string_view> parts) const override;
  [[nodiscard]] std::string Dir(std::string_view path) const override;
  // $HOME; "." when it is not set.
  [[nodiscard]] std::string UserHome() const override;
  // {"Home", home}; "Desktop", "Documents", "Downloads" in the home folder when
  // each exists as a folder; always {"Root", "/"} last. Without a home only Root.
  [[nodiscard]] std::vector<Place> Places() const override;
};

}  // namespace kovui
