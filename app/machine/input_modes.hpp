// The joystick and mouse interfaces a machine can have, and the option words
// that choose them (-joystick, -mouse; start-up and the live model switch).
#pragma once

#include <string_view>

#include "app/machine/ports.hpp"
#include "base/error.hpp"

namespace tarvo {

// The option word of a mode; "none" for a value outside 0-8.
[[nodiscard]] std::string_view String(JoystickMode mode);
// "none", "kempston" or "amx"; "none" for any other value.
[[nodiscard]] std::string_view String(MouseMode mode);

// The text trimmed and lower-cased: "" and "none", "kempston", "kempston2",
// "kempston-both", "sinclair" or "sinclair1", "sinclair2", "sinclair-both",
// "cursor", "next". Anything else fails with "unknown -joystick mode %q: ...".
[[nodiscard]] Result<JoystickMode> ParseJoystickMode(std::string_view text);
// The joystick a model has built in (model key trimmed, any case): next for
// the Next, sinclair-both for the +2, +2A and +3 families, else none.
[[nodiscard]] JoystickMode defaultJoystickModeForModel(std::string_view model);
// "auto" (trimmed, any case) gives the model's own joystick; anything else is
// parsed.
[[nodiscard]] Result<JoystickMode> resolveJoystickMode(std::string_view value, std::string_view model);

// The text trimmed and lower-cased: "" and "none", "kempston", "amx"; else
// "unknown -mouse mode %q: valid values are none, kempston, amx".
[[nodiscard]] Result<MouseMode> ParseMouseMode(std::string_view text);
// "auto" gives kempston on a Next and none elsewhere; amx on a Next is
// refused (its mouse is a Kempston mouse).
[[nodiscard]] Result<MouseMode> resolveMouseMode(std::string_view value, std::string_view model);

}  // namespace tarvo
