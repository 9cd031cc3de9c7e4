// Where dropped files go on a Next that sits at its start menu with a card in
// SD slot 2: copied onto that card, loaded into the machine at once, or asked
// about in the drop-choice dialog, file by file from its extension, the two
// drop preferences and the Shift key.
//
//   dropPlan p = planDrop(paths, nextAtIdlePrompt(m), hasSlot2Card, shift, bar.dropPlain, bar.dropShift);
//   ... p.toCard to the mount drawer, p.toAsk to the dialog, p.toLoad to the loader
//
// Pure functions; any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

// The drop preferences: what a file of dropAskExtensions does.
inline constexpr int kDropAsk = 0, kDropCopy = 1, kDropRun = 2;

// The extensions (lower case, dot included) whose files follow the drop
// preference, and those that make a drop worth planning but are never asked
// about.
[[nodiscard]] std::span<const std::string_view> dropAskExtensions();
[[nodiscard]] std::span<const std::string_view> dropCopyExtensions();

// The extension from the last "." after the last "/" or "\", lower-cased
// with its dot; empty when there is none.
[[nodiscard]] std::string dropExtension(std::string_view path);

// Whether at least one path has an extension of either set.
[[nodiscard]] bool anyDropChoice(const std::vector<std::string>& paths);

// Every path in exactly one list, each list in the order of the paths.
struct dropPlan {
  std::vector<std::string> toCard, toAsk, toLoad;
};
// nextIdle: the front machine is a Next idle at its start menu; hasMedium: it
// has a card in SD slot 2. Without both, or without a file of either set,
// everything loads. Otherwise a .tms loads, a file outside dropAskExtensions
// goes to the card, and the rest as the preference in force says (Shift's
// when shiftHeld): ask, copy, or anything else load.
[[nodiscard]] dropPlan planDrop(const std::vector<std::string>& paths, bool nextIdle, bool hasMedium, bool shiftHeld,
                                int plainPreference, int shiftPreference);

}  // namespace tarvo
