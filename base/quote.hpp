// Go-style quoting for messages that print a value with %q.
#pragma once

#include <string>
#include <string_view>

namespace tarvo {

// Quote returns s in double quotes with Go's escapes: \a \b \f \n \r \t \v \\ \",
// other control characters and invalid UTF-8 bytes as \xNN, non-printable code
// points as \uNNNN or \UNNNNNNNN; printable Unicode is kept as it is.
[[nodiscard]] std::string Quote(std::string_view s);

}  // namespace tarvo
