// The question every file window asks before it renames or deletes a file,
// and the name rules and texts it shares with them.
//
//   cardQuestion q{.kind = kAskDelete, .path = p, .size = n, .noun = "screenshot"};
//   q.build();
//   switch (q.update(in)) { case 1: answer; case 2: cancelled; }   // every frame
//   q.draw(r, w, h, theme);
//
// Window thread only.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "base/types.hpp"
#include "kovui/modal.hpp"
#include "kovui/renderer.hpp"
#include "kovui/theme.hpp"

namespace tarvo {

// A size as people read it: "%d MB" from 1,048,576 bytes, "%d B" below 1024,
// else "%d KB" (whole units, rounded down).
[[nodiscard]] std::string humanBytes(i64 size);

// The error's own words without what was being done or to which file: the
// innermost cause's text.
[[nodiscard]] std::string plainError(const Error& e);

// A typed new name for the file at old, with ext (its dot included) added
// when the name does not end in it in any case: the new path in old's folder,
// or an empty path and the complaint.
[[nodiscard]] std::pair<std::string, std::string> renameTargetExt(const std::string& old, std::string_view typed,
                                                                  std::string_view ext);

// Renames old to neu; refuses with "a file called %s is there already" when
// another file has the new name.
[[nodiscard]] Result<void> renameFile(const std::string& old, const std::string& neu);

// Copying a file: the stem of a file's base name without its extension and a
// trailing "-digits"; the first of stem+ext, stem-2+ext, stem-3+ext, ... that
// does not exist in dir; the copy itself (refused when the name exists; a
// partial copy is removed).
[[nodiscard]] std::string copyStem(std::string_view path);
[[nodiscard]] std::string freeImageName(const std::string& dir, const std::string& stem, const std::string& ext);
[[nodiscard]] Result<void> copyCard(const std::string& from, const std::string& to);

inline constexpr int kAskRename = 0, kAskConfirm = 1, kAskDelete = 2, kAskReplace = 3;

// The rename or delete question over a file.
struct cardQuestion {
  int kind = kAskRename;
  std::string path;
  i64 size = 0;
  std::string text;      // the typed text, preset by the asker
  std::string target;    // the new path of a confirmed rename
  std::string why;       // the complaint under the question
  std::string noun;      // what is asked about ("screenshot")
  std::string ext;       // the extension a typed name gets when it lacks it
  std::string sizeText;  // the size in the delete question; "%d MB" when empty
  int machines = 0;      // the replace question: the machines running now
  int incoming = 0;      // and the machines of the file
  std::unique_ptr<kovui::Modal> modal;
  std::vector<int> whyAt;  // the field indices of the complaint's lines

  // (Re)builds the modal from the fields; the typed text is kept.
  void build();
  // One frame: 0 open, 1 the accepting button, 2 the cancel button or Escape.
  int update(const kovui::Input& in);
  // The modal over the screen, the complaint lines in DirText.
  void draw(kovui::Renderer& r, int w, int h, const kovui::Theme& th);
};

}  // namespace tarvo
