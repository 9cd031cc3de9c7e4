// CheckedMutex: a mutex that knows the thread holding it.
//
// A std::mutex locked a second time by the thread that already holds it
// never returns: the program freezes with no word of why. CheckedMutex
// records its owner and, when the owner locks it again, prints what
// happened and aborts, so the mistake fails the test or the run that
// reaches it with a message instead of hanging. It is otherwise a plain
// mutex (lock, try_lock, unlock: std::lock_guard and std::unique_lock take
// it) and costs one relaxed atomic store per lock and unlock; the check is
// on in every build type.
//
//   CheckedMutex mu{"the machine's lock"};
//   std::lock_guard lock(mu);
//   TARVO_ASSERT(mu.HeldHere());
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

namespace tarvo {

class CheckedMutex {
 public:
  // name: what the abort message calls the mutex; a string that outlives it.
  explicit CheckedMutex(const char* name = "a mutex") : name_(name) {}
  CheckedMutex(const CheckedMutex&) = delete;
  CheckedMutex& operator=(const CheckedMutex&) = delete;

  // Waits for the mutex; aborts when this thread already holds it.
  void lock() {
    if (HeldHere()) relockFailed();
    mu_.lock();
    owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  }
  // Takes the mutex when it is free; aborts when this thread already holds it.
  [[nodiscard]] bool try_lock() {
    if (HeldHere()) relockFailed();
    if (!mu_.try_lock()) return false;
    owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    return true;
  }
  void unlock() {
    owner_.store(std::thread::id(), std::memory_order_relaxed);
    mu_.unlock();
  }
  // Whether the calling thread holds the mutex. Only the owner itself can
  // see its own id here, so the answer is exact for the calling thread.
  [[nodiscard]] bool HeldHere() const { return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id(); }

 private:
  [[noreturn]] void relockFailed() const;

  std::mutex mu_;
  std::atomic<std::thread::id> owner_{};
  const char* name_;
};

}  // namespace tarvo
