// Progress of a download or a copy: the bar and its caption.
#pragma once

#include <string>

#include "base/types.hpp"
#include "kovui/renderer.hpp"
#include "kovui/theme.hpp"

namespace kovui {

// The bar: Field background, the done part (done capped at total) in
// SelFill, a Border outline. Only background and outline when total or done
// is 0 or less.
void DrawProgressBar(Renderer& r, Rect rect, i64 done, i64 total, const Theme& theme);
// The caption in megabytes (bytes / 1,048,576, one decimal): with a total,
// " 50%   1.5 MB of 3.0 MB"; without one, only the done size ("2.0 MB"); the
// empty text when there is neither.
[[nodiscard]] std::string ProgressText(i64 done, i64 total);

}  // namespace kovui
