// Test helper: runs a shell command and gives its exit status and everything
// it printed (standard error included), for tests that read the program's
// files back with outside tools. Include only from tests.
//
//   const Ran r = Shell("fsck.fat -n '" + path + "'");
//   EXPECT_EQ(r.status, 0) << r.out;
//   if (!HaveCommands({"cpmls", "cpmcp"})) GTEST_SKIP() << "...";
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include <stdio.h>
#include <sys/wait.h>

namespace tarvo::test {

struct Ran {
  int status = -1;  // the exit status; -1 when the command did not exit normally
  std::string out;
};

inline Ran Shell(const std::string& cmd) {
  Ran r;
  FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int st = ::pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// Whether every command is on the PATH.
inline bool HaveCommands(std::initializer_list<std::string_view> names) {
  for (std::string_view n : names)
    if (Shell("command -v '" + std::string(n) + "'").status != 0) return false;
  return true;
}

// The text in single quotes for the shell.
inline std::string ShellQuote(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

}  // namespace tarvo::test
