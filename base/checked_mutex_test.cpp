/*
 * Checks the owner record from inside and outside the holding thread, and that a second lock by
 * the holder aborts with its message.
 */
#include "base/checked_mutex.hpp"

#include <mutex>
#include <thread>

#include <gtest/gtest.h>

namespace tarvo {
namespace {

TEST(CheckedMutex, KnowsWhetherThisThreadHoldsIt) {
  CheckedMutex mu;
  EXPECT_FALSE(mu.HeldHere());
  {
    std::lock_guard lock(mu);
    EXPECT_TRUE(mu.HeldHere());
    bool elsewhere = true;
    // Joining at once makes it safe to read the result here, after the other thread has written
    // it.
    std::thread([&] { elsewhere = mu.HeldHere(); }).join();
    EXPECT_FALSE(elsewhere);
  }
  EXPECT_FALSE(mu.HeldHere());
}

TEST(CheckedMutex, AnotherThreadWaitsAndTryLockFails) {
  CheckedMutex mu;
  std::unique_lock lock(mu);
  // Starts as true so that the false below can only come from try_lock.
  bool got = true;
  std::thread([&] { got = mu.try_lock(); }).join();
  EXPECT_FALSE(got);
  lock.unlock();
  std::thread([&] {
    got = mu.try_lock();
    // The thread that took the mutex must also release it.
    if (got) mu.unlock();
  }).join();
  EXPECT_TRUE(got);
}

TEST(CheckedMutexDeathTest, LockingItAgainOnTheSameThreadAborts) {
  // This style runs the test program afresh for the child process instead of only forking it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  CheckedMutex mu{"the machine's lock"};
  EXPECT_DEATH(
      {
        std::lock_guard outer(mu);
        std::lock_guard inner(mu);
      },
      "fatal: the machine's lock is locked again by the thread that already holds it");
  // Each death statement runs in a child process, so mu is still free in this one.
  EXPECT_DEATH(
      {
        std::lock_guard outer(mu);
        (void)mu.try_lock();
      },
      "locked again");
}

}  // namespace
}  // namespace tarvo
