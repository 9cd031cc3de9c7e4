// Ways of getting a Python interpreter: the private copy of the recipes,
// Homebrew, the system's package manager, uv or conda environments, or the
// installer from the interpreter's own site.
//
//   auto ways = fetch::WaysFor("python", host, fetch::HostLook);
//   auto way = fetch::Choose(ways, stdin, stdout);
//   if (way) auto py = fetch::RunWay(ctx, host, fetch::HostLook, *way, "python", stderr);
//
// RunWay starts each step directly (posix_spawn, never a shell), with the
// program's own standard input so that sudo can ask for a password.
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>
#include <unistd.h>

#include "base/error.hpp"
#include "pkg/fetch/fetch.hpp"
#include "pkg/fetch/recipes.hpp"

namespace fetch {

struct Way {
  std::string ID{}, Title{}, Detail{};
  std::vector<std::vector<std::string>> Steps{};  // "{dir}" stands for the target folder
  bool InDir = false;
  bool Default = false;
};

// A program's full path, or empty when it is not found.
using LookFunc = std::function<std::string(const std::string& name)>;

// The search path first, then the usual folders of Homebrew, pip, cargo and conda.
[[nodiscard]] std::string HostLook(const std::string& name);

// Ways for a recipe name; euid is the effective user id the ways will run as.
[[nodiscard]] std::vector<Way> WaysFor(const std::string& name, const Host& host, const LookFunc& look,
                                       uid_t euid = ::geteuid());
[[nodiscard]] std::vector<Way> PythonWays(const Host& host, const LookFunc& look, uid_t euid = ::geteuid());

// Whether a program may be run with root's rights: it and its folder belong
// to root and nobody else may write to either.
[[nodiscard]] bool systemProgram(const std::string& path);

// The menu on out, answers from in; nothing when no way was chosen.
[[nodiscard]] std::optional<Way> Choose(const std::vector<Way>& ways, std::FILE* in, std::FILE* out);

// The interpreter inside folder as a full path, or empty.
[[nodiscard]] std::string Interpreter(const std::string& folder, const Host& host);

// Runs the way's steps; the interpreter's path when done.
[[nodiscard]] tarvo::Result<std::string> RunWay(const CancelToken& ctx, const Host& host, const LookFunc& look,
                                                const Way& way, const std::string& folder, std::FILE* out);

}  // namespace fetch
