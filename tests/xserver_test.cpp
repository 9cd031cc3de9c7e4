// The tests' own X server, as the window tests rely on it.
#include "tests/xserver.hpp"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace tarvo::e2e {
namespace {

namespace fs = std::filesystem;

// The sockets the server process holds: its listeners and one a client.
int socketsOf(pid_t pid) {
  int n = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec))
    if (fs::read_symlink(e.path(), ec).string().starts_with("socket:")) n++;
  return n;
}

// A program that has connected but not yet sent its set-up (one starting on
// a loaded machine) keeps its connection while the test's own clients come
// and go: the last of them leaving does not start the server afresh.
TEST(XServerOfTheTests, AConnectionInItsSetUpOutlivesTheLastClientLeaving) {
  XServer x;
  if (!x.ready()) GTEST_SKIP() << "Xvfb could not start a virtual display";
  const int before = socketsOf(x.pid());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = "/tmp/.X11-unix/X" + x.name().substr(1);
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0) << path;
  ASSERT_TRUE(waitFor("the server to take the connection", [&] { return socketsOf(x.pid()) == before + 1; }));
  // Another client sets up, asks and leaves; the server has seen it go.
  EXPECT_NE(x.run("xdotool getmouselocation --shell").find("WINDOW="), std::string::npos);
  ASSERT_TRUE(waitFor("the server to see the other client go", [&] { return socketsOf(x.pid()) <= before + 1; }));
  // The set-up of a little-endian client of protocol 11.0 with no authority.
  const unsigned char setUp[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(send(fd, setUp, sizeof setUp, MSG_NOSIGNAL), ssize_t(sizeof setUp)) << std::strerror(errno);
  const timeval limit{std::chrono::duration_cast<std::chrono::seconds>(kWaitLimit).count(), 0};
  ASSERT_EQ(setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit), 0);
  unsigned char answer[8] = {};
  EXPECT_EQ(recv(fd, answer, sizeof answer, MSG_WAITALL), ssize_t(sizeof answer)) << "the connection was dropped";
  EXPECT_EQ(answer[0], 1) << "the set-up failed";
  close(fd);
}

}  // namespace
}  // namespace tarvo::e2e
