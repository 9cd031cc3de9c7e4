/*
 * Reports a second lock by the holding thread, by the mutex's name, and ends the process.
 */
#include "base/checked_mutex.hpp"

#include <cstdio>
#include <cstdlib>

namespace tarvo {

void CheckedMutex::relockFailed() const {
  std::fprintf(stderr,
               "fatal: %s is locked again by the thread that already holds it; this would hang for good "
               "(a caller that holds it calls code that takes it)\n",
               name_);
  // Flushed by hand because abort need not flush open streams.
  std::fflush(stderr);
  std::abort();
}

}  // namespace tarvo
