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

#include <functional>
#include <memory>
#include <optional>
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
// A count as a word from "zero" to "twelve", in digits from 13 on (and
// below zero).
[[nodiscard]] std::string countInWords(i64 n);

// The error's own words without what was being done or to which file: the
// innermost cause's text.
[[nodiscard]] std::string plainError(const Error& e);

// A typed new name for the file at old, with ext (its dot included) added
// when the name does not end in it in any case: the new path in old's folder,
// or an empty path and the complaint.
[[nodiscard]] std::pair<std::string, std::string> renameTargetExt(const std::string& old, std::string_view typed,
                                                                  std::string_view ext);

// Renames old to neu and never overwrites: refuses with "a file called %s is
// there already" when another file has the new name, also when one appears
// at that name between the check and the rename. A new name that is the
// same file (another case of the name on a case-blind file system) goes
// through.
[[nodiscard]] Result<void> renameFile(const std::string& old, const std::string& neu);

// The base name without its extension: the part before the last "." that
// comes after the last "/" or "\".
[[nodiscard]] std::string baseStem(std::string_view path);
// The stem of a copy's name: baseStem without a trailing "-digits" that
// follows its first character (card-2.img and card.img give card, -5.img
// gives -5).
[[nodiscard]] std::string copyStem(std::string_view path);
// The first of dir/stem+ext, dir/stem-2+ext, dir/stem-3+ext, ... of which
// the file system knows nothing.
[[nodiscard]] std::string freeImageName(const std::string& dir, const std::string& stem, const std::string& ext);
// The copy of a file to a new name, refused when the name exists; a partial
// copy is removed.
[[nodiscard]] Result<void> copyCard(const std::string& from, const std::string& to);

inline constexpr int kAskRename = 0, kAskConfirm = 1, kAskDelete = 2, kAskReplace = 3;

// The rename, delete or replace question over a file.
struct cardQuestion {
  int kind = kAskRename;
  std::string path;
  i64 size = 0;
  bool standard = false;  // the file is the standard system card
  std::string text;       // the typed text, preset by the asker
  std::string target;     // the new path of a confirmed rename
  std::string why;        // the complaint under the question
  std::string noun;       // what is asked about ("screenshot"); "card" when empty
  std::string ext;        // the extension a typed name gets when it lacks it; ".img" when empty
  std::string sizeText;   // the size in the delete question; "%d MB" when empty
  int machines = 0;       // replace: how many machines run now
  int incoming = 0;       // replace: how many machines the snapshot holds
  std::unique_ptr<kovui::Modal> modal;
  std::vector<std::string> said;  // the question's lines, one per form field
  std::vector<int> whyAt;         // the field indices of the complaint's lines

  // (Re)builds the modal from the fields; the typed text is kept.
  void build();
  // One frame: 0 open, 1 the accepting button, 2 the cancel button or Escape.
  int update(const kovui::Input& in);
  // The modal over the screen, the complaint lines in DirText.
  void draw(kovui::Renderer& r, int w, int h, const kovui::Theme& th);
};

// One frame of a file window's open rename or delete question: true when it
// is to be answered (its accepting button or Enter). Cancelled (its cancel
// button or Escape), it closes and the note says "Not deleted: <name> is as
// it was." (or "Not renamed: ...").
[[nodiscard]] bool updateFileQuestion(std::optional<cardQuestion>& ask, const kovui::Input& in, std::string& note);

// A file window's answer to its open rename or delete question. A rename
// goes through renameTarget (its complaint is shown in the question, else the
// question turns into the confirmation), and a confirmed one closes the
// question and calls rename(from, to); a delete needs DELETE typed, then
// closes the question and calls remove(path).
void answerFileQuestion(
    std::optional<cardQuestion>& ask,
    const std::function<std::pair<std::string, std::string>(const std::string&, const std::string&)>& renameTarget,
    const std::function<void(const std::string&, const std::string&)>& rename,
    const std::function<void(const std::string&)>& remove);

}  // namespace tarvo
