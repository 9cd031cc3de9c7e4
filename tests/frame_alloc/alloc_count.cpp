/*
 * Routes the replaced operator new forms through two helpers, one for plain and one for
 * over-aligned requests, which add to a per-thread total while that thread's flag is on.
 * AllocationCount turns the flag on for its lifetime and reports how far the total has moved.
 * Deletes leave the total alone, so freeing never offsets an allocation.
 */
#include "tests/frame_alloc/alloc_count.hpp"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace tarvo::test {
namespace {

thread_local bool counting = false;
thread_local u64 allocations = 0;

// A zero-byte request asks for one byte, since malloc(0) may return null, which would read as
// failure here. The count goes up before malloc, so a failed request counts too.
void* take(std::size_t n) {
  if (counting) ++allocations;
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}

void* takeAligned(std::size_t n, std::align_val_t a) {
  if (counting) ++allocations;
  const std::size_t al = std::max(std::size_t(a), sizeof(void*));
  // Rounded up because aligned_alloc wants a multiple of the alignment: n = 20 with al = 16 gives
  // 35 / 16 * 16 = 32. Zero stays 0 and is replaced by al below.
  const std::size_t size = (n + al - 1) / al * al;
  if (void* p = std::aligned_alloc(al, size == 0 ? al : size)) return p;
  throw std::bad_alloc();
}

}  // namespace

// The total is never reset, and the earlier flag is restored on destruction, so counts can nest:
// an inner one ending leaves the outer one counting.
AllocationCount::AllocationCount() : start_(allocations), was_(counting) { counting = true; }
AllocationCount::~AllocationCount() { counting = was_; }
u64 AllocationCount::made() const { return allocations - start_; }

}  // namespace tarvo::test

// The replacements: every form of new and delete.
void* operator new(std::size_t n) { return tarvo::test::take(n); }
void* operator new[](std::size_t n) { return tarvo::test::take(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  // An exception leaving a noexcept function would terminate the program, so failure becomes null
  // here.
  try {
    return tarvo::test::take(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return operator new(n, std::nothrow); }
void* operator new(std::size_t n, std::align_val_t a) { return tarvo::test::takeAligned(n, a); }
void* operator new[](std::size_t n, std::align_val_t a) { return tarvo::test::takeAligned(n, a); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  try {
    return tarvo::test::takeAligned(n, a);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return operator new(n, a, std::nothrow);
}
// free accepts blocks from both malloc and aligned_alloc, so each delete form can ignore its size
// and alignment.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
