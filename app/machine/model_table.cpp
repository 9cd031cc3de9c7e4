/*
 * Answers lookups by a linear search of the constant model tables and builds the texts that name
 * the models, so a new table entry shows up here without a change.
 */
#include "app/machine/model_table.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace tarvo {

// The pointer refers into the constant table, so it stays valid and must not be freed.
const ModelInfo* findModel(std::string_view key) {
  const auto it = std::ranges::find(kModelTable, key, &ModelInfo::key);
  return it == kModelTable.end() ? nullptr : &*it;
}

const ModelInfo* standInFor(std::string_view key) {
  const auto it = std::ranges::find(kModelStandIns, key, &ModelStandIn::key);
  return it == kModelStandIns.end() ? nullptr : findModel(it->by);
}

std::vector<std::string_view> modelKeys() {
  std::vector<std::string_view> keys;
  for (const ModelInfo& m : kModelTable) keys.push_back(m.key);
  return keys;
}

std::string modelKeyList(std::string_view sep, std::string_view lastSep) {
  std::string out;
  for (std::size_t i = 0; i < kModelTable.size(); i++) {
    // With 11 keys, lastSep goes in at index 10.
    if (i > 0) out += i + 1 == kModelTable.size() ? lastSep : sep;
    out += kModelTable[i].key;
  }
  return out;
}

std::string nextBootFilesMissing(std::string_view why) {
  return fmt::format(
      "the Next's boot files are not in place ({}); start a Next on its own once, or run with -next-firmware setup, "
      "and they are fetched",
      why.empty() ? std::string_view("none were found") : why);
}

}  // namespace tarvo
