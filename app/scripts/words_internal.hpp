// Small readers of a verb's words that several verb files share.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/types.hpp"

namespace tarvo::scriptwords {

// A decimal integer with an optional "+", as a whole word.
[[nodiscard]] std::optional<i64> decimal(std::string_view s);
// s without its trailing spaces.
[[nodiscard]] std::string rightTrimmed(std::string s);
// A row word of 0-23; "row must be 0..23".
[[nodiscard]] Result<int> screenRow(std::string_view word);

}  // namespace tarvo::scriptwords
