/*
 * Runs File against a scripted server on the loopback address and checks the requests the server
 * recorded, the result or error, and what is left on disk. The table suite feeds each case's
 * answers to one call of File and compares the paths and Range values it asked for. The later
 * tests cover reuse, digest spelling, progress, stalls, cancelling, error texts and defaults.
 * Answers must be scripted or served before File is called, because a server with neither answers
 * 404.
 */
#include "pkg/fetch/fetch.hpp"

#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "base/temp_dir_testing.hpp"
#include "pkg/fetch/fetch_testing.hpp"

namespace fetch {
namespace {

using namespace std::chrono_literals;
using test::Answer;

// The eight bytes are built into the tests: the cut after four, the range 4-7/8, the expected size
// 8 and kSum all follow from them and must change with them.
const std::string kBody = "abcdefgh";
// SHA-256 of "abcdefgh".
const std::string kSum = "9c56cc51b374c3ba189210d5b6d4bf57790d351c96c47c02190ecf1e430635ab";

// A file that cannot be opened reads as an empty string, so a missing file shows up as a content
// mismatch.
std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}
// The temporary stream is destroyed at the end of the statement, so the file is flushed and closed
// before the caller goes on.
void put(const std::string& path, const std::string& s) { std::ofstream(path, std::ios::binary) << s; }

struct Case {
  const char* name;
  std::string part;  // a ".part" left before the call; empty: none
  bool digest;       // give kSum
  int addresses;     // how many addresses (paths /0, /1, ...)
  // Handed out one per request in the order the requests come, whichever address is asked.
  std::vector<Answer> answers;
  // Expected:
  bool ok;
  // Without a Range header the entry ends in a blank, as in "/0 ".
  std::vector<std::string> requests;  // "path range" per request
  // Compared only when ok is false.
  int kind = 0, status = 0;
};

class Downloads : public ::testing::TestWithParam<Case> {};

TEST_P(Downloads, FollowTheStatusAndResumeRules) {
  const Case& c = GetParam();
  tarvo::test::TempDir dir("fetch");
  test::Server srv;
  srv.Script(c.answers);
  const std::string dest = dir.Path() + "/file";
  if (!c.part.empty()) put(dest + ".part", c.part);
  // The short pause and stall limits keep the retrying cases quick. Whether a digest is given also
  // decides if an old part may be resumed.
  Request req{.Dest = dest, .SHA256 = c.digest ? kSum : "", .Backoff = 1ms, .StallTimeout = 200ms};
  for (int i = 0; i < c.addresses; i++) req.URLs.push_back(srv.URL("/" + std::to_string(i)));
  std::vector<i64> totals;
  req.Progress = [&](i64, i64 total) { totals.push_back(total); };
  auto got = File(CancelToken(), req);
  std::vector<std::string> seen;
  for (const auto& s : srv.Requests()) seen.push_back(s.path + " " + s.range);
  // Compared before the outcome, so that a wrong result still shows which requests led to it.
  EXPECT_EQ(seen, c.requests);
  // Fatal, because the branches below read either the value or the error, and only one of them
  // exists.
  ASSERT_EQ(got.has_value(), c.ok) << (got ? "" : got.error().Text());
  if (c.ok) {
    EXPECT_EQ(slurp(dest), kBody);
    EXPECT_EQ(got->SHA256, kSum);
    EXPECT_EQ(got->Size, 8);
    EXPECT_FALSE(got->Reused);
    EXPECT_FALSE(std::filesystem::exists(dest + ".part"));
  } else {
    EXPECT_EQ(got.error().Kind, c.kind);
    EXPECT_EQ(got.error().Status, c.status);
    EXPECT_FALSE(std::filesystem::exists(dest));
  }
}

const Answer whole{.body = kBody};
// Announces eight bytes in Content-Length but sends "abcd" and closes, so the client can tell that
// the body ended early.
const Answer cutAt4{.body = kBody, .sendOnly = 4};
// The answer to a request for bytes=4-: added to "abcd" it gives kBody.
const Answer rest{.status = 206, .headers = {"Content-Range: bytes 4-7/8"}, .body = "efgh"};

// Without a digest the old "zzzz" is dropped, but the "abcd" of the call's own first attempt is
// resumed with bytes=4-. With a digest an old part is resumed at once: "abXX" plus "efgh" gives
// "abXXefgh", whose digest is wrong, so the next request starts from zero. The same mismatch after
// a fresh download is final. A 206 that starts at 0 instead of 4 moves on to the next address and
// keeps the part. Four early ends mean four requests in all, the first one included.
INSTANTIATE_TEST_SUITE_P(
    Table, Downloads,
    ::testing::Values(
        Case{"NoDigestDropsAnOldPartThenResumesItsOwn", "zzzz", false, 1, {cutAt4, rest}, true, {"/0 ", "/0 bytes=4-"}},
        Case{"RangeIgnoredTruncatesThePart", "XXXX", true, 1, {whole}, true, {"/0 bytes=4-"}},
        Case{"RangeStartingElsewhereMovesOnToTheNextAddress",
             "abcd",
             true,
             2,
             {{.status = 206, .headers = {"Content-Range: bytes 0-7/8"}, .body = kBody}, whole},
             true,
             {"/0 bytes=4-", "/1 bytes=4-"}},
        Case{"Status416DeletesThePart", "abcd", true, 1, {{.status = 416}, whole}, true, {"/0 bytes=4-", "/0 "}},
        Case{"WrongDigestAfterAResumeIsRetriedFromZero", "abXX", true, 1, {rest, whole}, true, {"/0 bytes=4-", "/0 "}},
        Case{"WrongDigestAfterAFreshDownloadIsNotRetried",
             "",
             true,
             1,
             {{.body = "abcdefgX"}},
             false,
             {"/0 "},
             KindWrongFile},
        Case{"NotFoundIsNotRetried", "", false, 1, {{.status = 404}}, false, {"/0 "}, KindStatus, 404},
        Case{"ServerErrorsAreRetried",
             "",
             false,
             1,
             {{.status = 500}, {.status = 429}, {.status = 408}, whole},
             true,
             {"/0 ", "/0 ", "/0 ", "/0 "}},
        Case{"EarlyEndIsRetriedFourTimes",
             "",
             false,
             1,
             {cutAt4, cutAt4, cutAt4, cutAt4},
             false,
             {"/0 ", "/0 bytes=4-", "/0 bytes=4-", "/0 bytes=4-"},
             KindNetwork}),
    [](const auto& info) { return std::string(info.param.name); });

// Nothing is served here, so a request would end in a 404. The blanks and the newline around the
// digest must be trimmed before it is compared. URL stays empty because no address was used.
TEST(Download, ADestWithTheExpectedFileIsReusedWithoutARequest) {
  tarvo::test::TempDir dir("fetch");
  test::Server srv;
  put(dir.Path() + "/f", kBody);
  auto got = File(CancelToken(), {.URLs = {srv.URL("/f")}, .Dest = dir.Path() + "/f", .SHA256 = "  " + kSum + "\n"});
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->Reused);
  EXPECT_EQ(got->URL, "");
  EXPECT_EQ(got->SHA256, kSum);
  EXPECT_EQ(got->Size, 8);
  EXPECT_TRUE(srv.Requests().empty());
}

TEST(Download, ADigestInCapitalsWithBlanksIsAcceptedAndABadOneRefusedBeforeAnyRequest) {
  tarvo::test::TempDir dir("fetch");
  test::Server srv;
  srv.Serve("/f", kBody);
  std::string upper = kSum;
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF.
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  auto ok = File(CancelToken(), {.URLs = {srv.URL("/f")}, .Dest = dir.Path() + "/f", .SHA256 = " " + upper + " "});
  ASSERT_TRUE(ok) << ok.error().Text();
  EXPECT_EQ(ok->URL, srv.URL("/f"));

  auto bad = File(CancelToken(), {.URLs = {srv.URL("/f")}, .Dest = dir.Path() + "/g", .SHA256 = "abc"});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Text(), "fetch: \"abc\" is not a SHA-256");
  auto none = File(CancelToken(), {.Dest = dir.Path() + "/g"});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Text(), "fetch: no address to fetch from");
  // The one request belongs to the first, successful call, so both refusals came before any
  // connection was made.
  EXPECT_EQ(srv.Requests().size(), 1u);
}

// With no Content-Length the closing of the connection is what ends the body, so there is no
// announced size to compare with. Progress must then report 0 as the total in each call, while the
// last call still reports all 8 bytes done.
TEST(Download, AResponseWithoutALengthReportsTotalZeroAndIsNeverCutShort) {
  tarvo::test::TempDir dir("fetch");
  test::Server srv;
  srv.Script({{.body = kBody, .length = false}});
  std::vector<std::pair<i64, i64>> seen;
  auto got = File(CancelToken(), {.URLs = {srv.URL("/f")}, .Dest = dir.Path() + "/f", .Progress = [&](i64 d, i64 t) {
                                    seen.emplace_back(d, t);
                                  }});
  ASSERT_TRUE(got) << got.error().Text();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().first, 8);
  for (const auto& [d, t] : seen) EXPECT_EQ(t, 0);
}

TEST(Download, AStalledBodyEndsTheAttemptAndTheAddressGetsFourWithDoublingPauses) {
  tarvo::test::TempDir dir("fetch");
  test::Server srv;
  // Sends "ab" and then goes silent. The server's wait ends as soon as the client closes its side,
  // so the single server thread is free for the next attempt long before the ten seconds are over.
  const Answer stall{.body = kBody, .sendOnly = 2, .holdMs = 10'000};
  srv.Script({stall, stall, stall, stall});
  const auto began = std::chrono::steady_clock::now();
  auto got =
      File(CancelToken(), {.URLs = {srv.URL("/s")}, .Dest = dir.Path() + "/f", .Backoff = 40ms, .StallTimeout = 100ms});
  const auto took = std::chrono::steady_clock::now() - began;
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Kind, KindNetwork);
  EXPECT_EQ(got.error().Text(), "could not get " + srv.URL("/s") +
                                    ": the download stopped coming. Is the computer connected to the internet?");
  EXPECT_EQ(srv.Requests().size(), 4u);
  // Pauses of 1, 2 and 4 units, plus four stalls.
  EXPECT_GE(took, 7 * 40ms + 4 * 100ms);
}

// Attempts is 1 so that each address uses up exactly one scripted answer; otherwise the 503 would
// be retried. The error describes the last address, and More holds the number of those that failed
// before it.
TEST(Download, WithThreeFailingAddressesTheErrorIsTheThirdsCountingTheOthers) {
  tarvo::test::TempDir dir("fetch");
  test::Server srv;
  srv.Script({{.status = 404}, {.status = 403}, {.status = 503}});
  auto got = File(CancelToken(),
                  {.URLs = {srv.URL("/a"), srv.URL("/b"), srv.URL("/c")}, .Dest = dir.Path() + "/f", .Attempts = 1});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().More, 2);
  EXPECT_EQ(got.error().Text(), fmt::format("127.0.0.1:{} answered 503 Service Unavailable for {} (2 other "
                                            "address(es) had failed before it)",
                                            srv.Port(), srv.URL("/c")));
}

TEST(Download, CancellingDuringAPauseStopsAtOnceAndTriesNoOtherAddress) {
  tarvo::test::TempDir dir("fetch");
  test::Server srv;
  srv.Script({{.status = 503}});
  CancelSource stop;
  // Waits until the server has recorded the first request, then cancels. The loop is bounded so
  // that the join below still returns if no request ever comes.
  std::thread canceller([&] {
    for (int i = 0; i < 5000 && srv.Requests().empty(); i++) std::this_thread::sleep_for(1ms);
    stop.Cancel();
  });
  // The pause of 60 seconds is far longer than the test should take, so a prompt return shows that
  // cancelling interrupts it.
  auto got = File(stop.Token(), {.URLs = {srv.URL("/a"), srv.URL("/b")}, .Dest = dir.Path() + "/f", .Backoff = 60s});
  // Joined before the first ASSERT, because returning from the test with a joinable thread would
  // terminate the program.
  canceller.join();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Kind, KindStopped);
  EXPECT_EQ(got.error().Text(), "the download was stopped");
  // Callers that hold only the general error must still be able to recognise a cancelled download.
  EXPECT_TRUE(tarvo::Is(got.error().AsError(), tarvo::ErrCancelled));
  EXPECT_EQ(srv.Requests().size(), 1u);
}

TEST(Download, TextsOfTheOtherKinds) {
  Error wrong;
  wrong.Kind = KindWrongFile;
  wrong.URL = "http://h/x";
  wrong.Got = "aa";
  wrong.Want = "bb";
  EXPECT_EQ(wrong.Text(),
            "what came from http://h/x is not the expected file (its SHA-256 is aa, not bb), so it was "
            "thrown away");
  Error local;
  local.Kind = KindNotWritten;
  local.URL = "http://h/x";
  local.Err = tarvo::Error("disk full");
  EXPECT_EQ(local.Text(), "the download from http://h/x could not be written: disk full");
  EXPECT_EQ(plainCause(nullptr), "unknown");
  const tarvo::Error timeout(ErrTimeout, "took long");
  EXPECT_EQ(plainCause(&timeout), "no answer in time");
  // The cause has to be found through the added context, not only when it is the outermost error.
  const tarvo::Error wrapped = tarvo::Wrap("reading", tarvo::Error(ErrStalled));
  EXPECT_EQ(plainCause(&wrapped), "the download stopped coming");
  EXPECT_EQ(contentRangeStart(" bytes 100-199/200 "), 100);
  // Neither this form nor the one below names a first byte, so both give -1, which cannot be
  // mistaken for a real offset.
  EXPECT_EQ(contentRangeStart("bytes */200"), -1);
  EXPECT_EQ(contentRangeStart("bytes -5"), -1);
}

// With these values the attempts at one failing address are separated by pauses of 1, 2 and 4
// seconds.
TEST(Download, DefaultsAreTheDownloadTimeOuts) {
  EXPECT_EQ(kDefaultAttempts, 4);
  EXPECT_EQ(kDefaultBackoff, 1s);
  EXPECT_EQ(kDefaultStallTimeout, 30s);
  EXPECT_EQ(kDefaultUserAgent, "tarvo");
  const auto c = NewClient();
  EXPECT_EQ(c->ConnectTimeout, 20s);
  EXPECT_EQ(c->KeepAlive, 30s);
  EXPECT_EQ(c->TLSHandshakeTimeout, 20s);
  EXPECT_EQ(c->ResponseHeaderTimeout, 30s);
}

}  // namespace
}  // namespace fetch
