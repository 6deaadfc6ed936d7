// A flat map from names to values, for the few dozen scripts and categories
// the script host keeps. Commands are sent by name every frame, so a look-up
// is one hash of the name and, as a rule, one slot of an open-addressed array
// that holds the name and the value together. Names are compared exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

template <class T> class CPNameMap {
public:
    // The value stored under the name, or null. Valid until the next insertion.
    T* Find(std::string_view name)
    {
        if (m_slots.empty()) return nullptr;
        std::uint64_t hash = Hash(name);
        for (std::size_t at = hash >> m_shift;; at = (at + 1) & (m_slots.size() - 1)) {
            Slot& slot = m_slots[at];
            if (slot.hash == hash && Same(slot.name, name)) return &slot.value;
            if (!slot.hash) return nullptr;
        }
    }
    const T* Find(std::string_view name) const { return const_cast<CPNameMap*>(this)->Find(name); }

    // The value under the name, added default-constructed when absent.
    T& operator[](std::string_view name)
    {
        if (T* value = Find(name)) return *value;
        if ((m_order.size() + 1) * 2 > m_slots.size()) Rehash(m_slots.empty() ? 16 : m_slots.size() * 2);
        std::uint64_t hash = Hash(name);
        std::size_t at = FreeSlot(m_slots, hash);
        m_slots[at] = Slot{hash, std::string(name), T()};
        m_order.push_back(at);
        return m_slots[at].value;
    }

    void clear()
    {
        m_slots.clear();
        m_order.clear();
    }
    std::size_t size() const { return m_order.size(); }
    bool empty() const { return m_order.empty(); }

    // Calls visit(name, value) for every entry, in the order they were added.
    template <class F> void ForEach(F&& visit)
    {
        for (std::size_t at : m_order)
            visit(static_cast<const std::string&>(m_slots[at].name), m_slots[at].value);
    }

private:
    struct Slot {
        std::uint64_t hash = 0; // 0 marks an empty slot
        std::string name;
        T value{};
    };

    // Names are short; a plain loop beats a call to memcmp.
    static bool Same(const std::string& a, std::string_view b)
    {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < b.size(); ++i)
            if (a[i] != b[i]) return false;
        return true;
    }

    // Eight bytes at a time, mixed so that the top bits, which pick the slot,
    // depend on every byte.
    static std::uint64_t Hash(std::string_view name)
    {
        std::uint64_t hash = 0x9E3779B97F4A7C15ull ^ name.size();
        std::size_t i = 0;
        while (i < name.size()) {
            std::uint64_t word = 0;
            for (unsigned shift = 0; shift < 64 && i < name.size(); shift += 8, ++i)
                word |= std::uint64_t(static_cast<unsigned char>(name[i])) << shift;
            hash = (hash ^ word) * 0xFF51AFD7ED558CCDull;
            hash ^= hash >> 32;
        }
        hash *= 0xC4CEB9FE1A85EC53ull;
        hash ^= hash >> 29;
        return hash ? hash : 1;
    }

    std::size_t FreeSlot(const std::vector<Slot>& slots, std::uint64_t hash) const
    {
        std::size_t at = hash >> m_shift;
        while (slots[at].hash)
            at = (at + 1) & (slots.size() - 1);
        return at;
    }

    // The array is kept at most half full, so every probe ends at an empty
    // slot. Entries move in the order they were added.
    void Rehash(std::size_t count)
    {
        std::vector<Slot> slots(count);
        m_shift = 64;
        for (std::size_t n = count; n > 1; n >>= 1)
            --m_shift;
        for (std::size_t& at : m_order) {
            std::size_t to = FreeSlot(slots, m_slots[at].hash);
            slots[to] = std::move(m_slots[at]);
            at = to;
        }
        m_slots.swap(slots);
    }

    std::vector<Slot> m_slots;
    // The slots in use, in the order their names were added.
    std::vector<std::size_t> m_order;
    // A hash shifted right by this gives its first slot.
    unsigned m_shift = 63;
};
