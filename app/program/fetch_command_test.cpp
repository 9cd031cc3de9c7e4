/*
 * Checks the progress printer, the choice of a way, the running of a way's steps and the
 * cancelling of a download. The fetchNamed tests pass in a made-up host and program look-up, so
 * the ways on offer don't depend on the machine running them. Most output is compared word for
 * word, so a changed message must be changed here too. The last test goes through runFetch with a
 * real SIGINT, which covers the signal handler, its pipe and the watcher thread together.
 */
#include "app/program/fetch_command.hpp"

#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <signal.h>

#include "base/temp_dir_testing.hpp"
#include "pkg/fetch/archive_testing.hpp"
#include "pkg/fetch/fetch_testing.hpp"

namespace tarvo {
namespace {

namespace fs = std::filesystem;

// Standard output and error of one command, read back as text.
struct Streams {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  ~Streams() {
    std::fclose(out);
    std::fclose(err);
  }
  // Rewinding first makes each call return the whole text so far. c is an int so that EOF stays
  // distinct from the byte 0xFF.
  static std::string read(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string s;
    for (int c; (c = std::fgetc(f)) != EOF;) s += static_cast<char>(c);
    return s;
  }
  std::string Out() const { return read(out); }
  std::string Err() const { return read(err); }
};

TEST(ProgressPrinter, EachTenthAtMostOnce) {
  Streams s;
  progressPrinter p(s.err);
  // Steps of 7 end at 994, so this loop reaches tenths 0 to 9; the first step inside tenth 1 is
  // 105, printed as 10%. The call after it adds 100%.
  for (i64 d = 0; d <= 1000; d += 7) p("Downloading x", d, 1000);
  p("Downloading x", 1000, 1000);
  // A total of 0 prints the label without a percentage.
  p("Unpacking", 5, 0);
  const std::string text = s.Err();
  EXPECT_TRUE(text.starts_with("Downloading x...\n    0%  0.0 of 0.0 MB\n   10%  0.0 of 0.0 MB\n")) << text;
  EXPECT_TRUE(text.ends_with("   90%  0.0 of 0.0 MB\n  100%  0.0 of 0.0 MB\nUnpacking...\n")) << text;
  // Two labels and eleven tenths, 0% to 100%, make 13 lines.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 13);
}

TEST(FetchNamed, WaysAndWrongUse) {
  tarvo::test::TempDir dir("fetch");
  const fetch::Host linux{"linux", "amd64"};
  // Finds no program at all, which leaves "private" and "manual" on linux/amd64, and "manual"
  // alone on linux/386.
  auto noPrograms = [](const std::string&) { return std::string(); };
  const struct {
    fetchFlags flags;
    fetch::Host host;
    bool terminal;
    std::string input;
    int code;
    std::string out, err;
  } cases[] = {
      {{.how = "APT"},
       linux,
       false,
       "",
       2,
       "",
       "Error: \"APT\" is not a way to get it on this computer (there is: private, manual)\n"},
      {{},
       linux,
       false,
       "",
       2,
       "",
       "Error: nobody is here to ask how: give -fetch-how (private, manual), or -fetch-yes for the first\n"},
      {{.how = "manual"},
       linux,
       false,
       "",
       1,
       "Nothing is done here: https://www.python.org/downloads/ has the installer, and the examples find Python by "
       "themselves afterwards.\n",
       ""},
      {{.yes = true},
       {"linux", "386"},
       false,
       "",
       1,
       "",
       "Error: there is no ready-made Python for this kind of computer (linux/386)\n"},
      {{.how = "private"},
       {"linux", "386"},
       false,
       "",
       2,
       "",
       "Error: \"private\" is not a way to get it on this computer (there is: manual)\n"},
      {{}, linux, true, "q\n", 1, "", ""},
  };
  for (const auto& c : cases) {
    Streams s;
    // fmemopen may refuse a size of zero, so an empty input passes one byte, its terminating null.
    std::FILE* in = ::fmemopen(const_cast<char*>(c.input.data()), std::max<size_t>(c.input.size(), 1), "r");
    fetchFlags f = c.flags;
    // Nothing creates this folder, so the "Already there" exit is not taken.
    f.to = dir.Path() + "/py";
    const int code = fetchNamed(fetch::CancelToken(), f, "Python", in, c.terminal, s.out, s.err, c.host, noPrograms);
    std::fclose(in);
    EXPECT_EQ(code, c.code) << c.flags.how;
    // The menu comes before the prompt, so only the end is compared. The last newline is the one
    // fetchNamed prints when nothing is chosen.
    if (c.terminal) {
      EXPECT_TRUE(s.Out().ends_with("or Q to quit: \n")) << s.Out();
    } else {
      EXPECT_EQ(s.Out(), c.out);
    }
    EXPECT_EQ(s.Err(), c.err);
  }
  Streams s;
  // An unknown name is refused before any input is read, so stdin can be passed as it is.
  EXPECT_EQ(fetchNamed(fetch::CancelToken(), {}, "perl", stdin, false, s.out, s.err, linux, noPrograms), 2);
  EXPECT_EQ(s.Err(), "Error: there is nothing called \"perl\" to fetch (there is: python; or give an address)\n");
}

TEST(FetchNamed, AWayOfTheComputerRunsItsSteps) {
  tarvo::test::TempDir dir("fetch");
  const std::string tool = dir.Path() + "/uv";
  // Stands in for the real tool. Called as "venv --python 3.12 <folder>", it gets the folder as $4
  // and creates an empty bin/python3 there, the path the command must then report.
  std::ofstream(tool) << "#!/bin/sh\nmkdir -p \"$4/bin\" && touch \"$4/bin/python3\"\n";
  fs::permissions(tool, fs::perms(0755));
  auto look = [&](const std::string& n) { return n == "uv" ? tool : std::string(); };
  Streams s;
  // The capitals check that the way's name is matched without regard to case.
  fetchFlags f{.to = dir.Path() + "/env", .how = "UV"};
  EXPECT_EQ(fetchNamed(fetch::CancelToken(), f, "python", stdin, false, s.out, s.err, {"linux", "amd64"}, look), 0);
  EXPECT_EQ(s.Out(), "Ready: " + dir.Path() + "/env/bin/python3\n");
  EXPECT_EQ(s.Err(), "Running: " + tool + " venv --python 3.12 " + dir.Path() + "/env\n");
}

TEST(RunFetch, AnInterruptStopsTheDownload) {
  tarvo::test::TempDir dir("fetch");
  fetch::test::Server srv;
  srv.Script({{.body = std::string(1000, 'x'), .sendOnly = 10, .holdMs = 20000}});
  std::thread ctrlC([&] {
    // Waits up to 10 seconds for the first request. By then runFetch has installed its handler; an
    // earlier SIGINT would end the test process.
    for (int i = 0; i < 1000 && srv.Requests().empty(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::kill(::getpid(), SIGINT);
  });
  Streams s;
  const fetchFlags f{.fetch = srv.URL("/big.bin"), .to = dir.Path() + "/big.bin"};
  const int code = runFetch(f, stdin, false, s.out, s.err);
  ctrlC.join();
  // A cancelled download counts as failed, so the code is 1.
  EXPECT_EQ(code, 1);
  EXPECT_TRUE(s.Err().ends_with("Error: the download was stopped\n")) << s.Err();
}

}  // namespace
}  // namespace tarvo
