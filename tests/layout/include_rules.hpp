// The include rule between the tree's folders: which folder may include which.
//
//   auto v = layout::CheckInclude("app/machine/memory.cpp", 12, "app/display/backdrop.hpp");
//   if (v) fmt::print("{}\n", v->Text());   // names the file, the line and the edge
//   auto all = layout::CheckTree(sourceDir); // every include of every .cpp/.hpp/.h file
//
// The table of folders lives once, in include_rules.cpp. Between the app's
// folders an edge is allowed when the table allows it directly or through a
// chain of allowed app folders (typing -> machine -> sound). The core tier
// never reaches SDL, gfx, kovui or canvas; SDL itself is included only by gfx
// and the SDL back ends of kovui and canvas. Everything here is pure apart
// from CheckTree, which reads the files.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace layout {

// One include the rule forbids.
struct Violation {
  std::string file;      // relative to the source folder
  int line = 0;          // 1-based
  std::string included;  // as written between the quotes or brackets
  std::string reason;    // "app/machine may not include app/display"

  // "app/machine/memory.cpp:12: includes \"app/display/backdrop.hpp\": app/machine may not include app/display"
  [[nodiscard]] std::string Text() const;
};

// The rule's verdict on one include of file (a path relative to the source
// folder) at line: the violation, or none when the edge is allowed or the
// included file is outside the tree (the standard library, fmt, ...).
[[nodiscard]] std::optional<Violation> CheckInclude(std::string_view file, int line, std::string_view included);

// One #include line of a source text.
struct IncludeLine {
  int line = 0;
  std::string path;
};
// The includes of a source text, in order: lines of the form
// #include "path" or #include <path>, spaces allowed around the '#'.
[[nodiscard]] std::vector<IncludeLine> ScanIncludes(std::string_view text);

// What a walk over a tree found.
struct TreeReport {
  int files = 0;                      // source files read
  std::vector<Violation> violations;  // in path order, then line order
};
// Checks every include of the .cpp, .hpp and .h files under root, skipping
// hidden folders and build folders (any folder whose name starts with
// "build"). Fails when the folder cannot be walked or a file cannot be read.
[[nodiscard]] tarvo::Result<TreeReport> CheckTree(const std::filesystem::path& root);

}  // namespace layout
