// A project's files as the launch configuration reads them: the bytes as an
// existing launch.json merged with a new entry (the merge must keep what it
// keeps and never read past the text), as an SLD file, and as an editor
// command line.
#include <sstream>

#include "app/remote/launch.hpp"
#include "fuzz/fuzz_target.hpp"

TARVO_FUZZ_TARGET(launch_json) {
  const std::string_view text = fuzz::AsText(data, size);
  static const std::vector<std::string> entries = {tarvo::launchEntry(0, "48k", "127.0.0.1", 14000, {})};
  (void)tarvo::mergeLaunchJSON(text, entries);
  for (const std::string& obj : tarvo::topLevelObjects(text)) (void)tarvo::jsonStringValue(obj, "name");
  std::istringstream in{std::string(text)};
  (void)tarvo::sldLabelsFrom(in);
  (void)tarvo::splitCommand(text);
  return 0;
}
