#include "app/ui/question.hpp"

#include <sys/stat.h>

#include <cerrno>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "base/path.hpp"
#include "kovui/text.hpp"

namespace tarvo {

namespace fs = std::filesystem;

std::string humanBytes(i64 size) {
  if (size >= 1048576) return fmt::format("{} MB", size / 1048576);
  if (size < 1024) return fmt::format("{} B", size);
  return fmt::format("{} KB", size / 1024);
}

std::string plainError(const Error& e) {
  const Error* in = &e;
  while (in->Cause() != nullptr) in = in->Cause();
  return in->Text();
}

namespace {

std::string trim(std::string_view s) {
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
  return s.size() >= tail.size() && lower(s.substr(s.size() - tail.size())) == lower(tail);
}

}  // namespace

std::pair<std::string, std::string> renameTargetExt(const std::string& old, std::string_view typed,
                                                    std::string_view ext) {
  std::string name = trim(typed);
  if (name.empty() || lower(name) == lower(ext)) return {"", "Type a name."};
  if (name.find_first_of("/\\") != std::string::npos || name.find('\0') != std::string::npos)
    return {"", "A name has no slashes in it."};
  if (name.find_first_of("<>:\"|?*") != std::string::npos) return {"", "A name has none of < > : \" | ? *"};
  if (name.front() == '.') return {"", "A name does not begin with a dot."};
  if (!endsWithAnyCase(name, ext)) name += ext;
  if (name.size() > 100) return {"", "That name is too long."};
  const fs::path from(old);
  const std::string to = (from.parent_path() / name).string();
  if (from.filename().string() == name) return {"", "That is its name already."};
  std::error_code ec;
  if (fs::exists(fs::symlink_status(to, ec))) return {"", "A file called " + name + " is there already."};
  return {to, ""};
}

Result<void> renameFile(const std::string& old, const std::string& neu) {
  std::error_code ec;
  if (old != neu && fs::exists(fs::symlink_status(neu, ec)))
    return std::unexpected(Error(fmt::format("a file called {} is there already", fs::path(neu).filename().string())));
  fs::rename(old, neu, ec);
  if (ec) return std::unexpected(Wrap(fmt::format("renaming {}", old), Error(ec.message())));
  return {};
}

std::string copyStem(std::string_view path) {
  std::string stem = fs::path(path).stem().string();
  const std::size_t dash = stem.rfind('-');
  if (dash != std::string::npos && dash + 1 < stem.size() &&
      std::all_of(stem.begin() + static_cast<std::ptrdiff_t>(dash + 1), stem.end(),
                  [](unsigned char c) { return std::isdigit(c) != 0; }))
    stem.resize(dash);
  return stem;
}

std::string freeImageName(const std::string& dir, const std::string& stem, const std::string& ext) {
  for (int n = 1;; n++) {
    const std::string name = n == 1 ? stem + ext : fmt::format("{}-{}{}", stem, n, ext);
    const std::string p = JoinPath({dir, name});
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 && errno == ENOENT) return p;
    if (n > 100000) return p;  // an unreadable folder: let the write say why
  }
}

Result<void> copyCard(const std::string& from, const std::string& to) {
  std::error_code ec;
  fs::copy_file(from, to, fs::copy_options::none, ec);
  if (ec) {
    // A partial copy goes; a file that was there already (the refusal) stays.
    if (ec != std::errc::file_exists) {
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

void cardQuestion::build() {
  kovui::FormConfig form;
  std::vector<std::string> buttons;
  int row = 0;
  const auto lines = [&](std::string_view text) {
    for (std::string& l : kovui::WrapText(text, 44, ""))
      form.Fields.push_back({.Label = std::move(l), .Type = kovui::FieldLabel, .Row = row++});
  };
  const auto complaint = [&] {
    whyAt.clear();
    if (why.empty()) return;
    for (std::string& l : kovui::WrapText(why, 44, "")) {
      whyAt.push_back(static_cast<int>(form.Fields.size()));
      form.Fields.push_back({.Label = std::move(l), .Type = kovui::FieldLabel, .Row = row++});
    }
  };
  const auto field = [&] {
    form.Fields.push_back(
        {.Label = std::string(36, 'M'), .Type = kovui::FieldText, .Row = row++, .Text = &text, .MinWidthCells = 36});
  };
  switch (kind) {
    case kAskRename:
      form.Title = "RENAME " + capitals(noun);
      lines("Rename " + base(path));
      lines("Type the new name. " + ext + " is added if it is left out.");
      complaint();
      field();
      buttons = {"Cancel", "Rename"};
      break;
    case kAskConfirm:
      form.Title = "RENAME " + capitals(noun);
      lines("Rename " + base(path) + " to " + base(target) + "?");
      lines("What the " + noun + " holds is not touched.");
      whyAt.clear();
      buttons = {"No", "Yes"};
      break;
    case kAskReplace:
      form.Title = "LOAD MULTISNAPSHOT";
      lines(fmt::format("Load {}?", base(path)));
      lines(fmt::format("The {} running {} going to be closed and replaced by the {} {} of the file.",
                        machines == 1 ? std::string("machine") : fmt::format("{} machines", machines),
                        machines == 1 ? "is" : "are", incoming, incoming == 1 ? "machine" : "machines"));
      lines("Type YES, in capitals, and press Load.");
      complaint();
      field();
      buttons = {"Cancel", "Load"};
      break;
    default:
      form.Title = "DELETE " + capitals(noun);
      lines(fmt::format("Delete {}, {}?", base(path), sizeText.empty() ? fmt::format("{} MB", size / 1048576) : sizeText));
      lines("The file is deleted for good: it is not kept in a bin, and it cannot be got back.");
      lines("Type DELETE, in capitals, and press Delete.");
      complaint();
      field();
      buttons = {"Cancel", "Delete"};
      break;
  }
  modal = kovui::NewModal({.Form = std::move(form), .Buttons = std::move(buttons), .Scale = 2});
}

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
  for (int at : whyAt) {
    if (at >= static_cast<int>(modal->form.fieldRects.size())) continue;
    const kovui::Rect box = modal->form.fieldRects[at];
    r.FillRect(box, th.Panel);
    r.DrawText(modal->form.cfg.Fields[at].Label, box.X, box.Y + (box.H - lh) / 2, 2, th.DirText);
  }
}

}  // namespace tarvo
