// fetch: the program's one download routine, over libcurl.
//
//   fetch::CancelSource stop;                      // Cancel() from any thread
//   fetch::Request req{.URLs = {url}, .Dest = "nextboot.rom", .SHA256 = digest};
//   auto got = fetch::File(stop.Token(), req);     // runs on the calling thread
//   if (!got) puts(got.error().Text().c_str());    // words for the user
//
// File tries each address in turn, several attempts each with a doubling
// pause, resumes from Dest + ".part", gives up on a body that stops coming,
// proves the file against the expected SHA-256 while writing it and renames
// it into place. Progress is told on the calling thread between reads.
// Several downloads may run at once on different threads; they share nothing.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/types.hpp"

namespace fetch {

// The cancelling side of a download context. Copies share one state.
class CancelToken {
 public:
  CancelToken() = default;  // never cancelled
  explicit CancelToken(std::stop_token stop) : stop_(std::move(stop)) {}
  [[nodiscard]] bool Cancelled() const { return stop_.stop_requested(); }
  // Waits d or until cancelled; gives false when cancelled.
  [[nodiscard]] bool Sleep(std::chrono::nanoseconds d) const;
  // The same context as a standard stop token, for code that takes one.
  [[nodiscard]] const std::stop_token& Stop() const { return stop_; }

 private:
  std::stop_token stop_;
};

// Owns a context: Cancel() ends every download given its token.
class CancelSource {
 public:
  [[nodiscard]] CancelToken Token() const { return CancelToken(src_.get_token()); }
  void Cancel() { src_.request_stop(); }

 private:
  std::stop_source src_;
};

// The error of a cancelled context: "context canceled" (kind ErrCancelled).
[[nodiscard]] tarvo::Error Cancelled();

// The settings of the HTTP client. Proxies come from the environment
// (http_proxy, https_proxy, no_proxy); certificates are always checked.
struct Client {
  std::chrono::milliseconds ConnectTimeout{20'000};
  std::chrono::milliseconds KeepAlive{30'000};
  std::chrono::milliseconds TLSHandshakeTimeout{20'000};
  std::chrono::milliseconds ResponseHeaderTimeout{30'000};
};
// A fresh client with the download time-outs.
[[nodiscard]] std::shared_ptr<const Client> NewClient();

using ProgressFunc = std::function<void(i64 done, i64 total)>;
using ClientPtr = std::shared_ptr<const Client>;

struct Request {
  std::vector<std::string> URLs{};            // tried in order
  std::string Dest{};                         // the finished file
  std::string SHA256{};                       // 64 hex digits, any case, blanks around ignored; empty: no check
  ProgressFunc Progress{};                    // after every read that delivered data
  ClientPtr Client{};                         // null: NewClient()
  int Attempts = 0;                           // per address; below 1: 4
  std::chrono::milliseconds Backoff{0};       // before attempt 2, doubled after; 0: 1 s
  std::chrono::milliseconds StallTimeout{0};  // 0: 30 s
  std::string UserAgent{};                    // empty: "tarvo"
};

inline constexpr int kDefaultAttempts = 4;
inline constexpr std::chrono::milliseconds kDefaultBackoff{1000};
inline constexpr std::chrono::milliseconds kDefaultStallTimeout{30'000};
inline constexpr std::string_view kDefaultUserAgent = "tarvo";

// A finished download.
struct Result {
  std::string URL;     // empty when nothing was downloaded
  std::string SHA256;  // lower-case hex
  i64 Size = 0;
  bool Reused = false;  // Dest already held the expected file
};

enum Kind : int {
  KindNetwork = 0,  // malformed address, transport, early end, read error, stall
  KindStatus = 1,   // a status that is not accepted
  KindWrongFile = 2,
  KindNotWritten = 3,
  KindStopped = 4,
  KindPlain = -1,  // a bad argument; Err holds the text
};

// Every failure of File.
struct Error {
  int Kind = KindNetwork;
  std::string URL;
  int Status = 0;
  std::string Got, Want;
  std::optional<tarvo::Error> Err;  // the cause
  int More = 0;                     // addresses that failed before this one

  // The text for users.
  [[nodiscard]] std::string Text() const;
  // As an error value with Text() as its message, marked ErrCancelled when
  // the download was stopped.
  [[nodiscard]] tarvo::Error AsError() const;
};

// Downloads one file; see the top of this header.
[[nodiscard]] std::expected<Result, Error> File(const CancelToken& ctx, const Request& req);

// The standard reason phrase of an HTTP status; empty for an unknown code.
[[nodiscard]] std::string_view ReasonPhrase(int status);
// A cause in words for the network text.
[[nodiscard]] std::string plainCause(const tarvo::Error* cause);
// The first byte of a Content-Range value; -1 when there is none.
[[nodiscard]] i64 contentRangeStart(std::string_view value);
struct Sum {
  std::string SHA256;
  i64 Size = 0;
};
// The SHA-256 of a whole file.
[[nodiscard]] tarvo::Result<Sum> sumOf(const std::string& path);

// The errors of a stalled body ("stalled") and of a client time-out.
inline constexpr tarvo::ErrorKind ErrStalled{"stalled"};
inline constexpr tarvo::ErrorKind ErrTimeout{"timeout"};

}  // namespace fetch
