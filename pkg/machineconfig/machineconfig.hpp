// machines.json: the order, labels, group titles, separators and one level of
// submenus of the Machine menu's model rows.
//
// The menu bar loads it once, from the working folder only, and never writes it:
//
//   auto menu = machineconfig::Load("machines.json", machineconfig::DefaultDocument, modelKeys);
//   if (!menu) return fail(Wrap("embedded machines.json is invalid", menu.error()));
//   if (!menu->Warning.empty()) fmt::print(stderr, "{}\n", menu->Warning);
//   for (const machineconfig::Node& n : menu->Config.Items) ...
//
// A file is used whole or not at all: it must parse, pass the strict schema and
// hold every valid model id exactly once. Everything here runs on the main thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/error.hpp"
#include "base/types.hpp"
#include "pkg/jsonrecord/jsonrecord.hpp"
#include "pkg/machineconfig/default_document.hpp"
#include "validation/validation.hpp"

namespace machineconfig {

// One of "separator", "title", "model", "submenu".
using NodeType = std::string;
inline constexpr std::string_view NodeSeparator = "separator";  // a dividing line
inline constexpr std::string_view NodeTitle = "title";          // a heading that cannot be chosen
inline constexpr std::string_view NodeModel = "model";          // starts or switches to model ID
inline constexpr std::string_view NodeSubmenu = "submenu";      // opens Items

struct Node {
  NodeType Type;
  std::string ID;           // model key, for models
  std::string Label;        // for titles, models and submenus
  i64 Indent = 0;           // steps of two spaces before a title's or model's label
  std::vector<Node> Items;  // a submenu's nodes (no submenus among them)
  friend bool operator==(const Node&, const Node&) = default;
};

constexpr auto Fields(const Node*) {
  using jsonrecord::Field;
  return std::make_tuple(Field("type", &Node::Type), Field("id", &Node::ID), Field("label", &Node::Label),
                         Field("indent", &Node::Indent), Field("items", &Node::Items));
}

struct Config {
  i64 Version = 0;
  std::vector<Node> Items;
  friend bool operator==(const Config&, const Config&) = default;
};

constexpr auto Fields(const Config*) {
  using jsonrecord::Field;
  return std::make_tuple(Field("version", &Config::Version), Field("items", &Config::Items));
}

// What Load gives.
struct Result {
  machineconfig::Config Config;  // the layout to use
  bool FromDisk = false;         // it came from the file
  std::string DiskPath;          // the path Load was given
  std::string Warning;           // why a present file was not used; empty when none
};

// The strict schema of the file for the given model ids.
[[nodiscard]] std::shared_ptr<validation::Schema> ConfigSchema(const std::vector<std::string>& validIDs);

// Fails with "model coverage; missing: [..]; duplicated: [..]" (each list only
// when not empty, ids in validIDs order) unless every valid id occurs exactly
// once among the model nodes, those inside submenus included.
[[nodiscard]] tarvo::Result<void> checkCompleteness(const std::vector<Node>& nodes,
                                                    const std::vector<std::string>& validIDs);

// Decodes, validates and reads one document, then checks its coverage. Fails
// with "invalid JSON: ...", "schema validation failed: validation failed...",
// "internal error: valid-schema JSON failed to unmarshal into Config: ..." or
// checkCompleteness's error.
[[nodiscard]] tarvo::Result<Config> parseAndValidate(std::string_view data, const std::vector<std::string>& validIDs);

// The file at path when it is readable and passes parseAndValidate, else the
// default document (a readable file that fails gives the Warning "<path>: <error>
// (using the built-in default instead)"; one that cannot be read is passed over
// silently). Fails only when the default fails ("built-in default machines.json
// is itself invalid: ...").
[[nodiscard]] tarvo::Result<Result> Load(std::string_view path, std::string_view defaultDocument,
                                         const std::vector<std::string>& validIDs);

}  // namespace machineconfig
