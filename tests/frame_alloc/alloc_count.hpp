// A count of the allocations made through operator new on one thread. The
// program's operator new and delete are replaced (in alloc_count.cpp) by ones
// that use malloc and free and count while counting is on for the calling
// thread; a binary that links this file gets them.
//
//   tarvo::test::AllocationCount count;  // counting from here on this thread
//   ... work ...
//   EXPECT_EQ(count.made(), 0u);
#pragma once

#include "base/types.hpp"

namespace tarvo::test {

class AllocationCount {
 public:
  AllocationCount();
  ~AllocationCount();
  AllocationCount(const AllocationCount&) = delete;
  AllocationCount& operator=(const AllocationCount&) = delete;
  // Allocations made on this thread since construction.
  [[nodiscard]] u64 made() const;

 private:
  u64 start_ = 0;
  bool was_ = false;
};

}  // namespace tarvo::test
