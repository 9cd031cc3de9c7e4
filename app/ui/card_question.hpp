// The question the manager windows ask before renaming or deleting a file,
// and the file helpers behind it: the checked new name, the refusing
// rename, sizes in words and errors without their paths.
//
//   cardQuestion q{.kind = kQuestionDelete, .path = p, .noun = "tape", .sizeText = humanBytes(n)};
//   q.build();
//   q.modal->Update(in);  ...  q.draw(r, w, h, theme);
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.hpp"
#include "base/types.hpp"
#include "kovui/modal.hpp"
#include "kovui/renderer.hpp"
#include "kovui/theme.hpp"

namespace tarvo {

// The kinds of question: type a new name, confirm the rename, type DELETE.
inline constexpr int kQuestionRename = 0, kQuestionConfirm = 1, kQuestionDelete = 2;

struct cardQuestion {
  int kind = kQuestionRename;
  std::unique_ptr<kovui::Modal> modal;
  std::string path;
  i64 size = 0;
  std::string text;      // what is typed (a rename starts with the old stem)
  std::string target;    // the new path of a confirmed rename
  std::string why;       // the complaint shown under the question; empty for none
  std::string noun;      // "tape", "disk", ...
  std::string ext;       // added to a typed name that lacks it, with its dot
  std::string sizeText;  // the size in the delete question; "%d MB" of size when empty

  // (Re)builds the modal from the fields, its lines wrapped at 44 characters.
  void build();
  // The modal over the screen, and the complaint in the theme's DirText.
  void draw(kovui::Renderer& r, int w, int h, const kovui::Theme& th);
};

// "%d B" below 1024, "%d KB" below 1 MiB, else "%d MB".
[[nodiscard]] std::string humanBytes(i64 size);
// The error's innermost text, without the operation and the path.
[[nodiscard]] std::string plainError(const Error& e);
// The new path for a typed name in the old file's folder, the extension
// added when the name does not end with it (any case); or a complaint.
[[nodiscard]] std::pair<std::string, std::string> renameTargetExt(std::string_view oldPath, std::string_view typed,
                                                                  std::string_view ext);
// Renames from to to; refuses with "a file called %s is there already" when
// another file has that name.
[[nodiscard]] Result<void> renameFile(const std::string& from, const std::string& to);

}  // namespace tarvo
