// A virtual X display for the tests that open the program's window, and the
// window tools (xdotool, ImageMagick's import) run on it.
#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/process.hpp"

namespace tarvo::e2e {

using namespace std::chrono_literals;

// Polls cond every 50 ms until it holds or limit passes; gives its last answer.
inline bool pollUntil(const std::function<bool()>& cond, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (true) {
    if (cond()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(50ms);
  }
}

// The environment of this process without the given variables, plus extra.
inline std::vector<std::string> environmentWithout(const std::vector<std::string>& drop,
                                                   const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string kv = *e;
    bool keep = true;
    for (const auto& d : drop)
      if (kv.starts_with(d + "=")) keep = false;
    if (keep) env.push_back(kv);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// Starts exe with arguments and environment; stdout and stderr go to files.
inline pid_t spawnWith(const std::string& exe, const std::vector<std::string>& args,
                       const std::vector<std::string>& env, const std::string& outPath, const std::string& errPath,
                       const std::string& cwd = "") {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> argv{const_cast<char*>(exe.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, exe.c_str(), &fa, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

// Waits for pid to end within limit; its exit code, or -1 (killed after the limit).
inline int waitExit(pid_t pid, std::chrono::milliseconds limit) {
  int status = 0;
  const bool ended = pollUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, limit);
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// An X server (Xvfb) for the life of the object. The server picks a free
// display number itself and reports it through a pipe (-displayfd), so
// servers started at once by parallel tests never race for one.
class XServer {
 public:
  XServer() {
    dir_ = std::filesystem::temp_directory_path() / ("tarvo-x-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      const int devnull = open("/dev/null", O_RDWR);
      dup2(devnull, 0);
      dup2(devnull, 1);
      dup2(devnull, 2);
      // Only the display pipe goes to the server: it must not hold the test's own pipes open.
      for (int fd = 3; fd < 1024; fd++)
        if (fd != fds[1]) close(fd);
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    if (pid_ < 0) {
      close(fds[0]);
      return;
    }
    // The server writes its display number once it accepts clients; a server
    // that fails closes the pipe instead.
    char buf[16] = {};
    ssize_t got = 0, n = 0;
    while (got < ssize_t(sizeof buf) - 1 && (n = read(fds[0], buf + got, sizeof buf - 1 - size_t(got))) > 0) {
      got += n;
      if (buf[got - 1] == '\n') break;
    }
    close(fds[0]);
    if (got > 1 && buf[got - 1] == '\n') display_ = ":" + std::string(buf, size_t(got - 1));
  }
  ~XServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitExit(pid_, 10s);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  [[nodiscard]] bool ready() const { return !display_.empty(); }
  [[nodiscard]] const std::filesystem::path& dir() const { return dir_; }

  // The environment of a program shown on this display, without sound.
  [[nodiscard]] std::vector<std::string> env() const {
    return environmentWithout(
        {"DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "SDL_AUDIODRIVER", "ASAN_OPTIONS"},
        {"DISPLAY=" + display_, "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy"});
  }
  // Runs a shell command on this display; gives its standard output.
  [[nodiscard]] std::string run(const std::string& cmd) const {
    const std::string full = "env -u XAUTHORITY DISPLAY=" + display_ + " " + cmd + " 2>/dev/null";
    std::string out;
    if (FILE* p = popen(full.c_str(), "r")) {
      char buf[4096];
      std::size_t n;
      while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
      pclose(p);
    }
    return out;
  }

 private:
  std::filesystem::path dir_;
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace tarvo::e2e
