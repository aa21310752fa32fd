#pragma once
// A value or an error: how every fallible operation reports.

#include <utility>
#include <variant>

#include "core/error.h"
#include "core/invariant.h"

namespace nelvora {

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return checked_value(); }
    const T& value() const& { return const_cast<Result*>(this)->checked_value(); }
    T&& value() && { return std::move(checked_value()); }

    const Error& error() const {
        if (ok()) broken_invariant("Result::error on a value");
        return std::get<1>(state_);
    }

    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    // Adds an outer message to an error; a value passes unchanged.
    Result context(std::string outer) && {
        if (ok()) return std::move(*this);
        return Error(std::get<1>(state_)).context(std::move(outer));
    }

private:
    T& checked_value() {
        if (!ok()) broken_invariant("Result::value on an error");
        return std::get<0>(state_);
    }

    std::variant<T, Error> state_;
};

struct Unit {
    bool operator==(const Unit&) const = default;
};

// An operation with no value to give back.
using Status = Result<Unit>;
inline Status ok_status() { return Unit{}; }

}  // namespace nelvora
