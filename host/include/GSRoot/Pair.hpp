// GS::Pair: two values.
#pragma once

#include <utility>

namespace GS {

template <typename A, typename B>
struct Pair {
    // Both members are value-initialized, so a default Pair of numbers or pointers holds zeros.
    A first{};
    B second{};
    Pair() = default;
    Pair(const A& a, const B& b) : first(a), second(b) {}
    // Equal only when both members are equal; `first` is compared first.
    bool operator==(const Pair& o) const { return first == o.first && second == o.second; }
    bool operator!=(const Pair& o) const { return !(*this == o); }
};

}  // namespace GS
