#pragma once
// An allocator whose value-less construct leaves the element uninitialised, so resizing a
// vector that is about to be overwritten does not first fill it with zeros.

#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace nelvora {

template <typename T, typename Base = std::allocator<T>>
class DefaultInitAllocator : public Base {
    using Traits = std::allocator_traits<Base>;

public:
    template <typename U>
    struct rebind {
        using other = DefaultInitAllocator<U, typename Traits::template rebind_alloc<U>>;
    };

    using Base::Base;

    template <typename U>
    void construct(U* where) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(where)) U;
    }
    template <typename U, typename... Args>
    void construct(U* where, Args&&... args) {
        Traits::construct(static_cast<Base&>(*this), where, std::forward<Args>(args)...);
    }
};

}  // namespace nelvora
