// TARVO_ASSERT: a broken precondition of our own code. Checked in every build
// type (the checks guard programming mistakes, never bad input, and are kept
// out of hot loops), it prints the condition and where it failed, then aborts.
#pragma once

namespace tarvo::detail {
[[noreturn]] void AssertFailed(const char* cond, const char* file, int line, const char* msg);
}  // namespace tarvo::detail

#define TARVO_ASSERT(cond) ((cond) ? (void)0 : ::tarvo::detail::AssertFailed(#cond, __FILE__, __LINE__, nullptr))
#define TARVO_ASSERT_MSG(cond, msg) ((cond) ? (void)0 : ::tarvo::detail::AssertFailed(#cond, __FILE__, __LINE__, (msg)))
