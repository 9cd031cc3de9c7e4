// The settings file as the program reads it: read, or refused with a message
// the user can act on.
#include "fuzz/fuzz_target.hpp"
#include "pkg/settingsconfig/settings.hpp"

TARVO_FUZZ_TARGET(settings) {
  static const std::vector<std::string> themes{"Dark", "Light", "Spectrum"};
  static const std::vector<std::string> fonts{"Spleen", "Terminus"};
  auto s = settingsconfig::parseAndValidate(fuzz::AsText(data, size), themes, fonts);
  if (s) {
    (void)settingsconfig::Encode(*s);
  } else if (s.error().Message().starts_with("internal error")) {
    __builtin_trap();  // a user's file is refused with a validation message, never an internal one
  }
  return 0;
}
