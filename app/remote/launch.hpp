// The outside debugger's launch configuration: DeZog entries for the DZRP
// listeners, one per machine, written into a project's .vscode/launch.json
// (merged with the entries already there), printed, or handed to the editor.
//
//   auto text = launchJSON("127.0.0.1", {14000}, {"48k"});
//   auto path = writeLaunchFile("/home/me/game", "127.0.0.1", {14000}, {"48k"});
//
// The merge reads launch.json with a small scanner that knows strings,
// "//" and "/* */" comments and brackets, and keeps everything it does not
// replace byte for byte. Everything here runs on the window thread.
#pragma once

#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "base/types.hpp"

namespace tarvo {

// What the project folder tells; an empty hint is written as its placeholder
// ("prog.sld", "prog.bin", "main", "stack_top") with a comment line.
struct launchHints {
  std::string sldFile, binFile, startLabel, stackLabel;
};

struct sldLabel {
  std::string name;
  i64 addr = 0;
  friend bool operator==(const sldLabel&, const sldLabel&) = default;
};

// One entry, for the machine at the zero-based index.
[[nodiscard]] std::string launchEntry(size_t index, std::string_view model, std::string_view host, int port,
                                      const launchHints& hints);
// One entry per port; a missing model name is "48K".
[[nodiscard]] std::vector<std::string> launchEntries(std::string_view host, const std::vector<int>& ports,
                                                     const std::vector<std::string>& models, const launchHints& hints);
[[nodiscard]] std::string launchJSONWith(std::string_view host, const std::vector<int>& ports,
                                         const std::vector<std::string>& models, const launchHints& hints);
[[nodiscard]] std::string launchJSON(std::string_view host, const std::vector<int>& ports,
                                     const std::vector<std::string>& models);

// ---- the scanner (positions are byte offsets; -1 is none) ----
[[nodiscard]] size_t skipLineComment(std::string_view text, size_t pos);
[[nodiscard]] size_t skipBlockComment(std::string_view text, size_t pos);
[[nodiscard]] long indexOutsideStrings(std::string_view text, std::string_view needle);
[[nodiscard]] long matchBracket(std::string_view text, size_t open);
[[nodiscard]] std::vector<std::string> topLevelObjects(std::string_view text);
[[nodiscard]] std::string jsonStringValue(std::string_view object, std::string_view key);

// The "[" and the matching "]" of the configurations array.
[[nodiscard]] Result<std::pair<size_t, size_t>> findConfigurationsArray(std::string_view text);
// The entries first, then every entry that is not the program's own.
[[nodiscard]] Result<std::string> mergeLaunchJSON(std::string_view text, const std::vector<std::string>& entries);

// The labels of an SLD file; none when it cannot be read.
[[nodiscard]] std::vector<sldLabel> sldLabels(const std::string& path);
[[nodiscard]] std::vector<sldLabel> sldLabelsFrom(std::istream& in);
[[nodiscard]] launchHints projectHints(const std::string& folder);

// Writes folder/.vscode/launch.json (merging into one that is there) through
// a temporary file renamed over it, so a failed write leaves the old file
// whole; the path written.
[[nodiscard]] Result<std::string> writeLaunchFile(const std::string& folder, std::string_view host,
                                                  const std::vector<int>& ports,
                                                  const std::vector<std::string>& models);

// The configuration of the running DZRP service; empty text: none.
struct DZRPConfig {
  std::string text, host;
  std::vector<int> ports;
  std::vector<std::string> models;
};
[[nodiscard]] DZRPConfig attachDZRPConfig(std::string_view host, std::vector<int> ports,
                                          std::vector<std::string> models);
// Into the project folder of a path chosen in the file dialog (the chosen
// file's folder, or its parent when that folder is ".vscode").
[[nodiscard]] Result<std::string> writeDZRPConfigAt(const DZRPConfig& config, const std::string& chosen);

// Words of a command line: blanks split, '...' and "..." quote, no escapes.
[[nodiscard]] std::vector<std::string> splitCommand(std::string_view line);

// "Write DeZog config...": the notice.
[[nodiscard]] std::string writeDZRPConfigChosen(const DZRPConfig& config, const std::string& chosen);
// "Open in VS Code...": writes the configuration, then starts the editor
// (editorCommand, "code" when blank) with "-n" and the project folder, in a
// process group of its own and with no shell. The started process id goes
// to started (the caller reaps it); the notice comes back.
[[nodiscard]] std::string openInVSCodeChosen(const DZRPConfig& config, const std::string& chosen,
                                             std::string_view editorCommand, std::vector<int>& started);
// Reaps the editors that have ended (waitpid with WNOHANG), forgetting them.
void reapEditors(std::vector<int>& started);

}  // namespace tarvo
