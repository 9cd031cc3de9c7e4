/*
 * Checks which ways of getting Python are offered, how the menu reads its answers, and how a
 * chosen way is run. Programs writes small shell scripts into a temporary folder and hands out a
 * look-up limited to that folder, so the results don't depend on what the computer has installed.
 * PythonWays gets that look-up with a made-up host and user id, Choose reads and writes in-memory
 * or temporary streams, and RunWay really starts the scripts. Menu text and step output are read
 * back from temporary files for comparison.
 */
#include "pkg/fetch/ways.hpp"

#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/temp_dir_testing.hpp"

namespace fetch {
namespace {

namespace fs = std::filesystem;

const Host kLinux{"linux", "amd64"};

// Fake programs in a folder of their own, found by a look-up of that folder only.
class Programs {
 public:
  explicit Programs(const std::vector<std::string>& names, const std::string& script = "exit 0") {
    for (const auto& n : names) Add(n, script);
  }
  // The mode is set outright, so the umask plays no part: the script can be executed, and only its
  // owner can write to it, which systemProgram asks for.
  void Add(const std::string& name, const std::string& script) {
    const std::string p = dir_.Path() + "/" + name;
    std::ofstream(p) << "#!/bin/sh\n" << script << "\n";
    fs::permissions(p, fs::perms(0755));
  }
  // The folder's path is captured by value, so the function holds no reference to this object. A
  // missing name gives the empty string, which is LookFunc's answer for not found.
  [[nodiscard]] LookFunc Look() const {
    return [d = dir_.Path()](const std::string& n) {
      const std::string p = d + "/" + n;
      return fs::exists(p) ? p : std::string();
    };
  }
  [[nodiscard]] const std::string& Path() const { return dir_.Path(); }

 private:
  tarvo::test::TempDir dir_{"ways"};
};

// Keeps the order of the ways, so comparing the result checks the order of the menu too.
std::vector<std::string> ids(const std::vector<Way>& ways) {
  std::vector<std::string> out;
  for (const auto& w : ways) out.push_back(w.ID);
  return out;
}

TEST(PythonWays, WhatIsOffered) {
  // With several package managers present, one is offered: apt before dnf, dnf before yum. User
  // 1000 gets apt only if sudo is found. Programs that don't fit the host are passed over, such as
  // brew and apt-get on windows, and linux on 386 loses the private copy.
  const struct {
    std::vector<std::string> programs;
    Host host;
    uid_t euid;
    std::vector<std::string> want;
  } cases[] = {
      {{"apt-get", "dnf"}, kLinux, 0, {"private", "apt", "manual"}},
      {{"dnf", "yum"}, kLinux, 0, {"private", "dnf", "manual"}},
      {{"apt-get"}, kLinux, 1000, {"private", "manual"}},
      {{"apt-get", "sudo"}, kLinux, 1000, {"private", "apt", "manual"}},
      {{"brew", "uv", "conda", "mamba", "apt-get"},
       {"windows", "amd64", 10, 0},
       0,
       {"private", "uv", "conda", "manual"}},
      {{"brew", "uv", "apt-get"}, {"darwin", "arm64"}, 0, {"private", "brew", "uv", "manual"}},
      {{}, {"linux", "386"}, 0, {"manual"}},
  };
  for (const auto& c : cases) {
    Programs p(c.programs);
    EXPECT_EQ(ids(PythonWays(c.host, p.Look(), c.euid)), c.want) << ::testing::PrintToString(c.programs);
  }
}

TEST(PythonWays, SudoGoesInFront) {
  Programs p({"apt-get", "sudo"});
  const auto ways = PythonWays(kLinux, p.Look(), 1000);
  ASSERT_EQ(ways[1].ID, "apt");
  // Programs appear by the full path the look-up gave, and each step carries its own sudo.
  EXPECT_EQ(ways[1].Steps, (std::vector<std::vector<std::string>>{
                               {p.Path() + "/sudo", p.Path() + "/apt-get", "update"},
                               {p.Path() + "/sudo", p.Path() + "/apt-get", "install", "-y", "python3"}}));
  EXPECT_EQ(ways[1].Detail,
            "The package of Debian, Ubuntu and their relatives, installed with apt. Python then belongs to the whole "
            "computer, and the system keeps it up to date. It asks for your password, as sudo does.");
}

TEST(PythonWays, APackageManagerOthersCanWriteIsNotRunAsRoot) {
  Programs p({"apt-get", "sudo"});
  fs::permissions(p.Path(), fs::perms(0777));
  EXPECT_EQ(ids(PythonWays(kLinux, p.Look(), 0)), (std::vector<std::string>{"private", "manual"}));
  // The folder is put right again, so the second refusal can come only from the owner of apt-get.
  fs::permissions(p.Path(), fs::perms(0755));
  // Giving a file to another user needs root's rights on Linux; for an ordinary user the test
  // stops here.
  ASSERT_EQ(::chown((p.Path() + "/apt-get").c_str(), 1000, 1000), 0);
  EXPECT_EQ(ids(PythonWays(kLinux, p.Look(), 0)), (std::vector<std::string>{"private", "manual"}));
}

TEST(PythonWays, CondaAndMambaMakeOneWay) {
  Programs p({"conda", "mamba"});
  const auto ways = PythonWays(kLinux, p.Look(), 0);
  ASSERT_EQ(ids(ways), (std::vector<std::string>{"private", "conda", "manual"}));
  EXPECT_EQ(ways[1].Title, "A separate environment, made with conda");
  EXPECT_TRUE(ways[1].InDir);
  EXPECT_EQ(ways[0].Title,
            "A private copy of Python 3.12.16 (about 35 MB, from the python-build-standalone project on GitHub)");
}

// Feeds the answers to Choose as its input and returns the chosen ID, or "-" when nothing was
// chosen. The menu text goes to shown if that is given.
std::string chosen(const std::vector<Way>& ways, const std::string& answers, std::string* shown = nullptr) {
  std::FILE* in = ::fmemopen(const_cast<char*>(answers.data()), answers.size(), "r");
  // Opening a buffer of size zero may fail, so no answers at all is played by /dev/null, which
  // ends at the first read.
  if (answers.empty()) in = std::fopen("/dev/null", "r");
  std::FILE* out = std::tmpfile();
  auto w = Choose(ways, in, out);
  std::fclose(in);
  std::rewind(out);
  std::string text;
  for (int c; (c = std::fgetc(out)) != EOF;) text += static_cast<char>(c);
  std::fclose(out);
  if (shown) *shown = text;
  return w ? w->ID : "-";
}

TEST(Choose, Answers) {
  const std::vector<Way> withPrivate = {
      {.ID = "private", .Title = "P", .Detail = "p", .Default = true}, {.ID = "uv"}, {.ID = "manual"}};
  const std::vector<Way> without = {{.ID = "apt"}, {.ID = "uv"}, {.ID = "manual"}};
  // An empty or blank line takes the default, or the first way when none is marked. In
  // "0\nword\n4\n2\n" three lines are refused and then 2 picks uv. Five refusals end the menu, so
  // the 1 after five 9s goes unused. "7" is refused once, and then the input ends without a
  // choice.
  const struct {
    const std::vector<Way>* ways;
    std::string answers, want;
    int refusals;
  } cases[] = {
      {&withPrivate, "\n", "private", 0},
      {&without, "  \n", "apt", 0},
      {&withPrivate, "3\n", "manual", 0},
      {&withPrivate, " 2 \n", "uv", 0},
      {&withPrivate, "0\nword\n4\n2\n", "uv", 3},
      {&withPrivate, "Q\n", "-", 0},
      {&withPrivate, "q\n1\n", "-", 0},
      {&withPrivate, "9\n9\n9\n9\n9\n1\n", "-", 5},
      {&withPrivate, "", "-", 0},
      {&withPrivate, "7", "-", 1},
  };
  for (const auto& c : cases) {
    std::string shown;
    EXPECT_EQ(chosen(*c.ways, c.answers, &shown), c.want) << c.answers;
    int refusals = 0;
    // Moving on by one after each match keeps find from returning the same place forever.
    for (size_t at = 0; (at = shown.find("  That is not one of the choices.\n", at)) != std::string::npos; at++)
      refusals++;
    EXPECT_EQ(refusals, c.refusals) << c.answers;
  }
  std::string shown;
  (void)chosen(withPrivate, "1\n", &shown);
  EXPECT_TRUE(
      shown.starts_with("\n  How would you like to get it?\n\n    1. P   (press Return for this one)\n       p\n\n"
                        "    2. \n       \n\n"))
      << shown;
}

// Reads from the start wherever the position was, and leaves it at the end.
std::string readAll(std::FILE* f) {
  std::rewind(f);
  std::string text;
  for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
  return text;
}

TEST(RunWay, RunsStepsWithTheFolderFilledIn) {
  tarvo::test::TempDir dir("runway");
  // The fake tool makes an environment at its --prefix=... argument.
  Programs p({});
  p.Add("envtool", "mkdir -p \"${1#--prefix=}/bin\" && touch \"${1#--prefix=}/bin/python3\" && echo made");
  const std::string folder = dir.Path() + "/env";
  // The placeholder sits inside a longer argument here, so it must be replaced within the text and
  // not only when it is the whole argument.
  const Way w{.ID = "uv", .Steps = {{p.Path() + "/envtool", "--prefix={dir}"}}, .InDir = true};
  std::FILE* out = std::tmpfile();
  auto py = RunWay(CancelToken(), kLinux, p.Look(), w, folder, out);
  ASSERT_TRUE(py.has_value()) << py.error().Message();
  EXPECT_EQ(*py, folder + "/bin/python3");
  EXPECT_EQ(readAll(out), "Running: " + p.Path() + "/envtool --prefix=" + folder + "\nmade\n");
  std::fclose(out);
}

TEST(RunWay, Failures) {
  tarvo::test::TempDir dir("runway");
  Programs p({});
  p.Add("fails", "exit 3");
  p.Add("nothing", "exit 0");
  // With exec the shell becomes the sleep itself, so stopping the started process leaves no child
  // sleeping on.
  p.Add("sleeps", "exec sleep 30");
  std::FILE* out = std::tmpfile();
  const std::string folder = dir.Path() + "/env";

  auto r = RunWay(CancelToken(), kLinux, p.Look(), {.ID = "manual"}, folder, out);
  EXPECT_EQ(r.error().Message(), "\"manual\" is not something to run");
  r = RunWay(CancelToken(), kLinux, p.Look(), {.ID = "uv", .Steps = {{p.Path() + "/fails"}}, .InDir = true}, folder,
             out);
  // The message names the program without its folder, not the way's ID "uv".
  EXPECT_EQ(r.error().Message(), "fails did not finish: exit status 3");
  r = RunWay(CancelToken(), kLinux, p.Look(), {.ID = "uv", .Steps = {{p.Path() + "/nothing"}}, .InDir = true}, folder,
             out);
  EXPECT_EQ(r.error().Message(), "nothing finished, but there is no Python in " + folder);
  // Without InDir the interpreter is sought through the look-up instead of in the folder. The
  // fakes include no python3, so a step that succeeds still ends in an error, this time under the
  // way's ID.
  r = RunWay(CancelToken(), kLinux, p.Look(), {.ID = "apt", .Steps = {{p.Path() + "/nothing"}}}, folder, out);
  EXPECT_EQ(r.error().Message(), "apt finished, but python3 is not to be found afterwards");

  CancelSource stop;
  std::thread later([&] {
    // Cancelled once the step has started.
    for (int i = 0; i < 500 && readAll(out).find("sleeps") == std::string::npos; i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Also reached when the name never shows up, after 500 waits of 10 ms, about 5 seconds. That
    // is well short of the 30 second sleep, so the run is still cut off.
    stop.Cancel();
  });
  r = RunWay(stop.Token(), kLinux, p.Look(), {.ID = "apt", .Steps = {{p.Path() + "/sleeps"}}}, folder, out);
  // The join must come before the ASSERT, which may return early: destroying a thread that is
  // still joinable ends the whole program.
  later.join();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "the download was stopped");
  std::fclose(out);
}

// Three folders are tried: one with a stranger's file is refused, one with pyvenv.cfg but no
// interpreter is emptied and rebuilt, and one with an interpreter keeps its contents.
TEST(RunWay, OnlyAnEmptyFolderOrAnOldEnvironmentIsMadeAnew) {
  tarvo::test::TempDir dir("runway");
  Programs p({});
  p.Add("envtool", "mkdir -p \"$1/bin\" && touch \"$1/bin/python3\"");
  const Way w{.ID = "uv", .Steps = {{p.Path() + "/envtool", "{dir}"}}, .InDir = true};
  std::FILE* out = std::tmpfile();

  const std::string home = dir.Path() + "/home";
  fs::create_directories(home);
  std::ofstream(home + "/letter.txt") << "keep";
  auto r = RunWay(CancelToken(), kLinux, p.Look(), w, home, out);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(),
            home + " holds other files: -fetch-to must name an empty or new folder, or an earlier copy");
  EXPECT_TRUE(fs::exists(home + "/letter.txt"));
  // Not even a "Running:" line was written, so the refusal came before the first step.
  EXPECT_EQ(readAll(out), "");

  const std::string env = dir.Path() + "/env";
  fs::create_directories(env);
  std::ofstream(env + "/pyvenv.cfg") << "home = x";
  r = RunWay(CancelToken(), kLinux, p.Look(), w, env, out);
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_FALSE(fs::exists(env + "/pyvenv.cfg"));  // made anew

  // The run before left bin/python3 in env, which is what sets this case apart from the last one.
  std::ofstream(env + "/mine") << "x";
  r = RunWay(CancelToken(), kLinux, p.Look(), w, env, out);
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(fs::exists(env + "/mine"));  // it held an interpreter, so it stays
  std::fclose(out);
}

}  // namespace
}  // namespace fetch
