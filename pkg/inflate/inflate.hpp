// Inflating a zlib stream from an untrusted file without letting it grow
// past what the caller will keep.
//
//   auto out = inflate::UpTo(data, kLimit);
//   if (!out) ...                         // damaged or cut short
//   if (out->size() > kLimit) ...         // a bomb: refuse it
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "base/error.hpp"
#include "base/types.hpp"

namespace tarvo::inflate {

// Inflates the zlib stream in. Stops as soon as the output passes limit
// bytes and returns the limit and one byte more, so a result longer than
// limit means the stream holds more. Fails on damaged data and on a stream cut short
// ("unexpected end of data").
[[nodiscard]] Result<std::vector<u8>> UpTo(std::span<const u8> in, std::size_t limit);

}  // namespace tarvo::inflate
