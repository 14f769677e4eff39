// GS::Ref: the host's counted reference. The object is destroyed when its last reference goes;
// references to one object may be copied and dropped from any thread, the object itself is not
// made thread-safe by them.
#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>

namespace GS {

// The counting policy of a reference: thread-safe counting (the only policy of this host).
class Counter;

template <typename T, typename CounterType = Counter>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    // Takes ownership of a new object; the reference deletes it when the count reaches zero.
    explicit Ref(T* object) : ptr(object) {}

    template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(const Ref<U, CounterType>& other) : ptr(other.Shared()) {}

    T* Get() const { return ptr.get(); }
    T* operator->() const { return ptr.get(); }
    T& operator*() const { return *ptr; }
    explicit operator bool() const { return ptr != nullptr; }
    bool IsNull() const { return ptr == nullptr; }
    bool operator==(std::nullptr_t) const { return ptr == nullptr; }
    bool operator!=(std::nullptr_t) const { return ptr != nullptr; }
    bool operator==(const Ref& o) const { return ptr == o.ptr; }
    bool operator!=(const Ref& o) const { return ptr != o.ptr; }

    // How many references share the object (0 for none).
    long GetRefCount() const { return ptr.use_count(); }

    const std::shared_ptr<T>& Shared() const { return ptr; }
    static Ref FromShared(std::shared_ptr<T> p)
    {
        Ref r;
        r.ptr = std::move(p);
        return r;
    }

private:
    std::shared_ptr<T> ptr;
};

// A reference of the derived type to the same object, or a null reference when the object is
// not of that type.
template <typename To, typename From, typename CounterType>
Ref<To, CounterType> DynamicCast(const Ref<From, CounterType>& from)
{
    return Ref<To, CounterType>::FromShared(std::dynamic_pointer_cast<To>(from.Shared()));
}

}  // namespace GS
