// The rename and delete question of the file windows, by the names the tapes
// window uses; the question itself is app/ui/question.hpp.
#pragma once

#include "app/ui/question.hpp"

namespace tarvo {

inline constexpr int kQuestionRename = kAskRename, kQuestionConfirm = kAskConfirm, kQuestionDelete = kAskDelete;

}  // namespace tarvo
