#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vemra::errors {

/// The failure of a non-2xx answer. Carried inside an Error so that callers
/// can read the status and body after any amount of wrapping.
struct HTTPError {
  int64_t StatusCode = 0;
  std::string Body;

  /// "HTTP Error: status code <n>, body: <body>", body verbatim.
  std::string Error() const;
};

/// An error value: a text, an optional cause and an optional identity.
/// A default-constructed Error means success and costs nothing.
/// Copies share the same immutable state, so passing errors around is cheap
/// and thread-safe.
class Error {
 public:
  Error() = default;

  /// A plain error carrying only its text.
  static Error New(std::string text);

  /// The "%w" form: text is `prefix` followed by the cause's text, and the
  /// cause stays reachable for Is() and AsHTTPError().
  static Error Wrap(std::string_view prefix, const Error& cause);

  /// A sentinel: an error whose identity is the object itself. Compare
  /// other errors against it with Is().
  static Error Sentinel(std::string text);

  /// The error of an HTTP answer outside 200..299.
  static Error NewHTTPError(int64_t status, std::string body);

  /// An error built from errno: "<op> <path>: <strerror(errnum)>" with the
  /// system's reason in lower case, as operators read it in other tools.
  static Error FromErrno(std::string_view op, std::string_view path,
                         int errnum);

  explicit operator bool() const { return state_ != nullptr; }
  bool ok() const { return state_ == nullptr; }

  /// The full text; empty for success.
  const std::string& Text() const;

  /// The wrapped cause, or success when there is none.
  Error Cause() const;

  /// True when this error or any error in its chain of causes is `target`
  /// (by identity, not by text).
  bool Is(const Error& target) const;

  /// The HTTP payload of the first error in the chain that carries one, or
  /// nullptr.
  const HTTPError* AsHTTPError() const;

  /// errno of the first error in the chain that was built from one, or 0.
  int Errno() const;

 private:
  struct State;
  explicit Error(std::shared_ptr<const State> state)
      : state_(std::move(state)) {}

  std::shared_ptr<const State> state_;
};

/// A value or an error. On failure value() is unspecified (default
/// constructed) and err() is set.
template <typename T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit by design
  Result(Error err) : err_(std::move(err)) {}    // NOLINT: implicit by design
  Result(T value, Error err) : value_(std::move(value)), err_(std::move(err)) {}

  bool ok() const { return err_.ok(); }
  const Error& err() const { return err_; }
  T& value() { return value_; }
  const T& value() const { return value_; }
  T&& take() { return std::move(value_); }

 private:
  T value_{};
  Error err_;
};

/// The sentinel for a JSON file that holds nothing to send: text
/// "file is empty". Compare with Error::Is.
const Error& ErrEmptyFile();

}  // namespace vemra::errors
