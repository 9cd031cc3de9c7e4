// The program's own card (tarvo-card.img beside the boot files) for the
// Next's second slot, new empty cards, and the command-line actions on cards.
#include <filesystem>
#include <map>
#include <system_error>

#include <fmt/format.h>
#include <sys/stat.h>

#include "app/card/divmmc.hpp"
#include "app/machine/model_table.hpp"
#include "app/next/boot/chain.hpp"
#include "base/file.hpp"
#include "base/text.hpp"

namespace tarvo {

namespace detail {
// Generated from assets/examples.
std::map<std::string, std::span<const unsigned char>, std::less<>> exampleFiles();
}  // namespace detail

namespace {

namespace fs = std::filesystem;

// Each name is both the folder and the file stem in the embedded files, and nextExamples returns
// them in this order, which the test relies on.
constexpr std::array<std::string_view, 3> kExamples{"gallop", "fuji", "orbit"};
// A file put on a card is read whole, up to the size of the card.
constexpr size_t kMaxCardFileBytes = nextcard::kOwnCardBytes;

// Any failure of stat counts as absent, not only a missing file, and a directory counts as
// present.
bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

// One missing example fails the whole call, so a caller never gets a partial set.
Result<std::vector<nextcard::File>> nextExamples() {
  const auto files = detail::exampleFiles();
  std::vector<nextcard::File> out;
  for (std::string_view name : kExamples) {
    const std::string key = fmt::format("examples/next/{}/{}.nex", name, name);
    auto it = files.find(key);
    if (it == files.end()) return Failf("open {}: file does not exist", key);
    // The file loses its folders here: examples/next/fuji/fuji.nex goes on the card as fuji.nex.
    out.push_back({std::string(name) + ".nex", std::vector<u8>(it->second.begin(), it->second.end())});
  }
  return out;
}

// Gives only the path and does not look whether the card is there; addToOwnCard makes it when it
// is absent.
Result<std::string> ownCardPath(std::string_view filesValue) {
  const NextFilesFound found = locateNextFiles(filesValue);
  if (found.found) return (fs::path(found.files.Dir) / kOwnCardName).string();
  // An empty reason means that no boot files turned up at all; otherwise the reason says why those
  // found were refused.
  if (found.why.empty())
    return Failf(
        "the Next's boot files were not found: get them first (the GUI offers to when the Next is chosen; "
        "-next-firmware setup does it from the command line)");
  return Failf("the Next's boot files cannot be used ({})", found.why);
}

// A card that does not exist yet is created with the files already in its root; an existing one
// has them added to its root.
Result<void> addToOwnCard(const std::string& path, std::span<const nextcard::File> files) {
  if (!exists(path)) {
    nextcard::Node root = nextcard::NewDir("");
    for (const nextcard::File& f : files) root.Add(f.Name, f.Data);
    return nextcard::NewCard(path, static_cast<i64>(nextcard::kOwnCardBytes), root);
  }
  return nextcard::AddFiles({}, path, "/", files);
}

// Everything is read into memory before the card is touched, so a missing example or an unreadable
// file leaves the card as it was.
Result<void> runNextAdd(std::string_view filesValue, bool examples, std::string_view list, std::FILE* out) {
  auto card = ownCardPath(filesValue);
  if (!card) return Fail(card.error());
  std::vector<nextcard::File> files;
  if (examples) {
    auto ex = nextExamples();
    if (!ex) return Fail(ex.error());
    files = std::move(*ex);
  }
  size_t from = 0;
  // For "a.nex,b.nex" (11 characters) the first comma is at 5 and from becomes 6; the next search
  // finds none, min turns npos into 11, and from = 12 ends the loop. An empty list makes one pass
  // with an empty item, which is skipped.
  while (from <= list.size()) {
    const size_t comma = std::min(list.find(',', from), list.size());
    const std::string item(TrimSpace(list.substr(from, comma - from)));
    from = comma + 1;
    if (item.empty()) continue;
    auto data = ReadFile(item, kMaxCardFileBytes);
    if (!data) return Fail(data.error());
    files.push_back({fs::path(item).filename().string(), std::move(*data)});
  }
  if (files.empty()) return Failf("no files to put on the card");
  if (auto r = addToOwnCard(*card, files); !r) return r;
  fmt::print(out, "{}:\n", *card);
  for (const nextcard::File& f : files) fmt::print(out, "  {}  {}\n", f.Name, CountOf(f.Data.size(), "byte"));
  fmt::print(out,
             "A Next that boots NextZXOS now starts with this card in its second slot. In the Browser, D changes the "
             "drive; ENTER on a .nex file starts it.\n");
  return {};
}

// Returns the path really used, which can differ from the one given.
Result<std::string> newEmptyCard(std::string path, i64 size) {
  const size_t sep = path.find_last_of("/\\");
  const size_t dot = path.rfind('.');
  // A dot counts as an extension only after the last separator: in "dir.d/card" the dot at 3 comes
  // before the separator at 5, so .img is added.
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) path += ".img";
  nextcard::Node root = nextcard::NewDir("");
  if (auto r = nextcard::NewCard(path, size, root); !r) return Fail(r.error());
  return path;
}

Result<void> runNextBootable(std::string_view filesValue, std::string_view name, std::FILE* out,
                             const CardFinder& findCardFile) {
  const NextFilesFound found = locateNextFiles(filesValue);
  if (!found.found) return Fail(Error(nextBootFilesMissing(found.why)));
  // The finder also gets the folder of the boot files, so it can resolve a name against it.
  auto path = findCardFile(name, found.files.Dir);
  if (!path) return Fail(path.error());
  auto copied = nextcard::MakeBootable({}, found.files.Card, *path, nullptr);
  if (!copied) return Fail(Wrap(*path, copied.error()));
  // The byte count is rounded up to whole KB: 1024 bytes give 1, 1025 give 2.
  fmt::print(out, "{} can boot a Next now: {} files, {} KB, copied from {}\n", *path, nextcard::SystemFiles.size(),
             (*copied + 1023) / 1024, found.files.Card);
  return {};
}

// An empty string returned without an error means that no card was inserted.
Result<std::string> insertOwnOrGivenCard(Tarvo& m, std::string_view value, bool readOnly) {
  nextChain* chain = chainOf(m);
  if (!chain || value == "none") return std::string();
  std::string path(value);
  if (path.empty()) {
    // Only the default card may be missing without an error; a path given by the user goes
    // straight to InsertSecondCard.
    path = (fs::path(chain->files.Dir) / kOwnCardName).string();
    if (!exists(path)) return std::string();
  }
  auto wp = InsertSecondCard(m, path, readOnly);
  if (!wp) return Fail(wp.error());
  std::string message = fmt::format("Second SD card: {} (write-protected: {})", path, *wp);
  // Checked after the insertion, since an unreadable card stays in the slot and only adds a
  // warning.
  if (const std::string why = unreadableCardReason(path); !why.empty()) {
    const std::string said = fmt::format("The card in slot 2, {}, {}; it is in the slot all the same",
                                         fs::path(path).filename().string(), why);
    message += "\nWarning: " + said;
    if (m.OnNotice) m.notice(said);
  }
  return message;
}

// The result is a phrase that continues a sentence after the card's name, as in
// insertOwnOrGivenCard; empty means that the FAT32 volume opened.
std::string unreadableCardReason(const std::string& path) {
  auto img = nextcard::OpenImage(path);  // closed when img goes out of scope
  if (!img) return "cannot be read: " + img.error().Message();
  auto vol = nextcard::Open(**img);
  if (!vol) return "is not a FAT32 card Tarvo can read: " + vol.error().Message();
  return "";
}

}  // namespace tarvo
