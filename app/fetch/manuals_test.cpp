/*
 * Checks the version and digest-list helpers directly, and the manual fetcher against a loopback
 * server and a temporary folder. The fixture points the published addresses and TARVO_MANUALS_DIR
 * at these and records what the fetcher opens and tells. A download test serves some files, takes
 * the fetcher through Request and Update, polls until it stops running, and then compares the last
 * notice and the opened path.
 */
#include "app/fetch/manuals.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <stdlib.h>

#include "base/temp_dir_testing.hpp"
#include "pkg/fetch/fetch_testing.hpp"

namespace tarvo {
namespace {

namespace fs = std::filesystem;

// Starts with the five bytes checkPDF looks for; the rest is filler.
const std::string kPDF = "%PDF-1.4 tiny";

// The stream is a temporary, so the file is closed and complete on return.
void spit(const std::string& p, const std::string& s) {
  fs::create_directories(fs::path(p).parent_path());
  std::ofstream(p, std::ios::binary) << s;
}

// Goes through a file because sumOf takes a path.
std::string sha256(const std::string& s) {
  tarvo::test::TempDir d("sum");
  spit(d.Path() + "/f", s);
  return fetch::sumOf(d.Path() + "/f")->SHA256;
}

// Unreadable and missing parts count as 0: "x.1.0" compares as 0.1.0, and "1.2" as 1.2.0.
TEST(Manuals, VersionLess) {
  const struct {
    const char *a, *b;
    bool less;
  } cases[] = {{"0.51.1", "0.51.2", true}, {"0.51.2", "0.51.1", false}, {"0.9.0", "0.10.0", true},
               {"1.0.0", "1.0.0", false},  {"x.1.0", "0.2.0", true},    {"1.2", "1.2.1", true}};
  for (const auto& c : cases) EXPECT_EQ(versionLess(c.a, c.b), c.less) << c.a << " " << c.b;
}

TEST(Manuals, ChecksumFor) {
  const std::string d(64, 'A');
  // The 63-character digest is too short, the starred line matches, and the "c" line for the same
  // name shows that the first match wins. The last line is refused for its third word.
  const std::string list = "junk line\n" + std::string(63, 'b') + "  tarvo-x.pdf\n" + d + " *tarvo-x.pdf\n" +
                           std::string(64, 'c') + "  tarvo-x.pdf\n" + std::string(64, 'e') + " tarvo-y.pdf extra\n";
  EXPECT_EQ(checksumFor(list, "tarvo-x.pdf"), std::string(64, 'a'));
  EXPECT_EQ(checksumFor(list, "tarvo-y.pdf"), "");
  EXPECT_EQ(checksumFor("", "tarvo-x.pdf"), "");
}

// A loopback release and index; a fetcher whose opener and notices are recorded.
class ManualsTest : public ::testing::Test {
 protected:
  // The variable steers manualsDir into the temporary folder, so the user's own manuals are
  // neither read nor changed.
  void SetUp() override {
    sites_.releases = srv_.URL("/releases/");
    sites_.latest = srv_.URL("/latest");
    sites_.index = srv_.URL("/manuals.json");
    ::setenv("TARVO_MANUALS_DIR", (dir_.Path() + "/manuals").c_str(), 1);
  }
  void TearDown() override { ::unsetenv("TARVO_MANUALS_DIR"); }
  // The callbacks run inside Request, Update and Poll on the test's thread, so the recording
  // vectors need no lock.
  std::unique_ptr<manualFetcher> fetcher(const std::string& version) {
    auto f = std::make_unique<manualFetcher>(
        [this](const std::string& p) -> Result<void> {
          opened_.push_back(p);
          return {};
        },
        [this](const std::string& n) { notices_.push_back(n); }, version, fetch::File, sites_);
    // Replaces the folders found around the test program, where a real manual could answer the
    // request.
    f->dirs = {dir_.Path() + "/exe", dir_.Path() + "/manuals"};
    return f;
  }
  // Running turns false only inside Poll, so waiting without polling would not end. The limit is
  // 1000 rounds of 10 ms, about ten seconds.
  void waitDone(manualFetcher& f) {
    for (int i = 0; i < 1000 && f.Running(); i++) {
      f.Poll();
      if (f.Running()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(f.Running());
  }
  std::string manuals() const { return dir_.Path() + "/manuals"; }

  tarvo::test::TempDir dir_{"manuals"};
  fetch::test::Server srv_;
  manualSites sites_;
  std::vector<std::string> opened_, notices_;
};

TEST_F(ManualsTest, LocalManualsOpenWithoutAQuestion) {
  auto f = fetcher("0.51.1");
  spit(dir_.Path() + "/exe/tarvo-0.51.1-manual.pdf", kPDF);
  EXPECT_FALSE(f->Request("Tarvo Manual", "manual"));
  // None of these is for 0.51.1, so the exact search fails and the newest is taken: 0.50.3 beats
  // 0.49.0, and "beta" is not a release version.
  spit(manuals() + "/tarvo-0.49.0-window.pdf", kPDF);
  spit(manuals() + "/tarvo-0.50.3-window.pdf", kPDF);
  spit(manuals() + "/tarvo-beta-window.pdf", kPDF);
  EXPECT_FALSE(f->Request("The Window", "window"));
  EXPECT_EQ(opened_, (std::vector<std::string>{dir_.Path() + "/exe/tarvo-0.51.1-manual.pdf",
                                               manuals() + "/tarvo-0.50.3-window.pdf"}));
  EXPECT_TRUE(srv_.Requests().empty());

  // A path with a quote opens the online address instead.
  opened_.clear();
  // The file exists, so it is the quote in its folder's name that sends openManual to the online
  // address.
  spit(dir_.Path() + "/it's/tarvo-0.51.1-link.pdf", kPDF);
  openManual(
      "0.51.1", "link", {dir_.Path() + "/it's"},
      [this](const std::string& p) -> Result<void> {
        opened_.push_back(p);
        return {};
      },
      sites_);
  EXPECT_EQ(opened_, (std::vector<std::string>{srv_.URL("/releases/v0.51.1/tarvo-0.51.1-link.pdf")}));
}

TEST_F(ManualsTest, ReleaseManualWithAndWithoutADigestList) {
  // Lists the scripts manual alone; the link manual below is fetched with an empty digest.
  srv_.Serve("/releases/v0.51.1/tarvo-0.51.1-documents.sha256", sha256(kPDF) + " *tarvo-0.51.1-scripts.pdf\n");
  srv_.Serve("/releases/v0.51.1/tarvo-0.51.1-scripts.pdf", kPDF);
  srv_.Serve("/releases/v0.51.1/tarvo-0.51.1-link.pdf", kPDF);  // no digest for it in the list
  auto f = fetcher("0.51.1");
  for (const auto& [title, slug] : {std::pair{"Scripts", "scripts"}, std::pair{"The Link", "link"}}) {
    // True because no version of this manual is on disk yet. The second request further down is
    // refused however fast the download is, as nothing has polled in between.
    ASSERT_TRUE(f->Request(title, slug));
    EXPECT_TRUE(f->Asking());
    f->Update(1);
    // A second request while it downloads.
    EXPECT_FALSE(f->Request("The Window", "window"));
    waitDone(*f);
    const std::string path = manuals() + "/tarvo-0.51.1-" + slug + ".pdf";
    EXPECT_EQ(opened_.back(), path);
    EXPECT_EQ(notices_.back(), std::string(title) + " saved to " + path);
  }
  // Notice 0 is "Downloading Scripts...", and the refused request comes right after it.
  EXPECT_EQ(notices_[1], "A manual is still downloading");
}

TEST_F(ManualsTest, AReleaseWithoutADigestListStillGivesItsManual) {
  srv_.Serve("/releases/v0.50.0/tarvo-0.50.0-manual.pdf", kPDF);
  auto f = fetcher("0.50.0");
  ASSERT_TRUE(f->Request("Tarvo Manual", "manual"));
  f->Update(1);
  waitDone(*f);
  const std::string path = manuals() + "/tarvo-0.50.0-manual.pdf";
  EXPECT_EQ(notices_.back(), "Tarvo Manual saved to " + path);
  EXPECT_EQ(opened_.back(), path);
  // The order matters: the digest list is asked for first, once, and the index is not asked for
  // when the release has the manual.
  std::vector<std::string> asked;
  for (const auto& r : srv_.Requests()) asked.push_back(r.path);
  EXPECT_EQ(asked, (std::vector<std::string>{"/releases/v0.50.0/tarvo-0.50.0-documents.sha256",
                                             "/releases/v0.50.0/tarvo-0.50.0-manual.pdf"}));
}

TEST_F(ManualsTest, NotAReleaseGoesToTheIndex) {
  // The "file" and "size" fields are there as extras that readManualsIndex does not read.
  srv_.Serve("/manuals.json", R"({"version":"0.52.0","manuals":{"debugging":{"file":"x","url":")" + srv_.URL("/d.pdf") +
                                  R"(","size":13,"sha256":")" + sha256(kPDF) + R"("}}})");
  srv_.Serve("/d.pdf", kPDF);
  auto f = fetcher("0.51.1-dev");
  ASSERT_TRUE(f->Request("Debugging with Tarvo", "debugging"));
  f->Update(1);
  waitDone(*f);
  const std::string path = manuals() + "/tarvo-0.52.0-debugging.pdf";
  EXPECT_EQ(notices_.back(),
            "Debugging with Tarvo: this build's release has none; opened the 0.52.0 manual, saved to " + path);
  EXPECT_EQ(opened_.back(), path);
  // A version with "-dev" is not a release, so the release addresses are not even tried.
  for (const auto& r : srv_.Requests()) EXPECT_FALSE(r.path.starts_with("/releases/")) << r.path;
}

// Both ways fail: the release's file is a web page, and the index has no entry for the window
// manual. The notice must carry both reasons, in that order.
TEST_F(ManualsTest, AnHTMLPageIsNotAPDF) {
  srv_.Serve("/releases/v0.51.1/tarvo-0.51.1-window.pdf", "<html>nope</html>");
  srv_.Serve("/manuals.json", R"({"version":"0.51.1","manuals":{}})");
  auto f = fetcher("0.51.1");
  ASSERT_TRUE(f->Request("The Window", "window"));
  // Declining closes the question without starting a task, so the same request can ask again.
  f->Update(2);  // Not now
  EXPECT_FALSE(f->Running());
  ASSERT_TRUE(f->Request("The Window", "window"));
  f->Update(1);
  waitDone(*f);
  EXPECT_EQ(notices_.back(),
            "The Window: could not be downloaded (what came for tarvo-0.51.1-window.pdf is not a PDF; and the "
            "page's newest: no window manual on the page (release 0.51.1)); opening the releases page");
  EXPECT_EQ(opened_.back(), srv_.URL("/latest"));
  // checkPDF must have deleted the page, or the next request would open it as the manual.
  EXPECT_FALSE(fs::exists(manuals() + "/tarvo-0.51.1-window.pdf"));
}

// The working directory comes just before the manuals folder. The number of folders ahead of them
// depends on whether the program's own path can be read.
TEST(Manuals, TheManualsFolderIsSearchedLast) {
  ::setenv("TARVO_MANUALS_DIR", "/somewhere/manuals", 1);
  const auto dirs = manualDirs();
  ::unsetenv("TARVO_MANUALS_DIR");
  ASSERT_GE(dirs.size(), 2u);
  EXPECT_EQ(dirs.back(), "/somewhere/manuals");
  EXPECT_EQ(dirs[dirs.size() - 2], fs::current_path().string());
}

}  // namespace
}  // namespace tarvo
