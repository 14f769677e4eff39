// GS::Optional: a value or none, as the host's records and settings use it.
#pragma once

#include <optional>
#include <stdexcept>
#include <utility>

namespace GS {

struct NoValueType {};
inline constexpr NoValueType NoValue{};

template <typename T>
class Optional {
public:
    Optional() = default;
    Optional(NoValueType) {}
    Optional(const T& v) : value(v) {}
    Optional(T&& v) : value(std::move(v)) {}

    bool HasValue() const { return value.has_value(); }
    explicit operator bool() const { return value.has_value(); }

    // Calling Get without a value is a caller error; the stand-in makes it loud.
    const T& Get() const {
        if (!value) throw std::logic_error("GS::Optional::Get without a value");
        return *value;
    }
    T& Get() {
        if (!value) throw std::logic_error("GS::Optional::Get without a value");
        return *value;
    }
    const T& operator*() const { return Get(); }
    T& operator*() { return Get(); }
    const T* operator->() const { return &Get(); }
    T* operator->() { return &Get(); }

    void Clear() { value.reset(); }
    Optional& operator=(NoValueType) { value.reset(); return *this; }

    bool operator==(const Optional& o) const { return value == o.value; }
    bool operator!=(const Optional& o) const { return value != o.value; }

private:
    std::optional<T> value;
};

}  // namespace GS
