// The downloader: File, its attempts over libcurl and the texts of its errors.
#include "pkg/fetch/fetch.hpp"

#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/quote.hpp"
#include "base/text.hpp"

namespace fetch {

using tarvo::Errorf;
using Clock = std::chrono::steady_clock;

bool CancelToken::Sleep(std::chrono::nanoseconds d) const {
  // A default-made token has no stop state, so nothing could wake the wait early and a plain sleep
  // will do.
  if (!stop_.stop_possible()) {
    std::this_thread::sleep_for(d);
    return true;
  }
  std::mutex mu;
  std::condition_variable_any cv;
  std::unique_lock lock(mu);
  // The predicate is constantly false, so only the end of d or a stop request ends the wait, not a
  // spurious wake-up. The last test tells the two apart.
  return !cv.wait_for(lock, stop_, d, [] { return false; }) && !stop_.stop_requested();
}

tarvo::Error Cancelled() { return tarvo::Error(tarvo::ErrCancelled, "context canceled"); }

std::shared_ptr<const Client> NewClient() { return std::make_shared<const Client>(); }

std::string_view ReasonPhrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Request Entity Too Large";
    case 414: return "Request URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Requested Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "";
  }
}

namespace {

// The host part of an address (with its port), or the whole address.
std::string hostOf(const std::string& url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  std::string_view rest = std::string_view(url).substr(scheme + 3);
  // The path is cut off before the search for '@', so an '@' inside the path or query is not taken
  // for the end of the user part.
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const size_t at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  return rest.empty() ? url : std::string(rest);
}

// Takes lower-case digits only; File lowers the expected digest before it asks.
bool isHex64(std::string_view s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::string hexOf(const unsigned char* d, unsigned len) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string s;
  for (unsigned i = 0; i < len; i++) {
    s += kDigits[d[i] >> 4];
    s += kDigits[d[i] & 15];
  }
  return s;
}

// A SHA-256 state that frees itself.
class Hash {
 public:
  Hash() : md_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(md_, EVP_sha256(), nullptr); }
  ~Hash() { EVP_MD_CTX_free(md_); }
  Hash(const Hash&) = delete;
  Hash& operator=(const Hash&) = delete;
  void Reset() { EVP_DigestInit_ex(md_, EVP_sha256(), nullptr); }
  void Add(const void* p, size_t n) { EVP_DigestUpdate(md_, p, n); }
  // Ends the digest: call Reset before adding bytes for another one.
  std::string Hex() {
    std::array<unsigned char, EVP_MAX_MD_SIZE> d{};
    unsigned len = 0;
    EVP_DigestFinal_ex(md_, d.data(), &len);
    return hexOf(d.data(), len);
  }

 private:
  EVP_MD_CTX* md_;
};

std::string errnoText(int e) { return std::strerror(e); }

void removeFile(const std::string& path) {
  // The error code keeps remove from throwing, and its value is ignored: a file that is already
  // gone is no failure here.
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

// The outcome of a failed attempt.
struct Failure {
  Error err;
  // Whether fetchOne may try the same address again. File moves on to the next address either way,
  // unless the kind is KindStopped.
  bool retry = false;
};

Failure failure(int kind, const std::string& url, std::optional<tarvo::Error> cause, bool retry) {
  Error e;
  e.Kind = kind;
  e.URL = url;
  e.Err = std::move(cause);
  return {std::move(e), retry};
}

// One request and its body, driven by libcurl's multi interface so that the
// caller's context, the stall timer and the header time-out are looked at
// between short polls.
class Attempt {
 public:
  // Keeps references only, so all the arguments must outlive the attempt. fetchOne makes a new
  // object for each try, since the state below serves a single request.
  Attempt(const CancelToken& ctx, const Request& req, const Client& cl, const std::string& url, const std::string& part,
          const std::string& want)
      : ctx_(ctx), req_(req), cl_(cl), url_(url), part_(part), want_(want) {}

  ~Attempt() {
    if (fd_ >= 0) ::close(fd_);
  }

  std::expected<Result, Failure> Run();

 private:
  // libcurl takes plain function pointers, so these two static functions get the object back from
  // the data pointer that Run sets. A return value other than the byte count makes libcurl end the
  // transfer.
  static size_t onHeader(char* p, size_t size, size_t n, void* self) {
    return static_cast<Attempt*>(self)->header(std::string_view(p, size * n));
  }
  static size_t onBody(char* p, size_t size, size_t n, void* self) {
    return static_cast<Attempt*>(self)->body(p, size * n);
  }
  size_t header(std::string_view line);
  size_t body(const char* p, size_t n);
  // Judges the status and opens the partial file; false when the attempt ends.
  bool decide();
  // Closes the partial file; a failure deletes it.
  std::optional<Failure> closePart();

  const CancelToken& ctx_;
  const Request& req_;
  const Client& cl_;
  const std::string& url_;
  const std::string& part_;
  const std::string& want_;

  i64 R_ = 0;  // resume offset
  long status_ = 0;
  // The length of the body being sent; for a resumed download that is only the missing rest.
  std::optional<i64> length_;
  std::string range_;
  bool headersEnded_ = false;
  Clock::time_point lastData_;

  // Set once decide has run, so that the status is judged once per attempt, at the first body
  // bytes or at the end of an answer without any.
  bool decided_ = false;
  // The callbacks can only tell libcurl to stop, so they leave the real reason here for Run to
  // return.
  std::optional<Failure> fail_;
  int fd_ = -1;
  Hash hash_;
  // done_ includes the bytes kept from an earlier attempt; total_ is 0 while the full size is
  // unknown.
  i64 done_ = 0, total_ = 0;
};

size_t Attempt::header(std::string_view line) {
  if (line.starts_with("HTTP/")) {
    // A new response (after a redirect or an interim answer) starts afresh.
    status_ = 0;
    // The code is the run of digits after the first space: "HTTP/1.1 206 Partial Content" gives
    // 206. Without a space the status stays 0, which decide refuses.
    const size_t sp = line.find(' ');
    if (sp != std::string_view::npos)
      for (size_t i = sp + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; i++)
        status_ = status_ * 10 + (line[i] - '0');
    // The length and range of a redirect answer must not be taken for those of the final one.
    length_.reset();
    range_.clear();
    headersEnded_ = false;
    return line.size();
  }
  const std::string_view trimmed = tarvo::TrimSpace(line);
  // A blank line ends a block of headers. From here the stall timer in Run applies instead of the
  // header limit.
  if (trimmed.empty()) {
    headersEnded_ = true;
    lastData_ = Clock::now();  // the stall timer is armed
    return line.size();
  }
  const size_t colon = trimmed.find(':');
  if (colon == std::string_view::npos) return line.size();
  const std::string name = tarvo::ToLower(trimmed.substr(0, colon));
  const std::string_view value = tarvo::TrimSpace(trimmed.substr(colon + 1));
  if (name == "content-length") {
    i64 v = 0;
    bool ok = !value.empty();
    for (char c : value) {
      // The bound is checked before multiplying, so v * 10 + 9 still fits in an i64. A value with
      // a non-digit or too many digits counts as no length at all.
      if (c < '0' || c > '9' || v > (INT64_MAX - 9) / 10) {
        ok = false;
        break;
      }
      v = v * 10 + (c - '0');
    }
    if (ok) length_ = v;
  } else if (name == "content-range") {
    range_ = std::string(value);
  }
  return line.size();
}

bool Attempt::decide() {
  decided_ = true;
  i64 from = 0;
  // A 200 carries the whole file even when a range was asked for, so writing starts over from byte
  // 0.
  if (status_ == 200) {
    from = 0;
  } else if (status_ == 206 && R_ > 0 && contentRangeStart(range_) == R_) {
    from = R_;
  } else {
    bool retry = false;
    // The server cannot serve the range from this offset. With the partial file gone, the next
    // attempt finds no resume offset and asks for the whole file.
    if (status_ == 416) {
      removeFile(part_);
      retry = true;
    } else if (status_ == 408 || status_ == 429 || status_ >= 500) {
      retry = true;
    }
    fail_ = failure(KindStatus, url_, std::nullopt, retry);
    fail_->err.Status = static_cast<int>(status_);
    return false;
  }
  hash_.Reset();
  // The digest must cover the whole file, so the bytes already on disk are hashed before body adds
  // the new ones.
  if (from > 0) {
    const int in = ::open(part_.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
      fail_ = failure(KindNotWritten, url_, Errorf("open {}: {}", part_, errnoText(errno)), false);
      return false;
    }
    std::vector<u8> buf(1 << 16);
    i64 left = from;
    while (left > 0) {
      const ssize_t n = ::read(in, buf.data(), static_cast<size_t>(std::min<i64>(left, static_cast<i64>(buf.size()))));
      if (n <= 0) break;
      hash_.Add(buf.data(), static_cast<size_t>(n));
      left -= n;
    }
    ::close(in);
    // Run measured more bytes than can be read now, so the offset sent to the server no longer
    // fits the file. It is deleted and the retry starts from zero.
    if (left > 0) {
      removeFile(part_);
      fail_ = failure(KindNotWritten, url_, Errorf("read {}: the partial file is shorter than it was", part_), true);
      return false;
    }
  }
  // A resumed download appends to what is there; a fresh one empties any old partial file first.
  fd_ = ::open(part_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (from > 0 ? O_APPEND : O_TRUNC), 0644);
  if (fd_ < 0) {
    fail_ = failure(KindNotWritten, url_, Errorf("open {}: {}", part_, errnoText(errno)), false);
    return false;
  }
  done_ = from;
  // Resuming at 4000 with a Content-Length of 6000 gives a total of 10000. Without a length the
  // total is 0, which turns off the size check in Run.
  total_ = length_ ? from + *length_ : 0;
  // Hashing a large partial file takes time, and that must not count as a stall of the server.
  lastData_ = Clock::now();
  return true;
}

size_t Attempt::body(const char* p, size_t n) {
  // The first bytes of the body trigger the judgement, when the headers are complete. Returning 0
  // for a non-empty block makes libcurl give up the transfer.
  if (!decided_ && !decide()) return 0;
  if (fail_) return 0;
  if (n == 0) return 0;
  lastData_ = Clock::now();
  size_t off = 0;
  // write may take fewer bytes than asked for, so the loop goes on from where it stopped; a call
  // broken off by a signal is repeated.
  while (off < n) {
    const ssize_t w = ::write(fd_, p + off, n - off);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      // errno is saved first because the close and the delete below may change it.
      const int e = errno;
      ::close(fd_);
      fd_ = -1;
      removeFile(part_);
      fail_ = failure(KindNotWritten, url_, Errorf("write {}: {}", part_, errnoText(e)), false);
      return 0;
    }
    off += static_cast<size_t>(w);
  }
  // The block is hashed once it is fully written, so the digest and done_ match the partial file's
  // contents.
  hash_.Add(p, n);
  done_ += static_cast<i64>(n);
  // Runs inside curl_multi_perform on the thread that called File, so a slow callback holds up the
  // transfer.
  if (req_.Progress) req_.Progress(done_, total_);
  return n;
}

std::optional<Failure> Attempt::closePart() {
  // No file is open when decide never ran or refused the answer.
  if (fd_ < 0) return std::nullopt;
  const int r = ::close(fd_);
  // Cleared before the result is looked at, so the destructor cannot close the same descriptor
  // twice.
  fd_ = -1;
  // A write error may show up only at close, so a failure here means the contents on disk cannot
  // be relied on.
  if (r != 0) {
    const int e = errno;
    removeFile(part_);
    return failure(KindNotWritten, url_, Errorf("close {}: {}", part_, errnoText(e)), false);
  }
  return std::nullopt;
}

// Frees a curl handle pair.
struct CurlHandles {
  CURL* easy = curl_easy_init();
  CURLM* multi = curl_multi_init();
  curl_slist* headers = nullptr;
  ~CurlHandles() {
    // The easy handle must leave the multi handle before either is cleaned up. The header list
    // goes last because the easy handle points to it while it lives.
    if (multi && easy) curl_multi_remove_handle(multi, easy);
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
    curl_slist_free_all(headers);
  }
};

// Measures the partial file, sets up the request, drives it in short polls and then judges the
// outcome. The checks after the loop go from the most specific reason to the most general, and
// only a response that passes them all reaches the digest check and the rename.
std::expected<Result, Failure> Attempt::Run() {
  std::error_code ec;
  if (std::filesystem::is_regular_file(part_, ec)) {
    const auto size = std::filesystem::file_size(part_, ec);
    if (!ec) R_ = static_cast<i64>(size);
  }

  CurlHandles h;
  if (!h.easy || !h.multi)
    return std::unexpected(failure(KindNetwork, url_, Errorf("the HTTP client could not start"), false));
  std::array<char, CURL_ERROR_SIZE> errbuf{};
  CURL* e = h.easy;
  const std::string agent = req_.UserAgent.empty() ? std::string(kDefaultUserAgent) : req_.UserAgent;
  // Rounds up to whole seconds, so 1500 ms gives 2 and a positive time never becomes 0.
  const auto secs = [](std::chrono::milliseconds ms) { return static_cast<long>((ms.count() + 999) / 1000); };
  bool built = curl_easy_setopt(e, CURLOPT_URL, url_.c_str()) == CURLE_OK;
  built = built && curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
  if (!built)
    return std::unexpected(
        failure(KindNetwork, url_, Errorf("{} is not an address to download from", tarvo::Quote(url_)), false));
  // The limit on protocols is set for redirects too, so a server cannot send the download to
  // another scheme.
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
  // Keeps libcurl from using signals, which affect the whole process, as downloads may run on
  // several threads.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_USERAGENT, agent.c_str());
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errbuf.data());
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 131072L);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(cl_.ConnectTimeout.count()));
  curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(e, CURLOPT_TCP_KEEPIDLE, secs(cl_.KeepAlive));
  curl_easy_setopt(e, CURLOPT_TCP_KEEPINTVL, secs(cl_.KeepAlive));
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Attempt::onHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Attempt::onBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
  // With 4096 bytes on disk this asks for "bytes=4096-", everything from the first missing byte
  // on. The header is set by hand, so decide is the one to check that the server kept to it.
  const std::string range = "Range: bytes=" + std::to_string(R_) + "-";
  if (R_ > 0) {
    h.headers = curl_slist_append(h.headers, range.c_str());
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, h.headers);
  }
  curl_multi_add_handle(h.multi, e);

  enum class Stop { None, Cancelled, Stalled, NoAnswer } stop = Stop::None;
  const Clock::time_point began = Clock::now();
  const auto stall = req_.StallTimeout.count() > 0 ? req_.StallTimeout : kDefaultStallTimeout;
  // One limit for everything up to the final headers, redirects included: 70 s with the default
  // settings.
  const auto headerLimit = cl_.ConnectTimeout + cl_.TLSHandshakeTimeout + cl_.ResponseHeaderTimeout;
  // A quarter of the stall time, held between 1 and 50 ms: a stall time of 100 ms polls every 25
  // ms, the default of 30 s every 50 ms.
  const int pollMs = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(stall.count() / 4, 1, 50));
  CURLcode code = CURLE_OK;
  for (;;) {
    int running = 0;
    curl_multi_perform(h.multi, &running);
    // A finished transfer is noticed before cancellation and the timers are looked at, so a
    // download that completes in this round still counts.
    if (running == 0) {
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(h.multi, &left))
        if (msg->msg == CURLMSG_DONE) code = msg->data.result;
      break;
    }
    if (fail_) break;
    if (ctx_.Cancelled()) {
      stop = Stop::Cancelled;
      break;
    }
    const auto now = Clock::now();
    // Measured from the last data, not from the start, so a slow download may run for any length
    // of time as long as bytes keep coming.
    if (headersEnded_ && now - lastData_ >= stall) {
      stop = Stop::Stalled;
      break;
    }
    // began is not reset by a redirect, so a chain of slow redirects cannot stretch the limit.
    if (!headersEnded_ && !decided_ && now - began >= headerLimit) {
      stop = Stop::NoAnswer;
      break;
    }
    // Returns early when a socket has something to do; otherwise pollMs bounds how late a
    // cancellation or time-out is noticed.
    curl_multi_poll(h.multi, nullptr, 0, pollMs, nullptr);
  }

  // Comes first because libcurl reports a stopped callback as a mere write error, while fail_
  // holds the actual cause.
  if (fail_) {
    (void)closePart();
    return std::unexpected(std::move(*fail_));
  }
  // A transfer that ended well is kept even if the cancellation came at the last moment. When
  // stopped, the partial file stays on disk after a clean close.
  if (stop == Stop::Cancelled || (code != CURLE_OK && ctx_.Cancelled())) {
    if (auto f = closePart()) return std::unexpected(std::move(*f));
    return std::unexpected(failure(KindStopped, url_, Cancelled(), false));
  }
  if (stop == Stop::Stalled) {
    if (auto f = closePart()) return std::unexpected(std::move(*f));
    return std::unexpected(failure(KindNetwork, url_, tarvo::Error(ErrStalled), true));
  }
  // There is nothing to close: this stop needs decided_ to be false, and only decide opens the
  // file.
  if (stop == Stop::NoAnswer)
    return std::unexpected(failure(KindNetwork, url_, tarvo::Error(ErrTimeout, "no response headers in time"), true));
  if (code != CURLE_OK) {
    // The error buffer usually says more than the general text for the code, but it may be empty.
    std::string why = errbuf[0] ? std::string(errbuf.data()) : std::string(curl_easy_strerror(code));
    if (auto f = closePart()) return std::unexpected(std::move(*f));
    // The same address would fail in the same way again, so there is no retry.
    if (code == CURLE_URL_MALFORMAT || code == CURLE_UNSUPPORTED_PROTOCOL)
      return std::unexpected(failure(KindNetwork, url_, tarvo::Error(why), false));
    if (code == CURLE_OPERATION_TIMEDOUT)
      return std::unexpected(failure(KindNetwork, url_, tarvo::Error(ErrTimeout, why), true));
    // The connection closed before Content-Length was reached; with the total known, the text can
    // say how far the download got. The partial file is kept for the retry to resume.
    if (decided_ && code == CURLE_PARTIAL_FILE && total_ > 0)
      return std::unexpected(failure(
          KindNetwork, url_, Errorf("the download stopped at {} of {}", done_, tarvo::CountOf(total_, "byte")), true));
    return std::unexpected(failure(KindNetwork, url_, tarvo::Error(why), true));
  }
  // The whole response came; a body-less answer is judged here.
  if (!decided_ && !decide()) {
    (void)closePart();
    return std::unexpected(std::move(*fail_));
  }
  if (auto f = closePart()) return std::unexpected(std::move(*f));
  if (total_ > 0 && done_ != total_)
    return std::unexpected(failure(
        KindNetwork, url_, Errorf("the download stopped at {} of {}", done_, tarvo::CountOf(total_, "byte")), true));
  const std::string got = hash_.Hex();
  if (!want_.empty() && got != want_) {
    removeFile(part_);
    // After a resume the old bytes may have come from another version of the file, so a full
    // download may still succeed and is worth a retry. A file fetched whole in this attempt would
    // most likely come out the same, so fetchOne gives up on the address.
    Failure f = failure(KindWrongFile, url_, std::nullopt, R_ > 0 && done_ > 0 && status_ == 206);
    f.err.Got = got;
    f.err.Want = want_;
    return std::unexpected(std::move(f));
  }
  // Dest is not touched before this point, so it never holds a half-written download. The partial
  // file lies in the same directory, which lets rename replace Dest in one step.
  if (std::rename(part_.c_str(), req_.Dest.c_str()) != 0) {
    const int err = errno;
    removeFile(part_);
    return std::unexpected(
        failure(KindNotWritten, url_, Errorf("rename {} {}: {}", part_, req_.Dest, errnoText(err)), false));
  }
  return Result{url_, got, done_, false};
}

std::expected<Result, Error> fetchOne(const CancelToken& ctx, const std::string& url, const std::string& want,
                                      const Request& req, const Client& cl) {
  const int attempts = req.Attempts < 1 ? kDefaultAttempts : req.Attempts;
  const auto backoff = req.Backoff.count() > 0 ? req.Backoff : kDefaultBackoff;
  // The name depends on Dest alone, so later attempts, and later addresses too, find the bytes
  // that earlier ones left.
  const std::string part = req.Dest + ".part";
  std::optional<Failure> last;
  for (int k = 1; k <= attempts; k++) {
    // With a back-off of 1 s the pauses before attempts 2, 3 and 4 are 1, 2 and 4 s.
    if (k >= 2 && !ctx.Sleep(backoff * (1LL << (k - 2)))) {
      // Sleep gives false only after a stop request, and such a request is never taken back. The
      // check after the loop therefore returns before the emptied last could be read.
      last.reset();
      break;
    }
    Attempt a(ctx, req, cl, url, part, want);
    auto got = a.Run();
    if (got) return *got;
    last = std::move(got.error());
    if (!last->retry || ctx.Cancelled()) break;
  }
  // Cancellation wins over whatever error the last attempt ended with, so File sees KindStopped
  // and tries no further address.
  if (ctx.Cancelled()) return std::unexpected(failure(KindStopped, url, Cancelled(), false).err);
  return std::unexpected(std::move(last->err));
}

}  // namespace

std::string Error::Text() const {
  std::string s;
  switch (Kind) {
    // A bad argument is reported in its own words, without the note on other addresses.
    case KindPlain: return Err ? Err->Message() : std::string();
    case KindStatus: s = fmt::format("{} answered {} {} for {}", hostOf(URL), Status, ReasonPhrase(Status), URL); break;
    case KindWrongFile:
      s = fmt::format("what came from {} is not the expected file (its SHA-256 is {}, not {}), so it was thrown away",
                      URL, Got, Want);
      break;
    case KindNotWritten:
      s = fmt::format("the download from {} could not be written: {}", URL, Err ? Err->Message() : "unknown");
      break;
    case KindStopped: s = "the download was stopped"; break;
    default:
      s = fmt::format("could not get {}: {}. Is the computer connected to the internet?", URL,
                      plainCause(Err ? &*Err : nullptr));
      break;
  }
  if (More > 0) s += fmt::format(" ({} other address(es) had failed before it)", More);
  return s;
}

tarvo::Error Error::AsError() const {
  // Callers can recognise a stopped download by the error kind instead of comparing texts.
  if (Kind == KindStopped) return tarvo::Error(tarvo::ErrCancelled, Text());
  return tarvo::Error(Text());
}

std::string plainCause(const tarvo::Error* cause) {
  if (!cause) return "unknown";
  // The two time-out kinds get fixed words in place of their message; other causes keep their own.
  if (tarvo::Is(*cause, ErrStalled)) return "the download stopped coming";
  if (tarvo::Is(*cause, ErrTimeout)) return "no answer in time";
  return cause->Message();
}

i64 contentRangeStart(std::string_view value) {
  value = tarvo::TrimSpace(value);
  if (value.starts_with("bytes ")) value.remove_prefix(6);
  const size_t dash = value.find('-');
  if (dash == std::string_view::npos || dash == 0) return -1;
  i64 v = 0;
  for (char c : value.substr(0, dash)) {
    // The same overflow bound as for Content-Length; a start that does not fit counts as none.
    if (c < '0' || c > '9' || v > (INT64_MAX - 9) / 10) return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}

tarvo::Result<Sum> sumOf(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return tarvo::Failf("open {}: {}", path, errnoText(errno));
  Hash h;
  std::vector<u8> buf(1 << 17);
  i64 size = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int e = errno;
      ::close(fd);
      return tarvo::Failf("read {}: {}", path, errnoText(e));
    }
    if (n == 0) break;
    h.Add(buf.data(), static_cast<size_t>(n));
    // Counts the bytes actually read, so the size belongs to the same contents as the digest.
    size += n;
  }
  ::close(fd);
  return Sum{h.Hex(), size};
}

std::expected<Result, Error> File(const CancelToken& ctx, const Request& req) {
  const auto plain = [](tarvo::Error e) {
    Error err;
    err.Kind = KindPlain;
    err.Err = std::move(e);
    return std::unexpected(std::move(err));
  };
  if (req.URLs.empty()) return plain(tarvo::Error("fetch: no address to fetch from"));
  // The digests computed here are lower-case hex, so the expected one is brought to that form
  // before the plain comparison.
  const std::string want = tarvo::ToLower(tarvo::TrimSpace(req.SHA256));
  if (!want.empty() && !isHex64(want)) return plain(Errorf("fetch: {} is not a SHA-256", tarvo::Quote(req.SHA256)));
  if (!want.empty()) {
    // If Dest already has the expected contents, no request is made. A missing or unreadable Dest
    // only makes sumOf fail, and the download goes ahead.
    if (auto sum = sumOf(req.Dest); sum && sum->SHA256 == want) return Result{"", sum->SHA256, sum->Size, true};
  } else {
    std::error_code ec;
    // Without a digest nothing could prove that a leftover partial file belongs to this download,
    // so it is dropped. Retries within this call can still resume.
    if (std::filesystem::is_regular_file(req.Dest + ".part", ec)) removeFile(req.Dest + ".part");
  }
  const std::shared_ptr<const Client> client = req.Client ? req.Client : NewClient();
  std::optional<Error> last;
  for (size_t i = 0; i < req.URLs.size(); i++) {
    auto got = fetchOne(ctx, req.URLs[i], want, req, *client);
    if (got) return got;
    if (got.error().Kind == KindStopped) return got;
    last = std::move(got.error());
    // The index equals the number of addresses that failed earlier: when the third one fails, More
    // is 2.
    last->More = static_cast<int>(i);
  }
  // last is set here, because the list is not empty and each failed address stores its error.
  return std::unexpected(std::move(*last));
}

}  // namespace fetch
