#pragma once
// A value or the error text that replaces it. The WebAssembly toolchain's library predates
// std::expected, so the compositor carries its own small stand-in.

#include <optional>
#include <string>
#include <utility>

namespace vistrel::compositor {

struct Failure {
  std::string message;
};

inline Failure fail(std::string message) { return Failure{std::move(message)}; }

template <class T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit like std::expected
  Result(Failure failure) : error_(std::move(failure.message)) {}  // NOLINT
  explicit operator bool() const { return value_.has_value(); }
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  const std::string& error() const { return error_; }

 private:
  std::optional<T> value_;
  std::string error_;
};

// Success without a value: an empty error text.
using Status = std::optional<std::string>;

}  // namespace vistrel::compositor
