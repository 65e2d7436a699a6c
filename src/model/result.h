#pragma once

#include <string>
#include <utility>
#include <variant>

namespace kinora {

// A failure carries the user-facing English message.
struct Error {
    std::string message;
};

inline Error make_error(std::string message) { return Error{std::move(message)}; }

// Value or message. std::expected is avoided: libstdc++'s does not build under clang 14.
template <typename T>
class Result {
public:
    Result(T value) : data_(std::move(value)) {}
    Result(Error error) : data_(std::move(error)) {}

    bool ok() const { return data_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(data_); }
    const T& value() const& { return std::get<0>(data_); }
    T&& value() && { return std::get<0>(std::move(data_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const std::string& error() const { return std::get<1>(data_).message; }

private:
    std::variant<T, Error> data_;
};

struct Unit {};

// For operations with no value on success.
using Status = Result<Unit>;
inline Status ok_status() { return Status(Unit{}); }

}  // namespace kinora
