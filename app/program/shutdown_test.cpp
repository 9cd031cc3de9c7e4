#include "app/program/shutdown.hpp"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

TEST(Shutdown, StepsRunLastRegisteredFirstAndOnce) {
  ShutdownSteps steps;
  std::string order;
  for (char c : std::string("window,drawer,sound")) steps.add([&order, c] { order += c; });
  steps.runAll();
  steps.runAll();
  EXPECT_EQ(order, "dnuos,reward,wodniw");
}

TEST(StartupNotice, OneNoteIsAToastSeveralAList) {
  struct Case {
    std::vector<std::string> notes;
    StartupNoticeText want;
    std::string toastWithoutBar;
  };
  const Case cases[] = {
      {{}, {}, ""},
      {{"  ", "\n"}, {}, ""},
      {{" moved 2 snapshots \n"}, {"moved 2 snapshots", "", ""}, ""},
      {{"a", " ", "b c"},
       {"", "NOTICES", "## Found while starting\n\n- a\n- b c"},
       "a; b c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.notes));
    const StartupNoticeText got = startupNotice(c.notes);
    EXPECT_EQ(got.toast, c.want.toast);
    EXPECT_EQ(got.title, c.want.title);
    EXPECT_EQ(got.text, c.want.text);
    if (!got.text.empty()) {
      EXPECT_EQ(notesAsToast(got), c.toastWithoutBar);
    }
  }
}

}  // namespace
}  // namespace tarvo
