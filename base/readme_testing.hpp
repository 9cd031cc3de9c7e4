// Test helper: a section of the repository's README, for tests that hold the
// program's words and the README's to each other. Include only from tests.
//
//   const std::string usingIt = ReadmeSection(TARVO_TESTDATA_DIR, "Using it");
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace tarvo {

// The text from the "## heading" line to the next "## " heading, or "" when
// the README or the heading is missing. testdata is a package's testdata
// folder (app/<package>/testdata), three levels below the repository.
inline std::string ReadmeSection(const std::filesystem::path& testdata, std::string_view heading) {
  std::ifstream in(testdata.parent_path().parent_path().parent_path() / "README.md");
  if (!in) return "";
  std::stringstream text;
  text << in.rdbuf();
  const std::string readme = text.str();
  const std::size_t from = readme.find("\n## " + std::string(heading) + "\n");
  if (from == std::string::npos) return "";
  return readme.substr(from, readme.find("\n## ", from + 1) - from);
}

}  // namespace tarvo
