// The rename and delete question and its file helpers.
#include "app/ui/card_question.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <vector>

#include <fmt/format.h>

#include "base/path.hpp"

namespace tarvo {

namespace {

namespace fs = std::filesystem;

// Counted in chars. build and draw both wrap with it, and draw finds the complaint's labels only
// while the two agree.
constexpr std::size_t kWrapAt = 44;
constexpr std::size_t kMaxName = 100;

std::string upper(std::string_view s) {
  std::string out(s);
  // toupper is undefined for a negative char, so the byte goes through unsigned char first.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string baseName(std::string_view p) { return fs::path(p).filename().string(); }

// Words joined into lines of at most n characters; a longer word stands alone.
std::vector<std::string> wrapAt(std::string_view text, std::size_t n) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t sp = text.find(' ', i);
    const std::string_view word = text.substr(i, sp == std::string_view::npos ? std::string_view::npos : sp - i);
    i = sp == std::string_view::npos ? text.size() : sp + 1;
    if (word.empty()) continue;
    // The 1 is the joining space: with n 44, a line of 40 takes a word of 3 and breaks before one
    // of 4.
    if (!line.empty() && line.size() + 1 + word.size() > n) {
      lines.push_back(std::move(line));
      // A moved-from string has no known content, so it is emptied before the next word goes in.
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

}  // namespace

// Makes the modal afresh from the question's present state. When there is a text field it comes
// last, with why wrapped just before it, an order draw depends on. The field holds the address of
// text, so text must stay in place as long as the modal is used.
void cardQuestion::build() {
  std::vector<std::string> said;
  std::string title;
  std::vector<std::string> buttons;
  bool field = true;
  const std::string name = baseName(path);
  switch (kind) {
    case kQuestionRename:
      title = "RENAME " + upper(noun);
      said = {"Rename " + name, "Type the new name. " + ext + " is added if it is left out."};
      buttons = {"Cancel", "Rename"};
      break;
    case kQuestionConfirm:
      title = "RENAME " + upper(noun);
      said = {"Rename " + name + " to " + baseName(target) + "?", "What the " + noun + " holds is not touched."};
      buttons = {"No", "Yes"};
      field = false;
      break;
    default:
      title = "DELETE " + upper(noun);
      said = {fmt::format("Delete {}, {}?", name, sizeText.empty() ? fmt::format("{} MB", size >> 20) : sizeText),
              "The file is deleted for good: it is not kept in a bin, and it cannot be got back.",
              "Type DELETE, in capitals, and press Delete."};
      buttons = {"Cancel", "Delete"};
      break;
  }
  if (field && !why.empty()) said.push_back(why);
  std::vector<kovui::FormField> fields;
  int row = 0;
  for (const std::string& s : said)
    for (std::string& l : wrapAt(s, kWrapAt)) fields.push_back({.Label = std::move(l), .Row = row++});
  if (field)
    fields.push_back(
        {.Label = std::string(36, 'M'), .Type = kovui::FieldText, .Row = row, .Text = &text, .MinWidthCells = 36});
  modal = kovui::NewModal({.Form = {.Title = title, .Fields = std::move(fields)}, .Buttons = std::move(buttons)});
}

void cardQuestion::draw(kovui::Renderer& r, int w, int h, const kovui::Theme& th) {
  if (!modal) return;
  modal->Draw(r, w, h, th);
  if (why.empty() || kind == kQuestionConfirm) return;
  // The complaint's lines are the labels just above the field: drawn again in DirText.
  const auto& f = modal->form;
  // Wrapping why again tells how many labels it took in build. With 5 fields and a complaint of
  // one line, labels is 4 and only label 3 is drawn again.
  const std::size_t n = wrapAt(why, kWrapAt).size();
  const std::size_t labels = f.cfg.Fields.size() - 1;
  for (std::size_t i = labels - std::min(labels, n); i < labels && i < f.fieldRects.size(); i++) {
    const kovui::Rect at = f.fieldRects[i];
    const int lh = r.LineHeight(modal->scale);
    // Covers the label modal->Draw has already put there, so the two colours do not mix.
    r.FillRect(at, th.Panel);
    r.DrawText(f.cfg.Fields[i].Label, at.X, at.Y + (at.H - lh) / 2, modal->scale, th.DirText);
  }
}

std::string humanBytes(i64 size) {
  if (size >= (i64{1} << 20)) return fmt::format("{} MB", size >> 20);
  if (size < 1024) return fmt::format("{} B", size);
  return fmt::format("{} KB", size >> 10);
}

// Follows the causes to the innermost one, so the path that renameFile wraps round a system
// message is dropped.
std::string plainError(const Error& e) {
  const Error* at = &e;
  while (at->Cause() != nullptr) at = at->Cause();
  return at->Message();
}

std::pair<std::string, std::string> renameTargetExt(std::string_view oldPath, std::string_view typed,
                                                    std::string_view ext) {
  std::string name(typed);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  while (!name.empty() && name.front() == ' ') name.erase(0, 1);
  // The bare extension counts as no name. This has to come before the dot check, which would
  // otherwise answer ".tap" with a complaint about the dot.
  if (name.empty() || lower(name) == lower(ext)) return {"", "Type a name."};
  if (name.find_first_of("/\\") != std::string::npos) return {"", "A name has no slashes in it."};
  if (name.find_first_of("<>:\"|?*") != std::string::npos)
    return {"", "A name may not hold < > : \" | ? or *."};
  if (name.front() == '.') return {"", "A name does not begin with a dot."};
  // The size test comes first because the subtraction would wrap round for a name shorter than
  // ext. "new" becomes "new.tap", while "new.TAP" keeps its own capitals.
  if (name.size() < ext.size() || lower(std::string_view(name).substr(name.size() - ext.size())) != lower(ext))
    name += ext;
  // Measured with ext on: 97 letters and ".tap" make 101 and are refused.
  if (name.size() > kMaxName) return {"", "That name is too long."};
  const std::string folder = fs::path(oldPath).parent_path().string();
  const std::string target = folder.empty() ? name : JoinPath({folder, name});
  if (target == CleanPath(oldPath) || name == baseName(oldPath)) return {"", "That is its name already."};
  std::error_code ec;
  // symlink_status looks at the link itself, so a link to nothing still counts as a taken name.
  if (fs::exists(fs::symlink_status(target, ec))) return {"", "A file called " + name + " is there already."};
  return {target, ""};
}

Result<void> renameFile(const std::string& from, const std::string& to) {
  std::error_code ec;
  // fs::rename can replace an existing file, so a taken name is refused before it.
  if (fs::exists(fs::symlink_status(to, ec))) return Failf("a file called {} is there already", baseName(to));
  fs::rename(from, to, ec);
  if (ec) return Fail(Wrap(fmt::format("renaming {}", from), Error(ec.message())));
  return {};
}

}  // namespace tarvo
