// The settings file as the program reads it: read, or refused with a message
// the user can act on.
#include "fuzz/fuzz_target.hpp"
#include "pkg/settingsconfig/settings.hpp"

TARVO_FUZZ_TARGET(settings) {
  static const std::vector<std::string> themes{"Dark", "Light", "Spectrum"};
  static const std::vector<std::string> fonts{"Spleen", "Terminus"};
  auto s = settingsconfig::parseAndValidate(fuzz::AsText(data, size), themes, fonts);
  if (s) {
    // A record read from a file is saved, and reads back the same (its paths
    // too, whatever bytes their escapes stand for).
    auto text = settingsconfig::Encode(*s);
    if (!text) __builtin_trap();
    auto again = settingsconfig::parseAndValidate(*text, themes, fonts);
    if (!again || !(*again == *s)) __builtin_trap();
  } else if (s.error().Message().starts_with("internal error")) {
    __builtin_trap();  // a user's file is refused with a validation message, never an internal one
  }
  return 0;
}
