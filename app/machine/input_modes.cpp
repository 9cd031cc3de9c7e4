/*
 * Turns option words into joystick and mouse modes and back. The resolve functions are the entry
 * for a full option value: they settle "auto" from the model and pass anything else to the
 * parsers, which know no model. Words and model keys go through word() first, so case and
 * surrounding spaces do not matter.
 */
#include "app/machine/input_modes.hpp"

#include <array>
#include <string>

#include "base/quote.hpp"
#include "base/text.hpp"

namespace tarvo {

namespace {

// The order is that of JoystickMode's values: String uses the value as an index and
// ParseJoystickMode casts the index back. A word added or moved here without the enum would shift
// the modes after it.
constexpr std::array<std::string_view, 9> kJoystickWords = {
    "none", "kempston", "kempston2", "kempston-both", "sinclair1", "sinclair2", "sinclair-both", "cursor", "next"};

std::string word(std::string_view text) { return ToLower(TrimSpace(text)); }

bool isNext(std::string_view model) { return word(model) == "next"; }

}  // namespace

std::string_view String(JoystickMode mode) {
  const int v = int(mode);
  return v >= 0 && v < int(kJoystickWords.size()) ? kJoystickWords[std::size_t(v)] : kJoystickWords[0];
}

std::string_view String(MouseMode mode) {
  switch (mode) {
    case MouseMode::Kempston: return "kempston";
    case MouseMode::AMX: return "amx";
    default: return "none";
  }
}

Result<JoystickMode> ParseJoystickMode(std::string_view text) {
  const std::string w = word(text);
  if (w.empty()) return JoystickMode::None;
  // The alias is not in the table, so it needs its own test before the loop; String gives
  // "sinclair1" for it.
  if (w == "sinclair") return JoystickMode::Sinclair1;
  for (std::size_t i = 0; i < kJoystickWords.size(); i++)
    if (w == kJoystickWords[i]) return JoystickMode(int(i));
  return Failf(
      "unknown -joystick mode {}: valid values are none, kempston, kempston2, kempston-both, sinclair (alias for "
      "sinclair1), sinclair1, sinclair2, sinclair-both, auto",
      Quote(text));
}

JoystickMode defaultJoystickModeForModel(std::string_view model) {
  const std::string m = word(model);
  if (m == "next") return JoystickMode::Next;
  if (m == "plus2" || m == "plus2a" || m == "plus3" || m == "spanishplus2" || m == "spanishplus3")
    return JoystickMode::SinclairBoth;
  return JoystickMode::None;
}

Result<JoystickMode> resolveJoystickMode(std::string_view value, std::string_view model) {
  if (word(value) == "auto") return defaultJoystickModeForModel(model);
  return ParseJoystickMode(value);
}

Result<MouseMode> ParseMouseMode(std::string_view text) {
  const std::string w = word(text);
  if (w.empty() || w == "none") return MouseMode::None;
  if (w == "kempston") return MouseMode::Kempston;
  if (w == "amx") return MouseMode::AMX;
  return Failf("unknown -mouse mode {}: valid values are none, kempston, amx", Quote(text));
}

Result<MouseMode> resolveMouseMode(std::string_view value, std::string_view model) {
  if (word(value) == "auto") return isNext(model) ? MouseMode::Kempston : MouseMode::None;
  auto mode = ParseMouseMode(value);
  // The mode is looked at only when parsing succeeded; a parse error falls through to the return
  // below with its own message.
  if (mode && *mode == MouseMode::AMX && isNext(model))
    return Failf("-mouse amx is not available with -model next: a Next's mouse is a Kempston mouse");
  return mode;
}

}  // namespace tarvo
