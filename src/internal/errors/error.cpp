/*
 * Builds each Error from one shared, immutable State node. Wrap links the new node to its cause,
 * and Is, AsHTTPError and Errno walk that chain from the outermost node inward, returning the
 * first match. Identity is the State's address, so two errors with equal text stay distinct.
 */
#include "internal/errors/error.h"

#include <cstring>

namespace vemra::errors {

struct Error::State {
  std::string text;
  // A default cause has null state and ends the chain walks below.
  Error cause;
  std::optional<HTTPError> http;
  int errnum = 0;
};

std::string HTTPError::Error() const {
  return "HTTP Error: status code " + std::to_string(StatusCode) +
         ", body: " + Body;
}

Error Error::New(std::string text) {
  auto s = std::make_shared<State>();
  s->text = std::move(text);
  return Error(std::move(s));
}

Error Error::Wrap(std::string_view prefix, const Error& cause) {
  auto s = std::make_shared<State>();
  s->text = std::string(prefix) + cause.Text();
  s->cause = cause;
  return Error(std::move(s));
}

Error Error::Sentinel(std::string text) { return New(std::move(text)); }

Error Error::NewHTTPError(int64_t status, std::string body) {
  auto s = std::make_shared<State>();
  s->http = HTTPError{status, std::move(body)};
  s->text = s->http->Error();
  return Error(std::move(s));
}

Error Error::FromErrno(std::string_view op, std::string_view path,
                       int errnum) {
  std::string reason = std::strerror(errnum);
  // strerror capitalises ("No such file or directory"); the operator
  // messages read "open /x: no such file or directory".
  if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z' &&
      !(reason.size() > 1 && reason[1] >= 'A' && reason[1] <= 'Z')) {
    reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
  }
  auto s = std::make_shared<State>();
  s->text = std::string(op);
  if (!path.empty()) {
    s->text += " ";
    s->text += path;
  }
  s->text += ": " + reason;
  s->errnum = errnum;
  return Error(std::move(s));
}

const std::string& Error::Text() const {
  static const std::string kEmpty;
  return state_ ? state_->text : kEmpty;
}

Error Error::Cause() const { return state_ ? state_->cause : Error(); }

bool Error::Is(const Error& target) const {
  // A success target matches only success. Otherwise the walk compares State addresses, so equal
  // text made by New never matches.
  if (!target.state_) return !state_;
  for (const State* s = state_.get(); s != nullptr; s = s->cause.state_.get()) {
    if (s == target.state_.get()) return true;
  }
  return false;
}

const HTTPError* Error::AsHTTPError() const {
  for (const State* s = state_.get(); s != nullptr; s = s->cause.state_.get()) {
    // Wrap nodes carry no payload, so the walk passes through them to the node that NewHTTPError
    // made.
    if (s->http) return &*s->http;
  }
  return nullptr;
}

int Error::Errno() const {
  for (const State* s = state_.get(); s != nullptr; s = s->cause.state_.get()) {
    if (s->errnum != 0) return s->errnum;
  }
  return 0;
}

const Error& ErrEmptyFile() {
  // The function-local static makes one State for the whole process, so every caller compares
  // against the same identity.
  static const Error kEmpty = Error::Sentinel("file is empty");
  return kEmpty;
}

}  // namespace vemra::errors
