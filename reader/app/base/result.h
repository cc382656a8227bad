// The reader's one result type.  A Status is success or a failure with a
// code and a one-line message; Result<T> holds a T or a failed Status.
// Libraries return these and never print: screens and the start-up code
// decide what the user sees.
#pragma once

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace quib {

enum class StatusCode { Ok, NotFound, Corrupt, IoError, Full, Invalid };

class [[nodiscard]] Status {
  public:
    Status() = default;
    static Status notFound(std::string msg) { return {StatusCode::NotFound, std::move(msg), 0}; }
    static Status corrupt(std::string msg) { return {StatusCode::Corrupt, std::move(msg), 0}; }
    static Status full(std::string msg) { return {StatusCode::Full, std::move(msg), 0}; }
    static Status invalid(std::string msg) { return {StatusCode::Invalid, std::move(msg), 0}; }
    // Keeps errno; the message gets strerror appended.
    static Status ioError(int err, std::string msg) {
        return {StatusCode::IoError, msg + ": " + std::strerror(err), err};
    }

    bool ok() const { return code_ == StatusCode::Ok; }
    StatusCode code() const { return code_; }
    int errnum() const { return errno_; }
    const std::string& message() const { return message_; }

  private:
    Status(StatusCode c, std::string m, int e) : code_(c), message_(std::move(m)), errno_(e) {}
    StatusCode code_ = StatusCode::Ok;
    std::string message_;
    int errno_ = 0;
};

// Shaped like std::expected<T, Status>.
template <typename T>
class [[nodiscard]] Result {
  public:
    Result(T value) : v_(std::move(value)) {}
    Result(Status status) : v_(std::move(status)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    // The failure; a default (ok) Status when a value is held.
    Status status() const { return ok() ? Status() : std::get<1>(v_); }

  private:
    std::variant<T, Status> v_;
};

}  // namespace quib
