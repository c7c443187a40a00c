// Outcomes of the X11 desktop's operations: an error text, or a value. Every failure that comes
// from the X server (a window that vanished, a missing extension, a lost connection) ends up here
// instead of ending the process.
//
// Threads: plain values; no shared state.
#ifndef X11DESKTOP_STATUS_H_
#define X11DESKTOP_STATUS_H_

#include <optional>
#include <string>
#include <utility>

namespace x11desktop {

// Success, or the text of what went wrong.
class [[nodiscard]] Status {
 public:
  Status() = default;
  static Status Error(std::string text) { return Status(std::move(text)); }

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

 private:
  explicit Status(std::string text) : error_(text.empty() ? "unknown error" : std::move(text)) {}
  std::string error_;
};

// A value, or the text of what went wrong.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT(google-explicit-constructor)
  Result(Status status)                          // NOLINT(google-explicit-constructor)
      : status_(status.ok() ? Status::Error("no value") : std::move(status)) {}
  static Result Error(std::string text) { return Result(Status::Error(std::move(text))); }

  bool ok() const { return value_.has_value(); }
  const std::string& error() const { return status_.error(); }
  Status status() const { return ok() ? Status() : status_; }
  T& value() { return *value_; }
  const T& value() const { return *value_; }
  T& operator*() { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }

 private:
  std::optional<T> value_;
  Status status_;
};

}  // namespace x11desktop

#endif  // X11DESKTOP_STATUS_H_
