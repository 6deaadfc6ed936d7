// A flat map from names to values, for the few dozen scripts and categories
// the script host keeps. Commands are sent by name every frame, so the
// look-up stays in a couple of cache lines: the entries sit in one array in
// the order they were added, found through an open-addressed index of their
// hashes. Names are compared exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

template <class T> class CPNameMap {
public:
    struct Entry {
        std::string name;
        T value;
        std::uint64_t hash;
    };

    // The value stored under the name, or null. Valid until the next insertion.
    T* Find(std::string_view name)
    {
        std::uint32_t at = Locate(name, Hash(name));
        return at ? &m_entries[at - 1].value : nullptr;
    }
    const T* Find(std::string_view name) const { return const_cast<CPNameMap*>(this)->Find(name); }

    // The value under the name, added default-constructed when absent.
    T& operator[](std::string_view name)
    {
        std::uint64_t hash = Hash(name);
        if (std::uint32_t at = Locate(name, hash)) return m_entries[at - 1].value;
        if ((m_entries.size() + 1) * 2 > m_index.size()) Reindex(m_index.empty() ? 16 : m_index.size() * 2);
        m_entries.push_back(Entry{std::string(name), T(), hash});
        Place(hash, static_cast<std::uint32_t>(m_entries.size()));
        return m_entries.back().value;
    }

    void clear()
    {
        m_entries.clear();
        m_index.clear();
    }
    std::size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }

    // In the order the names were added.
    typename std::vector<Entry>::iterator begin() { return m_entries.begin(); }
    typename std::vector<Entry>::iterator end() { return m_entries.end(); }
    typename std::vector<Entry>::const_iterator begin() const { return m_entries.begin(); }
    typename std::vector<Entry>::const_iterator end() const { return m_entries.end(); }

private:
    static std::uint64_t Hash(std::string_view name)
    {
        std::uint64_t hash = 14695981039346656037ull;
        for (char c : name)
            hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        return hash;
    }

    // The position + 1 of the entry holding the name, or 0.
    std::uint32_t Locate(std::string_view name, std::uint64_t hash) const
    {
        if (m_index.empty()) return 0;
        std::size_t mask = m_index.size() - 1;
        for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
            std::uint32_t at = m_index[slot];
            if (!at) return 0;
            const Entry& entry = m_entries[at - 1];
            if (entry.hash == hash && entry.name == name) return at;
        }
    }

    void Place(std::uint64_t hash, std::uint32_t at)
    {
        std::size_t mask = m_index.size() - 1;
        std::size_t slot = hash & mask;
        while (m_index[slot])
            slot = (slot + 1) & mask;
        m_index[slot] = at;
    }

    // The index is kept at most half full, so every probe ends at an empty slot.
    void Reindex(std::size_t slots)
    {
        m_index.assign(slots, 0);
        for (std::size_t i = 0; i < m_entries.size(); ++i)
            Place(m_entries[i].hash, static_cast<std::uint32_t>(i + 1));
    }

    std::vector<Entry> m_entries;
    // 0 for an empty slot, else the entry's position + 1.
    std::vector<std::uint32_t> m_index;
};
