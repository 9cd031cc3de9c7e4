/*
 * Checks which Python each host resolves to, then runs Install against a local server with a small
 * archive shaped like the real one. The fixture builds and serves that archive and resolves the
 * item for a fixed host; opts points Install at the server instead of the item's own address. The
 * tests then look at the target folder, the scratch names beside it and the number of requests.
 */
#include "pkg/fetch/recipes.hpp"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "base/temp_dir_testing.hpp"
#include "pkg/fetch/archive_testing.hpp"
#include "pkg/fetch/fetch_testing.hpp"

namespace fetch {
namespace {

namespace fs = std::filesystem;

std::string recipeSlurp(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

// The result is used unchecked, so the file must exist and be readable.
std::string sha256Of(const std::string& path) { return sumOf(path)->SHA256; }

TEST(Resolve, PythonByHost) {
  // The Windows versions lie on both sides of the limit: 6.1 gets the older build, 6.3 the newer
  // one, and 0.0, an unknown version, the newer one too. A row with an err expects a refusal.
  const struct {
    Host host;
    std::string title, err;
  } cases[] = {
      {{"windows", "amd64", 6, 1}, "Python 3.8.10", ""},
      {{"windows", "amd64", 6, 3}, "Python 3.12.10", ""},
      {{"windows", "amd64", 10, 0}, "Python 3.12.10", ""},
      {{"windows", "amd64", 0, 0}, "Python 3.12.10", ""},
      {{"windows", "arm64", 10, 0}, "Python 3.12.10", ""},
      {{"linux", "amd64"}, "Python 3.12.16", ""},
      {{"darwin", "arm64"}, "Python 3.12.16", ""},
      {{"linux", "386"}, "", "there is no ready-made Python for this kind of computer (linux/386)"},
  };
  for (const auto& c : cases) {
    // Capitals on purpose: the lookup ignores case, and Name must come back in lower case.
    auto it = Resolve("PYTHON", c.host);
    if (!c.err.empty()) {
      ASSERT_FALSE(it.has_value());
      EXPECT_EQ(it.error().Message(), c.err);
      continue;
    }
    ASSERT_TRUE(it.has_value()) << c.host.String();
    EXPECT_EQ(it->Name, "python");
    EXPECT_EQ(it->Title, c.title) << c.host.String();
    ASSERT_EQ(it->URLs.size(), 1u);
    if (c.host.OS == "windows") {
      EXPECT_EQ(it->Check, "python.exe");
      EXPECT_EQ(it->Strip, 0);
    } else {
      EXPECT_EQ(it->Check, "bin/python3");
      EXPECT_EQ(it->Strip, 1);
    }
  }
  auto none = Resolve("perl", {"linux", "amd64"});
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().Message(), "there is nothing called \"perl\" to fetch (there is: python)");
}

// The archive lies in the same temporary folder as the install target, so it shows up when a test
// lists what is left there. Nothing exists at folder_ until a test installs or creates it.
class InstallTest : public ::testing::Test {
 protected:
  // A Python-shaped archive served at /py.tar.gz; its digest in sha_.
  void SetUp() override {
    arc_ = dir_.Path() + "/py.tar.gz";
    ASSERT_TRUE(test::WriteArchive(arc_, test::TarGz,
                                   {{.name = "python/bin/python3", .data = "#!/bin/sh\necho new\n", .mode = 0755}}));
    body_ = recipeSlurp(arc_);
    sha_ = sha256Of(arc_);
    srv_.Serve("/py.tar.gz", body_);
    // Resolved for linux whatever machine runs the test, so Check is bin/python3 and Strip is 1,
    // which fits the archive above.
    item_ = *Resolve("python", {"linux", "amd64"});
    folder_ = dir_.Path() + "/py";
  }
  // Gives address and digest as a pair, so the item's own are not used.
  InstallOptions opts(bool force = false) {
    return {.Force = force, .URL = srv_.URL("/py.tar.gz"), .SHA256 = sha_, .Client = {}, .Progress = {}};
  }
  tarvo::test::TempDir dir_{"install"};
  test::Server srv_;
  std::string arc_, body_, sha_, folder_;
  Item item_;
};

TEST_F(InstallTest, InstallsOnceAndLeavesNoScratch) {
  auto first = Install(CancelToken(), folder_, item_, opts());
  ASSERT_TRUE(first.has_value()) << first.error().Message();
  EXPECT_TRUE(*first);
  EXPECT_EQ(recipeSlurp(folder_ + "/bin/python3"), "#!/bin/sh\necho new\n");
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir_.Path())) left.push_back(e.path().filename().string());
  // Directory iteration has no fixed order.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"py", "py.tar.gz"}));

  // The second call must return false from the Installed test alone, so the number of requests may
  // not grow.
  const size_t seen = srv_.Requests().size();
  auto again = Install(CancelToken(), folder_, item_, opts());
  ASSERT_TRUE(again.has_value());
  EXPECT_FALSE(*again);
  EXPECT_EQ(srv_.Requests().size(), seen);
}

TEST_F(InstallTest, ForceKeepsTheOldCopyUntilTheNewOneIsWhole) {
  fs::create_directories(folder_ + "/bin");
  // Makes the folder count as an earlier copy: it holds the Check file, so it may be replaced, and
  // without Force the call would return at once.
  std::ofstream(folder_ + "/bin/python3") << "old";
  // The server breaks off half-way, every time.
  srv_.Script(std::vector<test::Answer>(4, {.body = body_, .sendOnly = body_.size() / 2}));
  // The four broken answers match the default of four attempts at one address, so the first
  // Install uses up the script. The second then gets the whole file served by path.
  InstallOptions o = opts(true);
  auto r = Install(CancelToken(), folder_, item_, o);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(recipeSlurp(folder_ + "/bin/python3"), "old");
  EXPECT_FALSE(fs::exists(dir_.Path() + "/.py-new"));
  EXPECT_FALSE(fs::exists(dir_.Path() + "/.py-download"));

  auto ok = Install(CancelToken(), folder_, item_, opts(true));
  ASSERT_TRUE(ok.has_value()) << ok.error().Message();
  EXPECT_TRUE(*ok);
  EXPECT_EQ(recipeSlurp(folder_ + "/bin/python3"), "#!/bin/sh\necho new\n");
  EXPECT_FALSE(fs::exists(dir_.Path() + "/.py-old"));
}

// The item's own digest must not be applied either, since the address was replaced.
TEST_F(InstallTest, AnEmptyDigestDownloadsWithoutACheck) {
  InstallOptions o = opts();
  o.SHA256 = "";
  auto r = Install(CancelToken(), folder_, item_, o);
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_TRUE(item_.Installed(folder_));
}

TEST_F(InstallTest, Refusals) {
  // A folder of other files is never replaced, and nothing is downloaded for it.
  const std::string home = dir_.Path() + "/home";
  fs::create_directories(home);
  std::ofstream(home + "/letter.txt") << "keep";
  // Force skips only the test for an installed copy; the refusal of a foreign folder still holds.
  auto r = Install(CancelToken(), home, item_, opts(true));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(),
            home + " holds other files: -fetch-to must name an empty or new folder, or an earlier copy");
  EXPECT_EQ(recipeSlurp(home + "/letter.txt"), "keep");
  EXPECT_TRUE(srv_.Requests().empty());

  // An archive without the Check file.
  ASSERT_TRUE(test::WriteArchive(arc_, test::TarGz, {{.name = "top/other", .data = "x"}}));
  // The server keeps its files in memory, so overwriting arc_ does not change what /py.tar.gz
  // answers. With one level stripped, top/other becomes other, and bin/python3 is missing.
  srv_.Serve("/empty.tar.gz", recipeSlurp(arc_));
  InstallOptions o = opts();
  o.URL = srv_.URL("/empty.tar.gz");
  // The digest from opts belongs to the first archive and would stop the download before the
  // unpacking that is tested here.
  o.SHA256 = "";
  auto missing = Install(CancelToken(), folder_, item_, o);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().Message(),
            "what was downloaded does not hold Python 3.12.16 where it should (no bin/python3)");

  // Not an archive at all.
  srv_.Serve("/text", "hello");
  o.URL = srv_.URL("/text");
  auto broken = Install(CancelToken(), folder_, item_, o);
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().Message(),
            "Python 3.12.16 could not be unpacked: .py-download is neither a zip nor a .tar.gz file");
  // Both failures came before the swap, so the target folder was never created.
  EXPECT_FALSE(fs::exists(folder_));
}

}  // namespace
}  // namespace fetch
