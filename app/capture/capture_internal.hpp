// Helpers of the capture folder that other folders do not use.
#pragma once

#include <string>

#include "base/error.hpp"

namespace tarvo {

// shot_names.cpp
// Makes dir and its parents (0755); fails when a part exists and is not a
// folder, or the file system refuses.
[[nodiscard]] Result<void> makeFolders(const std::string& dir);

}  // namespace tarvo
