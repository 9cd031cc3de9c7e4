/*
 * Sorts a batch of dropped paths into card, ask and load lists by name alone; no file is opened.
 * planDrop first lets anyDropChoice decide whether the batch needs sorting at all, then puts each
 * path through one chain of tests. Both look files up by dropExtension, whose lower-casing matters
 * because the tables are lower case and compared exactly.
 */
#include "app/deck/drop_plan.hpp"

#include <algorithm>

#include "base/text.hpp"

namespace tarvo {

namespace {

constexpr std::string_view kAsk[] = {".tap", ".tzx", ".scr", ".sna", ".z80", ".szx", ".nex"};
constexpr std::string_view kCopy[] = {".dsk"};

bool in(std::span<const std::string_view> set, std::string_view ext) {
  return !ext.empty() && std::ranges::find(set, ext) != set.end();
}

}  // namespace

std::span<const std::string_view> dropAskExtensions() { return kAsk; }
std::span<const std::string_view> dropCopyExtensions() { return kCopy; }

std::string dropExtension(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  const size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return "";
  return ToLower(path.substr(dot));
}

bool anyDropChoice(const std::vector<std::string>& paths) {
  return std::ranges::any_of(paths, [](const std::string& p) {
    const std::string ext = dropExtension(p);
    return in(kAsk, ext) || in(kCopy, ext);
  });
}

dropPlan planDrop(const std::vector<std::string>& paths, bool nextIdle, bool hasMedium, bool shiftHeld,
                  int plainPreference, int shiftPreference) {
  dropPlan plan;
  // One listed file decides for the whole batch: "s.tvs" alone loads, but with "t.tap" beside it
  // goes to the card.
  if (!nextIdle || !hasMedium || !anyDropChoice(paths)) {
    plan.toLoad = paths;
    return plan;
  }
  const int p = shiftHeld ? shiftPreference : plainPreference;
  for (const std::string& path : paths) {
    const std::string ext = dropExtension(path);
    // Tested first because .tms is not in kAsk, so the next branch would send it to the card.
    if (ext == ".tms")
      plan.toLoad.push_back(path);
    else if (!in(kAsk, ext))
      plan.toCard.push_back(path);
    else if (p == kDropAsk)
      plan.toAsk.push_back(path);
    else if (p == kDropCopy)
      plan.toCard.push_back(path);
    else
      plan.toLoad.push_back(path);
  }
  return plan;
}

}  // namespace tarvo
