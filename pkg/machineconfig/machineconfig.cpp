/*
 * Reads the Machine menu's layout from a file and falls back to a default document when the file
 * cannot be used. Load sends either text through parseAndValidate, which checks it against a
 * schema built from the valid model ids, decodes it into a Config and then counts the models. The
 * count is a separate step because the schema describes nodes one by one and does not say that an
 * id is missing or used twice.
 */
#include "pkg/machineconfig/machineconfig.hpp"

#include <map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/file.hpp"
#include "validation/builders/builders.hpp"

namespace machineconfig {

namespace b = validation::builders;

namespace {

// A menu layout larger than this is not read.
constexpr size_t kMaxFileSize = 16 << 20;

// The one-value enum ties each alternative of nodeSchema to a single type.
std::shared_ptr<b::ObjectSchema> kindOnly(std::string_view type) {
  return b::Object()->Field("type", b::String()->Enum({std::string(type)})->Required());
}

std::shared_ptr<b::StringSchema> label() { return b::String()->MinLength(1)->Required(); }

// The largest integer a JSON number holds exactly (2^53 - 1); it fits every
// integer field, so a valid file always reads into the record.
constexpr double kMaxInteger = 9007199254740991.0;

// Not required: a node without indent keeps the record's default of 0.
std::shared_ptr<b::NumberSchema> indent() { return b::Number()->Integer()->Min(0)->Max(kMaxInteger); }

std::shared_ptr<validation::Schema> nodeSchema(const std::vector<std::string>& validIDs, bool submenus) {
  std::vector<std::shared_ptr<validation::Schema>> kinds = {
      kindOnly(NodeSeparator),
      kindOnly(NodeTitle)->Field("label", label())->Field("indent", indent()),
      kindOnly(NodeModel)
          ->Field("id", b::String()->Enum(validIDs)->Required())
          ->Field("label", label())
          ->Field("indent", indent()),
  };
  if (submenus) {
    // Passing false leaves the submenu kind out of the inner schema, which both forbids nested
    // submenus and ends the recursion.
    kinds.push_back(kindOnly(NodeSubmenu)
                        ->Field("label", label())
                        ->Field("items", b::Array()->MinItems(1)->Elements(nodeSchema(validIDs, false))->Required()));
  }
  return b::Or(std::move(kinds));
}

void countModels(const std::vector<Node>& nodes, std::map<std::string, int>& counts) {
  for (const Node& n : nodes) {
    if (n.Type == NodeModel) counts[n.ID]++;
    if (n.Type == NodeSubmenu) countModels(n.Items, counts);
  }
}

}  // namespace

std::shared_ptr<validation::Schema> ConfigSchema(const std::vector<std::string>& validIDs) {
  // Any whole version from 1 up passes; nothing in this namespace acts on its value.
  return b::Object()
      ->Field("version", b::Number()->Integer()->Min(1)->Max(kMaxInteger)->Required())
      ->Field("items", b::Array()->MinItems(1)->Elements(nodeSchema(validIDs, true))->Required());
}

// For valid ids 48k and 128k and two 48k nodes the error reads "model coverage; missing: [128k];
// duplicated: [48k]". An id outside validIDs is not reported here; the schema's enum has to reject
// it beforehand.
tarvo::Result<void> checkCompleteness(const std::vector<Node>& nodes, const std::vector<std::string>& validIDs) {
  std::map<std::string, int> counts;
  countModels(nodes, counts);
  std::vector<std::string> missing, duplicated;
  for (const std::string& id : validIDs) {
    // Indexing the map gives 0 for an id that no node used, which marks it as missing.
    const int n = counts[id];
    if (n == 0) missing.push_back(id);
    if (n > 1) duplicated.push_back(id);
  }
  if (missing.empty() && duplicated.empty()) return {};
  std::string text = "model coverage";
  if (!missing.empty()) text += fmt::format("; missing: [{}]", fmt::join(missing, " "));
  if (!duplicated.empty()) text += fmt::format("; duplicated: [{}]", fmt::join(duplicated, " "));
  return tarvo::Fail(tarvo::Error(std::move(text)));
}

tarvo::Result<Config> parseAndValidate(std::string_view data, const std::vector<std::string>& validIDs) {
  // The schema must come first, because Decode alone ignores unknown keys and leaves missing ones
  // at their defaults.
  auto parsed = validation::ParseStrictObject(data, *ConfigSchema(validIDs));
  if (!parsed) return tarvo::Fail(parsed.error());
  const nlohmann::ordered_json& doc = *parsed;
  auto cfg = jsonrecord::Decode<Config>(doc);
  // Reached only when schema and record disagree, say after a field's type was changed in one of
  // them.
  if (!cfg)
    return tarvo::Fail(tarvo::Wrap("internal error: valid-schema JSON failed to unmarshal into Config", cfg.error()));
  if (auto r = checkCompleteness(cfg->Items, validIDs); !r) return tarvo::Fail(r.error());
  return cfg;
}

tarvo::Result<Result> Load(std::string_view path, std::string_view defaultDocument,
                           const std::vector<std::string>& validIDs) {
  Result res;
  res.DiskPath = std::string(path);
  // A file that is missing or cannot be read gives the built-in default
  // quietly; one too large to be a menu layout is reported.
  auto read = path.empty() ? tarvo::Result<std::vector<u8>>(tarvo::Fail(tarvo::Error(tarvo::ErrNotExist)))
                           : tarvo::ReadFile(res.DiskPath, kMaxFileSize);
  // An empty path became a not-found error above, so it matches neither branch and reaches the
  // default without a warning.
  if (!read && tarvo::Is(read.error(), tarvo::ErrTooLarge)) {
    res.Warning = fmt::format("{}: {} (using the built-in default instead)", path, read.error());
  } else if (read) {
    const std::string content(read->begin(), read->end());
    auto cfg = parseAndValidate(content, validIDs);
    if (cfg) {
      res.Config = std::move(*cfg);
      res.FromDisk = true;
      return res;
    }
    res.Warning = fmt::format("{}: {} (using the built-in default instead)", path, cfg.error());
  }
  // A Warning set above stays in res and FromDisk stays false, so the caller gets a working layout
  // and the reason the file was passed over.
  auto def = parseAndValidate(defaultDocument, validIDs);
  if (!def) return tarvo::Fail(tarvo::Wrap("built-in default machines.json is itself invalid", def.error()));
  res.Config = std::move(*def);
  return res;
}

}  // namespace machineconfig
