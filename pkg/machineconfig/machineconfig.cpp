#include "pkg/machineconfig/machineconfig.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "validation/builders/builders.hpp"

namespace machineconfig {

namespace b = validation::builders;

namespace {

// A menu layout larger than this is not read.
constexpr size_t kMaxFileSize = 16 << 20;

enum class Read { Ok, Unreadable, TooLarge };

Read readFile(const std::string& path, std::string& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Read::Unreadable;
  Read status = Read::Ok;
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      status = Read::Unreadable;
      break;
    }
    if (n == 0) break;
    if (out.size() + static_cast<size_t>(n) > kMaxFileSize) {
      status = Read::TooLarge;
      break;
    }
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return status;
}

std::shared_ptr<b::ObjectSchema> kindOnly(std::string_view type) {
  return b::Object()->Field("type", b::String()->Enum({std::string(type)})->Required());
}

std::shared_ptr<b::StringSchema> label() { return b::String()->MinLength(1)->Required(); }

std::shared_ptr<b::NumberSchema> indent() { return b::Number()->Integer()->Min(0); }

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
  return b::Object()
      ->Field("version", b::Number()->Integer()->Min(1)->Required())
      ->Field("items", b::Array()->MinItems(1)->Elements(nodeSchema(validIDs, true))->Required());
}

tarvo::Result<void> checkCompleteness(const std::vector<Node>& nodes, const std::vector<std::string>& validIDs) {
  std::map<std::string, int> counts;
  countModels(nodes, counts);
  std::vector<std::string> missing, duplicated;
  for (const std::string& id : validIDs) {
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
  auto parsed = validation::ParseStrictObject(data, *ConfigSchema(validIDs));
  if (!parsed) return tarvo::Fail(parsed.error());
  const nlohmann::ordered_json& doc = *parsed;
  auto cfg = jsonrecord::Decode<Config>(doc);
  if (!cfg) return tarvo::Fail(tarvo::Wrap("internal error: valid-schema JSON failed to unmarshal into Config", cfg.error()));
  if (auto r = checkCompleteness(cfg->Items, validIDs); !r) return tarvo::Fail(r.error());
  return cfg;
}

tarvo::Result<Result> Load(std::string_view path, std::string_view defaultDocument,
                           const std::vector<std::string>& validIDs) {
  Result res;
  res.DiskPath = std::string(path);
  std::string content;
  const Read read = path.empty() ? Read::Unreadable : readFile(res.DiskPath, content);
  if (read == Read::TooLarge) {
    res.Warning = fmt::format("{}: file is larger than {} bytes (using the built-in default instead)", path, kMaxFileSize);
  } else if (read == Read::Ok) {
    auto cfg = parseAndValidate(content, validIDs);
    if (cfg) {
      res.Config = std::move(*cfg);
      res.FromDisk = true;
      return res;
    }
    res.Warning = fmt::format("{}: {} (using the built-in default instead)", path, cfg.error());
  }
  auto def = parseAndValidate(defaultDocument, validIDs);
  if (!def) return tarvo::Fail(tarvo::Wrap("built-in default machines.json is itself invalid", def.error()));
  res.Config = std::move(*def);
  return res;
}

}  // namespace machineconfig
