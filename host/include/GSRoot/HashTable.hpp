// GS::HashTable: the host's key-value table. The stand-in enumerates in insertion order.
#pragma once

#include <stdexcept>
#include <utility>
#include <vector>

#include "GSRoot/Definitions.hpp"

namespace GS {

template <typename K, typename V>
class HashTable {
public:
    struct Entry {
        K key;
        V value;
    };

    USize GetSize() const { return static_cast<USize>(entries.size()); }
    bool IsEmpty() const { return entries.empty(); }
    void Clear() { entries.clear(); }

    bool ContainsKey(const K& key) const { return Find(key) != nullptr; }

    // Adds the pair only when the key is new; false leaves the table unchanged.
    bool Add(const K& key, const V& value) {
        if (Find(key) != nullptr) return false;
        entries.push_back({key, value});
        return true;
    }
    // Adds the pair, or replaces the value of an existing key in its place.
    void Put(const K& key, const V& value) {
        if (V* v = Find(key)) *v = value;
        else entries.push_back({key, value});
    }
    bool Delete(const K& key) {
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            if (it->key == key) { entries.erase(it); return true; }
        }
        return false;
    }
    const V& Get(const K& key) const {
        if (const V* v = Find(key)) return *v;
        throw std::out_of_range("GS::HashTable key not found");
    }
    V& Get(const K& key) {
        if (V* v = Find(key)) return *v;
        throw std::out_of_range("GS::HashTable key not found");
    }
    bool Get(const K& key, V* out) const {
        if (const V* v = Find(key)) { *out = *v; return true; }
        return false;
    }

    auto begin() const { return entries.begin(); }
    auto end() const { return entries.end(); }

private:
    const V* Find(const K& key) const {
        for (const auto& e : entries) if (e.key == key) return &e.value;
        return nullptr;
    }
    V* Find(const K& key) {
        for (auto& e : entries) if (e.key == key) return &e.value;
        return nullptr;
    }
    std::vector<Entry> entries;
};

}  // namespace GS
