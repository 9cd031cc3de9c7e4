// Lexical path helpers with the host's (POSIX) rules, as the program prints
// paths: Join("./rom", "48.rom") is "rom/48.rom".
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace tarvo {

// The shortest equivalent path: repeated slashes folded, "." elements removed,
// ".." resolved lexically; "" becomes ".".
[[nodiscard]] std::string CleanPath(std::string_view p);

// The non-empty elements joined with "/" and cleaned; all empty gives "".
[[nodiscard]] std::string JoinPath(std::initializer_list<std::string_view> elems);

// The path made absolute against the working folder and cleaned; empty when
// the working folder cannot be read.
[[nodiscard]] std::string AbsPath(std::string_view p);

// Whether two paths name one file by their text: both made absolute and then
// equal byte for byte. No case folding and no resolution of links; false when
// either cannot be made absolute.
[[nodiscard]] bool same(std::string_view a, std::string_view b);

// The user's configuration folder from the values of $XDG_CONFIG_HOME and
// $HOME (null or empty: unset): the first when set, else $HOME/.config.
// Errors: "path in $XDG_CONFIG_HOME is relative", "neither $XDG_CONFIG_HOME
// nor $HOME are defined".
[[nodiscard]] Result<std::string> ConfigHomeFrom(const char* xdgConfigHome, const char* home);
// The same from the environment (read on the caller's thread).
[[nodiscard]] Result<std::string> ConfigHome();

}  // namespace tarvo
