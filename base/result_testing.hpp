// Test helper for table cases over Result-returning functions: a case either
// wants a value or the whole text of an error. Include only from tests.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "base/error.hpp"

namespace tarvo::test {

// With err empty, r must hold want; otherwise r must fail with exactly err.
template <class T, class W>
void ExpectResult(const Result<T>& r, const W& want, const std::string& err) {
  if (err.empty()) {
    ASSERT_TRUE(r.has_value()) << r.error().Message();
    EXPECT_EQ(*r, want);
  } else {
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Message(), err);
  }
}

}  // namespace tarvo::test
