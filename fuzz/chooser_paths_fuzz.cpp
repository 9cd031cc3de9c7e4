// The file chooser's texts: a pasted path, its base name, a name against a
// glob pattern and against a filter's extensions (fields split at NUL bytes).
#include "fuzz/fuzz_target.hpp"
#include "kovui/dialog_paths.hpp"
#include "kovui/dialog_view.hpp"

TARVO_FUZZ_TARGET(chooser_paths) {
  const std::string_view text = fuzz::AsText(data, size);
  const std::string pasted = kovui::normalizePasted(text);
  (void)kovui::baseOf(pasted);
  (void)kovui::isAbsPath(pasted);
  std::vector<std::string> f = fuzz::Split(text, '\0');
  if (f.size() >= 2) {
    (void)kovui::globMatch(f[0], f[1]);
    const std::vector<std::string> exts(f.begin() + 1, f.end());
    (void)kovui::matchFilter(f[0], exts);
  }
  return 0;
}
