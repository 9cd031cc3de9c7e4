/*
 * Asks the questions that come before a file is renamed or deleted or a snapshot is loaded, and
 * does the file work for them. build() turns the fields of a cardQuestion into a modal, update()
 * reports how it was answered, and answerFileQuestion() either builds it again, with a complaint
 * or as the next step, or closes it and calls the action. A rename takes two questions, the name
 * and then a confirmation; a deletion takes a typed word. The rename and copy helpers refuse a
 * name that another file holds.
 */
#include "app/ui/question.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <fmt/format.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/ui/text_fit.hpp"
#include "base/path.hpp"
#include "kovui/text.hpp"

namespace tarvo {

namespace fs = std::filesystem;

// Division drops the remainder, so sizes round down: 1536 gives "1 KB" and 1048575 gives "1023
// KB".
std::string humanBytes(i64 size) {
  if (size >= 1048576) return fmt::format("{} MB", size / 1048576);
  if (size < 1024) return fmt::format("{} B", size);
  return fmt::format("{} KB", size / 1024);
}

std::string countInWords(i64 n) {
  static constexpr std::string_view kWords[] = {"zero",  "one",   "two",  "three", "four",   "five",  "six",
                                                "seven", "eight", "nine", "ten",   "eleven", "twelve"};
  // The upper bound is the last index of kWords and must follow it if words are added. Negative
  // numbers and those from 13 up are written in digits.
  if (n >= 0 && n <= 12) return std::string(kWords[n]);
  return fmt::format("{}", n);
}

// Follows the causes down to the innermost one and gives its text alone, without what the outer
// errors wrapped around it.
std::string plainError(const Error& e) {
  const Error* in = &e;
  while (in->Cause() != nullptr) in = in->Cause();
  return in->Text();
}

namespace {

std::string trim(std::string_view s) {
  // The cast is needed because isspace is undefined for negative values, which a plain char can
  // hold for bytes above 127.
  const auto sp = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!s.empty() && sp(s.front())) s.remove_prefix(1);
  while (!s.empty() && sp(s.back())) s.remove_suffix(1);
  return std::string(s);
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool endsWithAnyCase(std::string_view s, std::string_view tail) {
  // The length is tested first, as the subtraction would wrap round for a name shorter than the
  // tail.
  return s.size() >= tail.size() && lower(s.substr(s.size() - tail.size())) == lower(tail);
}

}  // namespace

namespace {

// Whether two paths are one file by device and inode; false when either
// cannot be examined (lstat: a final link is the link itself).
bool oneFile(const std::string& a, const std::string& b, bool followA) {
  struct stat sa {
  }, sb{};
  if ((followA ? ::stat(a.c_str(), &sa) : ::lstat(a.c_str(), &sa)) != 0) return false;
  if (::lstat(b.c_str(), &sb) != 0) return false;
  // Inode numbers are unique only within one device, so both must agree.
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// A link that points nowhere still counts as something, since lstat looks at the link itself. Any
// failure reads as nothing there, including a folder that cannot be searched.
bool somethingAt(const std::string& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

}  // namespace

// Gives either a path and an empty complaint, or an empty path and the complaint to show. It only
// looks at the disk and renames nothing. With old "/cards/a.img", typed " b " and ext ".img", the
// result is "/cards/b.img".
std::pair<std::string, std::string> renameTargetExt(const std::string& old, std::string_view typed,
                                                    std::string_view ext) {
  std::string name = trim(typed);
  // The extension alone is refused too, as it would leave a file with no stem.
  if (name.empty() || lower(name) == lower(ext)) return {"", "Type a name."};
  if (name.find_first_of("/\\") != std::string::npos || name.find('\0') != std::string::npos)
    return {"", "A name has no slashes in it."};
  if (name.find_first_of("<>:\"|?*") != std::string::npos) return {"", "A name has none of < > : \" | ? *"};
  if (name.front() == '.') return {"", "A name does not begin with a dot."};
  // Counted in bytes and before the extension is added, so the final name can be slightly longer
  // than 100.
  if (name.size() > 100) return {"", "That name is too long."};
  if (!endsWithAnyCase(name, ext)) name += ext;
  const fs::path from(old);
  // Compared with letter case, so that a rename which changes only the case goes on.
  if (from.filename().string() == name) return {"", "That is its name already."};
  const std::string to = (from.parent_path() / name).string();
  // On a case-blind file system the new spelling finds the old file itself; oneFile() keeps that
  // from being taken for a clash.
  if (somethingAt(to) && !oneFile(old, to, false)) return {"", "A file called " + name + " is there already."};
  return {to, ""};
}

// Checks the target itself instead of relying on renameTargetExt(), since a file may have appeared
// there while the question was open.
Result<void> renameFile(const std::string& old, const std::string& neu) {
  const auto there = [&] {
    return std::unexpected(Error(fmt::format("a file called {} is there already", fs::path(neu).filename().string())));
  };
  // Takes the error number as an argument, so that errno is read before the formatting here can
  // change it.
  const auto failed = [&](int err) {
    return std::unexpected(Wrap(fmt::format("renaming {}", old), Error(std::strerror(err))));
  };
  if (somethingAt(neu)) {
    if (!oneFile(old, neu, false)) return there();
    // The same file under another name (letter case on a case-blind file
    // system): the plain rename changes the name and overwrites nothing.
    if (::rename(old.c_str(), neu.c_str()) != 0) return failed(errno);
    return {};
  }
  // No-replace: a file that appears at neu after the check is never lost.
  if (::renameat2(AT_FDCWD, old.c_str(), AT_FDCWD, neu.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno == EEXIST) return there();
  // These two mean that the flag or the call is not supported; any other error is final.
  if (errno != EINVAL && errno != ENOSYS) return failed(errno);
  // A file system without the no-replace rename: a second name, which is
  // refused when the name is taken, then the old name goes.
  if (::link(old.c_str(), neu.c_str()) != 0) return errno == EEXIST ? there() : failed(errno);
  if (::unlink(old.c_str()) != 0) {
    // Saved first, because removing the new name can set errno again and hide why the old one
    // could not go.
    const int err = errno;
    (void)::unlink(neu.c_str());
    return failed(err);
  }
  return {};
}

// Only the last extension goes: "/cards/next.v2.img" gives "next.v2". A name whose only dot comes
// first gives an empty stem.
std::string baseStem(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  const std::size_t dot = path.rfind('.');
  return std::string(dot == std::string_view::npos ? path : path.substr(0, dot));
}

// Drops one trailing number, so that a copy of a copy is numbered from the same stem:
// "card-12.img" gives "card", but "card-2-3.img" gives "card-2". "card-" and "-3" stay whole,
// since there must be text before the dash and digits after it.
std::string copyStem(std::string_view path) {
  std::string stem = baseStem(path);
  const std::size_t dash = stem.rfind('-');
  if (dash != std::string::npos && dash > 0 && dash + 1 < stem.size() &&
      std::all_of(stem.begin() + static_cast<std::ptrdiff_t>(dash + 1), stem.end(),
                  [](unsigned char c) { return std::isdigit(c) != 0; }))
    stem.resize(dash);
  return stem;
}

// Tries "card.img", then "card-2.img", "card-3.img" and so on. The name is free only at the moment
// of looking, so whoever writes the file must still refuse to overwrite.
std::string freeImageName(const std::string& dir, const std::string& stem, const std::string& ext) {
  for (int n = 1;; n++) {
    const std::string name = n == 1 ? stem + ext : fmt::format("{}-{}{}", stem, n, ext);
    const std::string p = JoinPath({dir, name});
    if (!somethingAt(p) || n > 100000) return p;  // past that: an unreadable folder, the write says why
  }
}

Result<void> copyCard(const std::string& from, const std::string& to) {
  std::error_code ec;
  // With no options set, copy_file reports an existing target as an error instead of replacing it.
  fs::copy_file(from, to, fs::copy_options::none, ec);
  if (ec) {
    // A partial copy goes; a file that was there already (the refusal) stays.
    if (ec != std::errc::file_exists) {
      // A separate code, so that the clean-up does not overwrite the reason reported below.
      std::error_code ignored;
      fs::remove(to, ignored);
    }
    return Failf("copy {} to {}: {}", from, to, ec.message());
  }
  return {};
}

namespace {

std::string capitals(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string base(const std::string& p) { return fs::path(p).filename().string(); }

}  // namespace

// Makes the modal anew from the current fields, so it must be called after any change to kind, why
// or target. The typed text is left alone and is still in the box after a complaint.
void cardQuestion::build() {
  said.clear();
  whyAt.clear();
  kovui::FormConfig form;
  std::vector<std::string> buttons;
  const std::string b = base(path);
  const std::string nounText = noun.empty() ? "card" : noun;
  const std::string extText = ext.empty() ? ".img" : ext;
  // Each wrapped line is one label, and its index in said is also its row and its index among the
  // form's fields. draw() finds the complaint lines by that index, so labels must go in through
  // here and before the text field.
  const auto lines = [&](std::string_view text, bool complaint) {
    for (std::string& l : kovui::WrapText(text, 44, "")) {
      if (complaint) whyAt.push_back(static_cast<int>(said.size()));
      form.Fields.push_back({.Label = l, .Type = kovui::FieldLabel, .Row = static_cast<int>(said.size())});
      said.push_back(std::move(l));
    }
  };
  // The form is given the address of text, so this object must not move while the modal is in use.
  const auto field = [&] {
    if (!why.empty()) lines(why, true);
    form.Fields.push_back({.Label = std::string(36, 'M'),
                           .Type = kovui::FieldText,
                           .Row = static_cast<int>(said.size()),
                           .Text = &text,
                           .MinWidthCells = 36});
  };
  switch (kind) {
    case kAskRename:
      form.Title = "RENAME " + capitals(nounText);
      lines("Rename " + b, false);
      lines("Type the new name. " + extText + " is added if it is left out.", false);
      field();
      buttons = {"Cancel", "Rename"};
      break;
    case kAskConfirm:
      form.Title = "RENAME " + capitals(nounText);
      lines("Rename " + b + " to " + base(target) + "?", false);
      lines("What the " + nounText + " holds is not touched.", false);
      buttons = {"No", "Yes"};
      break;
    case kAskDelete:
      form.Title = "DELETE " + capitals(nounText);
      lines(fmt::format("Delete {}, {}?", b, sizeText.empty() ? fmt::format("{} MB", size / 1048576) : sizeText),
            false);
      lines("The file is deleted for good: it is not kept in a bin, and it cannot be got back.", false);
      if (standard)
        lines("It is the standard system card. Make bootable, and every Next that boots NextZXOS, use it.", false);
      lines("Type DELETE, in capitals, and press Delete.", false);
      field();
      buttons = {"Cancel", "Delete"};
      break;
    case kAskReplace:
      form.Title = "REPLACE THE MACHINES";
      lines("Load " + b + "?", false);
      // With one machine running and three incoming, this reads "The machine that is running now
      // is going to be closed and replaced by its 3 machines."
      lines((machines == 1 ? std::string("The machine that is running now is")
                           : fmt::format("The {} machines that are running now are", machines)) +
                " going to be closed and replaced by " +
                (incoming == 1 ? std::string("one machine") : fmt::format("its {} machines", incoming)) +
                ". Whatever they hold that is not in a snapshot is lost.",
            false);
      lines("Type YES, in capitals, and press Load.", false);
      field();
      buttons = {"Cancel", "Load"};
      break;
    default: break;
  }
  // Button 0 cancels, so every question above lists its refusing button first.
  modal = kovui::NewModal({.Form = std::move(form), .Buttons = std::move(buttons), .CancelButtonIndex = 0, .Scale = 2});
}

// Gives 1 when accepted, 2 when cancelled, and 0 while the question is open or before build() has
// made a modal.
int cardQuestion::update(const kovui::Input& in) {
  if (!modal) return 0;
  switch (modal->Update(in)) {
    case kovui::Status::Accepted: return 1;
    case kovui::Status::Cancelled: return 2;
    default: return 0;
  }
}

void cardQuestion::draw(kovui::Renderer& r, int w, int h, const kovui::Theme& th) {
  if (!modal) return;
  modal->Draw(r, w, h, th);
  const int lh = r.LineHeight(2);
  // The modal has already drawn the complaint as plain labels; each is covered with the panel
  // colour and written again in another colour, so this must come after modal->Draw().
  for (int at : whyAt) {
    if (at < 0 || at >= static_cast<int>(modal->form.fieldRects.size()) || at >= static_cast<int>(said.size()))
      continue;
    const kovui::Rect box = modal->form.fieldRects[at];
    r.FillRect(box, th.Panel);
    r.DrawText(fitHead(r, said[static_cast<std::size_t>(at)], box.W, 2), box.X, box.Y + (box.H - lh) / 2, 2,
               th.DirText);
  }
}

// Needs a question in ask. True means it was answered and answerFileQuestion() should act on it;
// false means it is still open or was cancelled, in which case ask is now empty and note says so.
bool updateFileQuestion(std::optional<cardQuestion>& ask, const kovui::Input& in, std::string& note) {
  const int res = ask->update(in);
  if (res == 2) {
    note = (ask->kind == kAskDelete ? "Not deleted: " : "Not renamed: ") + base(ask->path) + " is as it was.";
    ask.reset();
    return false;
  }
  // Enter counts as an answer even when the modal does not report one. Cancelling is dealt with
  // first, so Enter on the cancel button still cancels.
  return res == 1 || in.pressed(kovui::Key::Enter);
}

// Handles renaming and deleting only: the default branch treats every other kind as a deletion, so
// kAskReplace must not come here.
void answerFileQuestion(
    std::optional<cardQuestion>& ask,
    const std::function<std::pair<std::string, std::string>(const std::string&, const std::string&)>& renameTarget,
    const std::function<void(const std::string&, const std::string&)>& rename,
    const std::function<void(const std::string&)>& remove) {
  cardQuestion& q = *ask;
  switch (q.kind) {
    case kAskRename: {
      auto [target, why] = renameTarget(q.path, q.text);
      if (!why.empty()) {
        q.why = why;
      } else {
        // The same object becomes the confirmation, and the target is stored so that the path
        // shown is the one renamed.
        q.kind = kAskConfirm;
        q.target = target;
        q.why.clear();
      }
      q.build();
      return;
    }
    case kAskConfirm: {
      // Copied out because q refers into ask and is gone after the reset. ask is already empty
      // when rename runs, so the callback may put a new question there.
      const std::string from = q.path, to = q.target;
      ask.reset();
      rename(from, to);
      return;
    }
    default:
      // The match is exact: "delete", or the word with a space after it, brings the question back
      // with a complaint.
      if (q.text == "DELETE") {
        const std::string path = q.path;
        ask.reset();
        remove(path);
        return;
      }
      q.why = "That is not DELETE: type it in capitals, exactly.";
      q.build();
  }
}

}  // namespace tarvo
