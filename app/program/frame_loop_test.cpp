#include "app/program/frame_loop.hpp"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

TEST(ConfirmQuit, ASecondPressWithinTwoSecondsQuits) {
  struct Case {
    std::vector<double> presses;  // seconds on the window's clock
    std::vector<bool> quits;
  };
  const Case cases[] = {
      {{1.0, 2.0}, {false, true}},
      {{1.0, 3.0}, {false, true}},           // exactly 2 s still counts
      {{1.0, 3.5, 4.0}, {false, false, true}},  // after 2.5 s a new first press
      {{1.0, 2.0, 2.5}, {false, true, false}},  // a quit clears the pending press
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.presses));
    double first = 0;
    for (std::size_t i = 0; i < c.presses.size(); ++i) EXPECT_EQ(confirmQuitAt(c.presses[i], first), c.quits[i]) << i;
  }
}

}  // namespace
}  // namespace tarvo
