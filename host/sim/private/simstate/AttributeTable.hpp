// One attribute type's table in the simulated project: slots by index (index i in slot i-1),
// holes where attributes were deleted, and a name index so that lookups by name and the
// uniqueness check stay cheap in projects of many thousand attributes.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace hostsim::detail {

template <class T>
class AttributeTable {
public:
    // The highest index in use.
    int Count() const { return static_cast<int>(slots.size()); }

    T* At(int index)
    {
        if (index < 1 || index > Count()) return nullptr;
        auto& slot = slots[static_cast<std::size_t>(index - 1)];
        return slot ? &*slot : nullptr;
    }

    T* Find(const std::string& name)
    {
        auto it = names.find(name);
        return it == names.end() ? nullptr : At(it->second);
    }

    // Adds the attribute under a free index (the lowest hole when `reuseHoles`) and returns it.
    // The caller has checked that the name is free.
    T& Add(T value, bool reuseHoles)
    {
        std::size_t at = slots.size();
        if (reuseHoles) {
            while (firstHole < slots.size() && slots[firstHole]) ++firstHole;
            at = firstHole;
        }
        if (at == slots.size()) slots.emplace_back();
        value.index = static_cast<int>(at + 1);
        names[value.name] = value.index;
        slots[at] = std::move(value);
        return *slots[at];
    }

    // Replaces the attribute of the same index in place; the name may change.
    void Replace(T value)
    {
        T* old = At(value.index);
        if (old == nullptr) return;
        names.erase(old->name);
        names[value.name] = value.index;
        *old = std::move(value);
    }

    // Leaves a hole; holes at the end are dropped, so the count is the highest index in use.
    bool Remove(int index)
    {
        T* old = At(index);
        if (old == nullptr) return false;
        names.erase(old->name);
        slots[static_cast<std::size_t>(index - 1)].reset();
        firstHole = std::min(firstHole, static_cast<std::size_t>(index - 1));
        while (!slots.empty() && !slots.back()) slots.pop_back();
        return true;
    }

    std::vector<T> All() const
    {
        std::vector<T> out;
        for (const auto& slot : slots)
            if (slot) out.push_back(*slot);
        return out;
    }

    void Clear()
    {
        slots.clear();
        names.clear();
        firstHole = 0;
    }

private:
    std::vector<std::optional<T>> slots;
    std::unordered_map<std::string, int> names;
    // No hole lies below this slot, so adding to a table without holes stays cheap.
    std::size_t firstHole = 0;
};

}  // namespace hostsim::detail
