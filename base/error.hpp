// Errors as values.
//
// A failing operation returns Result<T> = std::expected<T, Error>. An Error is a
// lower-case message with an optional wrapped cause; Message() prints the whole
// chain as "context: cause", the way a wrapped error prints. An error may carry
// a kind (a sentinel such as ErrNotExist) so that callers can test it with Is()
// however deeply it was wrapped.
//
//   [[nodiscard]] Result<Header> readHeader(ByteReader& r) {
//     auto raw = r.Take(30);
//     if (!raw) return std::unexpected(Wrap("reading header", raw.error()));
//     ...
//   }
//
// Errors are plain values: copyable, cheap to move, safe to pass between threads.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace tarvo {

// A sentinel identifying a family of errors. Compare kinds by address.
struct ErrorKind {
  std::string_view text;
};

inline constexpr ErrorKind ErrNotExist{"file does not exist"};
inline constexpr ErrorKind ErrUnexpectedEOF{"unexpected end of data"};
inline constexpr ErrorKind ErrInvalid{"invalid argument"};
inline constexpr ErrorKind ErrCancelled{"cancelled"};

class Error {
 public:
  // An error whose message is text.
  explicit Error(std::string text) : text_(std::move(text)) {}
  // An error of the given kind; its message is the kind's own text.
  explicit Error(const ErrorKind& kind) : text_(kind.text), kind_(&kind) {}
  // An error of the given kind with a message of its own.
  Error(const ErrorKind& kind, std::string text) : text_(std::move(text)), kind_(&kind) {}

  // The whole chain: "context: cause: ...".
  [[nodiscard]] std::string Message() const;
  // This link's own text, without the cause.
  [[nodiscard]] const std::string& Text() const { return text_; }
  // The wrapped cause, or null.
  [[nodiscard]] const Error* Cause() const { return cause_.get(); }
  [[nodiscard]] const ErrorKind* Kind() const { return kind_; }

  friend Error Wrap(std::string context, Error cause);

 private:
  std::string text_;
  const ErrorKind* kind_ = nullptr;
  std::shared_ptr<const Error> cause_;
};

template <class T>
using Result = std::expected<T, Error>;

// Wraps cause under a context: Message() gives "context: <cause>".
[[nodiscard]] Error Wrap(std::string context, Error cause);

// Whether err or any error it wraps has the given kind.
[[nodiscard]] bool Is(const Error& err, const ErrorKind& kind);

// An error built from a {fmt} format.
template <class... Args>
[[nodiscard]] Error Errorf(fmt::format_string<Args...> f, Args&&... args) {
  return Error(fmt::format(f, std::forward<Args>(args)...));
}

// Shorthand for returning an error from a Result function.
[[nodiscard]] inline std::unexpected<Error> Fail(Error err) { return std::unexpected(std::move(err)); }
template <class... Args>
[[nodiscard]] std::unexpected<Error> Failf(fmt::format_string<Args...> f, Args&&... args) {
  return std::unexpected(Errorf(f, std::forward<Args>(args)...));
}

}  // namespace tarvo

template <>
struct fmt::formatter<tarvo::Error> : fmt::formatter<std::string_view> {
  auto format(const tarvo::Error& e, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(e.Message(), ctx);
  }
};
