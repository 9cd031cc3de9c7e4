/*
 * Lists the ways to get a tool onto this computer, lets the user pick one on a terminal and runs
 * the commands of the picked way. WaysFor builds the list from what the look function finds; each
 * Way carries its commands as Steps, in which "{dir}" stands for the target folder. Choose returns
 * one of them or nothing, and RunWay fills in the folder, runs the steps in order through runStep
 * and returns the path of the Python it finds afterwards. A way without steps cannot be given to
 * RunWay.
 */
#include "pkg/fetch/ways.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "base/file.hpp"
#include "base/quote.hpp"
#include "base/text.hpp"

// Passed to posix_spawn, so the programs run with this process's environment.
extern char** environ;

namespace fetch {
namespace {

namespace fs = std::filesystem;
using tarvo::Fail;
using tarvo::Failf;

// Folders are ruled out by hand, because their search permission uses the same bits as a file's
// execute permission. A link is judged by its target, and one that leads nowhere is not runnable.
bool runnable(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && (st.st_mode & 0111) != 0;
}

std::string wayFileName(const std::string& p) { return fs::path(p).filename().string(); }

std::string replaceDir(std::string arg, const std::string& folder) {
  const std::string key = "{dir}";
  // The search goes on after the inserted text. A folder whose own name holds "{dir}" is therefore
  // not replaced again, which would never end.
  for (size_t at = arg.find(key); at != std::string::npos; at = arg.find(key, at + folder.size()))
    arg.replace(at, key.size(), folder);
  return arg;
}

// Runs one program and waits for it; its output goes to out.
tarvo::Result<void> runStep(const CancelToken& ctx, const std::vector<std::string>& args, std::FILE* out) {
  // Text still in the FILE's buffer would otherwise come out after the program's output, which
  // goes straight to the descriptor.
  std::fflush(out);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, ::fileno(out), 1);
  posix_spawn_file_actions_adddup2(&fa, ::fileno(out), 2);
  std::vector<char*> argv;
  // posix_spawn wants char* pointers. They point into args, which must stay unchanged until the
  // call returns.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // args[0] has to be a path, as posix_spawn does not search PATH. The error number is the return
  // value, not errno. Standard input is left as it is, so a program such as sudo can ask
  // questions.
  const int err = ::posix_spawn(&pid, args[0].c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (err != 0) return Fail(tarvo::Error(tarvo::ErrnoText(err)));
  int status = 0;
  for (;;) {
    // Asks without blocking and sleeps 20 ms in between, so that a cancel is noticed while the
    // program runs. 0 means it is still running.
    const pid_t w = ::waitpid(pid, &status, WNOHANG);
    if (w == pid) break;
    if (w < 0 && errno != EINTR) return Fail(tarvo::Error(tarvo::ErrnoText(errno)));
    if (!ctx.Sleep(std::chrono::milliseconds(20))) {
      ::kill(pid, SIGTERM);
      // Waits for the program to end after SIGTERM, so it is not left behind as a zombie and no
      // longer writes to out when the error is returned.
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      Error stopped;
      stopped.Kind = KindStopped;
      stopped.Err = Cancelled();
      return Fail(stopped.AsError());
    }
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  // A program ended by a signal has no exit status, so the two are reported apart.
  if (WIFEXITED(status)) return Failf("exit status {}", WEXITSTATUS(status));
  return Failf("signal: {}", WIFSIGNALED(status) ? strsignal(WTERMSIG(status)) : "unknown");
}

}  // namespace

// Returns the first match, PATH before the fixed folders, or an empty string. A name with a slash
// is refused, since it would be a path and not a program name.
std::string HostLook(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) return {};
  if (const char* path = std::getenv("PATH")) {
    std::string_view rest = path;
    while (true) {
      const size_t colon = rest.find(':');
      std::string dir(rest.substr(0, colon));
      // An empty part of PATH means the current folder: "/bin::/usr/bin" is searched as "/bin",
      // ".", "/usr/bin". A hit there is a relative path, which systemProgram turns down.
      if (dir.empty()) dir = ".";
      const std::string p = dir + "/" + name;
      if (runnable(p)) return p;
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  std::vector<std::string> extra = {"/opt/homebrew/bin", "/usr/local/bin", "/home/linuxbrew/.linuxbrew/bin"};
  // Without a HOME the folders below it are left out; an empty one would turn them into paths from
  // the root.
  if (const char* home = std::getenv("HOME"); home && *home)
    for (const char* sub : {".local/bin", ".cargo/bin", "miniconda3/bin", "anaconda3/bin", "miniforge3/bin",
                            "mambaforge/bin", "micromamba/bin", ".pixi/bin"})
      extra.push_back(std::string(home) + "/" + sub);
  for (const auto& dir : extra)
    if (const std::string p = dir + "/" + name; runnable(p)) return p;
  return {};
}

// True if root owns both the file and the folder holding it, and neither can be written by group
// or others. The folder counts because whoever may write there can swap the file. Mode 0775 fails:
// 0775 & 022 is 020. A failed stat also gives false.
bool systemProgram(const std::string& path) {
  if (path.empty() || path[0] != '/') return false;
  for (const std::string& p : {path, fs::path(path).parent_path().string()}) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return false;
    if (st.st_uid != 0 || (st.st_mode & 022) != 0) return false;
  }
  return true;
}

// The order of the pushes is the order of the menu. look and euid are parameters, so the list can
// be worked out for a computer and user other than the present ones.
std::vector<Way> PythonWays(const Host& host, const LookFunc& look, uid_t euid) {
  std::vector<Way> ways;
  if (auto item = Resolve("python", host)) {
    ways.push_back(
        {.ID = "private",
         .Title = fmt::format("A private copy of {} ({}, from {})", item->Title, item->Size, item->From),
         .Detail = "Nothing is installed: the copy goes into one folder, and deleting that folder removes it.",
         .InDir = true,
         .Default = true});
  }
  if (host.OS != "windows") {
    if (const std::string brew = look("brew"); !brew.empty())
      ways.push_back({.ID = "brew",
                      .Title = "Install it with Homebrew (brew install python)",
                      .Detail = "Homebrew is on this computer. Python then belongs to the whole computer, and "
                                "Homebrew keeps it up to date.",
                      .Steps = {{brew, "install", "python"}}});
  }
  if (host.OS == "linux") {
    struct Manager {
      const char* program;
      const char* id;
      const char* family;
    };
    constexpr Manager kManagers[] = {{"apt-get", "apt", "Debian, Ubuntu and their relatives"},
                                     {"dnf", "dnf", "Fedora, Red Hat and their relatives"},
                                     {"yum", "yum", "Red Hat and its relatives"}};
    // Stops at the first manager found, even if it is then not offered. On a system with both dnf
    // and yum, only dnf is considered.
    for (const Manager& m : kManagers) {
      const std::string path = look(m.program);
      if (path.empty()) continue;
      // It runs as root: a program someone else could have put there is not offered.
      Way w{.ID = m.id,
            .Title = fmt::format("Install it with the system's package manager ({})", m.id),
            .Detail = fmt::format("The package of {}, installed with {}. Python then belongs to the whole "
                                  "computer, and the system keeps it up to date.",
                                  m.family, m.id)};
      // Compared as a string_view, because == on two char pointers would compare addresses.
      if (m.id == std::string_view("apt"))
        w.Steps = {{path, "update"}, {path, "install", "-y", "python3"}};
      else
        w.Steps = {{path, "install", "-y", "python3"}};
      bool safe = systemProgram(path);
      // Root needs no sudo. For other users sudo goes in front of every step and must pass the
      // same test as the manager. If it is missing, an empty word is put in front, but safe is
      // then false and the way is dropped.
      if (euid != 0) {
        const std::string sudo = look("sudo");
        safe = safe && !sudo.empty() && systemProgram(sudo);
        for (auto& s : w.Steps) s.insert(s.begin(), sudo);
        w.Detail += " It asks for your password, as sudo does.";
      }
      if (safe) ways.push_back(std::move(w));
      break;
    }
  }
  if (const std::string uv = look("uv"); !uv.empty())
    ways.push_back({.ID = "uv",
                    .Title = "A separate environment, made with uv",
                    .Detail = "uv is on this computer. It makes a Python environment in the folder, fetching Python "
                              "3.12 for it, and nothing outside the folder changes.",
                    .Steps = {{uv, "venv", "--python", "3.12", "{dir}"}},
                    .InDir = true});
  // The three take the same arguments, so the first one found stands for all, under the one ID
  // "conda".
  for (const char* n : {"conda", "mamba", "micromamba"}) {
    const std::string p = look(n);
    if (p.empty()) continue;
    ways.push_back(
        {.ID = "conda",
         .Title = fmt::format("A separate environment, made with {}", n),
         .Detail = fmt::format("{} is on this computer. It makes a Python 3.12 environment in the folder, "
                               "and nothing outside the folder changes.",
                               n),
         .Steps = {{p, "create", "-y", "-p", "{dir}", "-c", "conda-forge", "--override-channels", "python=3.12"}},
         .InDir = true});
    break;
  }
  const std::string page =
      host.OS == "windows" ? "https://www.python.org/downloads/windows/" : "https://www.python.org/downloads/";
  // Has no steps, so RunWay refuses it; the text itself is the help. It is added on every system,
  // which keeps the list from being empty.
  ways.push_back({.ID = "manual",
                  .Title = "Install it yourself, from python.org",
                  .Detail = fmt::format("Nothing is done here: {} has the installer, and the examples find Python by "
                                        "themselves afterwards.",
                                        page)});
  return ways;
}

std::vector<Way> WaysFor(const std::string& name, const Host& host, const LookFunc& look, uid_t euid) {
  // The case of the name does not matter for python. Other names go to Resolve as they are, and an
  // unknown one gives an empty list, for which Choose returns nothing.
  if (tarvo::ToLower(name) == "python") return PythonWays(host, look, euid);
  auto item = Resolve(name, host);
  if (!item) return {};
  return {{.ID = "private",
           .Title = fmt::format("A copy of {} ({})", item->Title, item->Size),
           .Detail = "It goes into one folder; deleting that folder removes it.",
           .InDir = true,
           .Default = true}};
}

// Asks up to five times. Q, the end of the input or five wrong answers give nullopt.
std::optional<Way> Choose(const std::vector<Way>& ways, std::FILE* in, std::FILE* out) {
  if (ways.empty()) return std::nullopt;
  size_t def = 0;
  // If several ways are marked as default the last one counts; if none is, the first in the list.
  for (size_t i = 0; i < ways.size(); i++)
    if (ways[i].Default) def = i;
  fmt::print(out, "\n  How would you like to get it?\n\n");
  for (size_t i = 0; i < ways.size(); i++)
    fmt::print(out, "    {}. {}{}\n       {}\n\n", i + 1, ways[i].Title,
               i == def ? "   (press Return for this one)" : "", ways[i].Detail);
  for (int asked = 0; asked < 5; asked++) {
    fmt::print(out, "  Type a number and press Return, or Q to quit: ");
    std::fflush(out);
    std::string line;
    // Stays true if the input ends before a newline, which tells a closed input from an empty
    // line.
    bool ended = true;
    for (int c; (c = std::fgetc(in)) != EOF;) {
      if (c == '\n') {
        ended = false;
        break;
      }
      // Characters beyond 4096 are read and dropped, so memory stays bounded and the rest of the
      // line is not taken for the next answer.
      if (line.size() < 4096) line += static_cast<char>(c);
    }
    const std::string answer(tarvo::TrimSpace(line));
    if (answer.empty()) {
      // Return alone picks the default; an input that ends with nothing typed does not, so a
      // closed terminal starts no installation.
      if (ended && line.empty()) return std::nullopt;
      return ways[def];
    }
    if (answer == "q" || answer == "Q") return std::nullopt;
    // Digits only, and at most six, so std::stoul can neither fail nor overflow. "0" passes here
    // and is refused by the range test below.
    bool digits =
        answer.size() <= 6 && std::all_of(answer.begin(), answer.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (digits) {
      const size_t n = std::stoul(answer);
      if (n >= 1 && n <= ways.size()) return ways[n - 1];
    }
    fmt::print(out, "  That is not one of the choices.\n");
    if (ended) return std::nullopt;
  }
  return std::nullopt;
}

// Tries the names in order and returns an absolute path, or an empty string. Links are not
// resolved, so the python3 of an environment keeps its path inside that environment. The
// error_code forms keep an unreadable folder from throwing.
std::string Interpreter(const std::string& folder, const Host& host) {
  const std::vector<std::string> names = host.OS == "windows"
                                             ? std::vector<std::string>{"python.exe", "Scripts/python.exe"}
                                             : std::vector<std::string>{"bin/python3", "bin/python"};
  std::error_code ec;
  for (const auto& n : names) {
    const fs::path p = fs::path(folder) / n;
    if (fs::exists(p, ec) && !fs::is_directory(p, ec)) return fs::absolute(p, ec).lexically_normal().string();
  }
  return {};
}

tarvo::Result<std::string> RunWay(const CancelToken& ctx, const Host& host, const LookFunc& look, const Way& way,
                                  const std::string& folder, std::FILE* out) {
  if (way.Steps.empty()) return Failf("{} is not something to run", tarvo::Quote(way.ID));
  std::error_code ec;
  if (way.InDir) {
    const fs::path parent = fs::absolute(folder, ec).parent_path();
    fs::create_directories(parent, ec);
    if (ec) return Failf("mkdir {}: {}", parent.string(), ec.message());
    // A folder that already has an interpreter is kept, and the steps run on it as it is.
    if (fs::exists(folder, ec) && Interpreter(folder, host).empty()) {
      // Only an environment made before, or an empty folder, is made anew.
      if (!replaceable(folder, {"pyvenv.cfg", "conda-meta"})) return Fail(foreignFolder(folder));
      fs::remove_all(folder, ec);
    }
  }
  for (const auto& step : way.Steps) {
    std::vector<std::string> args;
    for (const auto& a : step) args.push_back(replaceDir(a, folder));
    // For display only: the arguments go to runStep one by one, so a folder with spaces needs no
    // quoting.
    std::string line;
    for (const auto& a : args) line += (line.empty() ? "" : " ") + a;
    fmt::print(out, "Running: {}\n", line);
    if (auto r = runStep(ctx, args, out); !r) {
      // A cancel is passed on as it is, without the text about a program that did not finish.
      if (ctx.Cancelled()) return Fail(r.error());
      return Fail(tarvo::Wrap(fmt::format("{} did not finish", wayFileName(args[0])), r.error()));
    }
  }
  if (way.InDir) {
    // Exit status 0 alone is not enough; the interpreter has to be there.
    std::string py = Interpreter(folder, host);
    if (py.empty()) return Failf("{} finished, but there is no Python in {}", wayFileName(way.Steps.back()[0]), folder);
    return py;
  }
  if (way.ID == "brew") {
    // brew --prefix, read through a pipe.
    std::FILE* tmp = std::tmpfile();
    if (tmp != nullptr) {
      // The output goes to a temporary file, leaving the offset at its end, hence the rewind. An
      // answer of "/opt/homebrew" and a newline is trimmed and gives "/opt/homebrew/bin/python3".
      // If any of this fails, the search below takes over.
      if (runStep(ctx, {way.Steps[0][0], "--prefix"}, tmp)) {
        std::rewind(tmp);
        std::string prefix;
        for (int c; (c = std::fgetc(tmp)) != EOF && prefix.size() < 4096;) prefix += static_cast<char>(c);
        const fs::path p = fs::path(std::string(tarvo::TrimSpace(prefix))) / "bin" / "python3";
        if (fs::exists(p, ec) && !fs::is_directory(p, ec)) {
          std::fclose(tmp);
          return p.string();
        }
      }
      std::fclose(tmp);
    }
  }
  // Package managers install for the whole computer, so the result is looked up by name.
  if (std::string py = look("python3"); !py.empty()) return py;
  return Failf("{} finished, but python3 is not to be found afterwards", way.ID);
}

}  // namespace fetch
