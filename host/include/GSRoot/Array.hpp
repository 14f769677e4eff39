// GS::Array: the host's ordered container, indexed from 0.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <stdexcept>
#include <utility>
#include <vector>

#include "GSRoot/Definitions.hpp"

namespace GS {

// A thin wrapper around std::vector. Indexing, Get, Insert and Delete check the index through
// Check and throw std::out_of_range. GetFirst and GetLast use vector::at, which throws the same
// exception on an empty array (GetLast's size minus 1 wraps to the largest value).
template <typename T>
class Array {
public:
    Array() = default;
    Array(std::initializer_list<T> items) : items(items) {}

    USize GetSize() const { return static_cast<USize>(items.size()); }
    bool IsEmpty() const { return items.empty(); }
    void Clear() { items.clear(); }

    void Push(const T& item) { items.push_back(item); }
    void Push(T&& item) { items.push_back(std::move(item)); }
    // Insert accepts the index equal to the size, which appends: with 3 items, positions 0 to 3
    // are valid.
    void Insert(UIndex at, const T& item) { items.insert(items.begin() + Check(at, true), item); }
    void Delete(UIndex at) { items.erase(items.begin() + Check(at, false)); }

    T& operator[](UIndex i) { return items[Check(i, false)]; }
    const T& operator[](UIndex i) const { return items[Check(i, false)]; }
    const T& Get(UIndex i) const { return items[Check(i, false)]; }
    T& GetFirst() { return items.at(0); }
    const T& GetFirst() const { return items.at(0); }
    T& GetLast() { return items.at(items.size() - 1); }
    const T& GetLast() const { return items.at(items.size() - 1); }

    bool Contains(const T& item) const { return std::find(items.begin(), items.end(), item) != items.end(); }
    // Returns MaxUIndex when no element compares equal, so check for it before using the result as
    // an index.
    UIndex FindFirst(const T& item) const {
        auto it = std::find(items.begin(), items.end(), item);
        return it == items.end() ? MaxUIndex : static_cast<UIndex>(it - items.begin());
    }

    auto begin() { return items.begin(); }
    auto end() { return items.end(); }
    auto begin() const { return items.begin(); }
    auto end() const { return items.end(); }

    bool operator==(const Array& o) const { return items == o.items; }
    bool operator!=(const Array& o) const { return items != o.items; }

private:
    // With 3 items, index 3 passes only when allowEnd is true, which only Insert sets, and index 4
    // always throws.
    std::size_t Check(UIndex i, bool allowEnd) const {
        if (i > items.size() || (!allowEnd && i == items.size()))
            throw std::out_of_range("GS::Array index out of range");
        return i;
    }
    std::vector<T> items;
};

}  // namespace GS
