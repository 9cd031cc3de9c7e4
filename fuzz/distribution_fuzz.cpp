// A downloaded distribution: the bytes as the zip archive FromZip takes apart
// into a folder of its own, and as a Content-Range header value.
#include <filesystem>
#include <fstream>
#include <string>

#include <stdlib.h>

#include "fuzz/fuzz_target.hpp"
#include "pkg/nextcard/setup.hpp"

TARVO_FUZZ_TARGET(distribution) {
  (void)fetch::contentRangeStart(std::string_view(reinterpret_cast<const char*>(data), size));
  std::string tmpl = (std::filesystem::temp_directory_path() / "tarvo-fuzz-dist-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) return 0;
  const std::string zip = tmpl + "/distribution.zip";
  std::ofstream(zip, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  (void)nextcard::FromZip(fetch::CancelToken(), zip, tmpl, nullptr);
  std::error_code ec;
  std::filesystem::remove_all(tmpl, ec);
  return 0;
}
