#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <utility>
#include <vector>

namespace flash::avm1 {

// Hash of a property key (already folded where the movie's version asks for it). Cheap on the
// short names scripts use; a per-process seed keeps crafted collisions from being predictable.
std::uint32_t KeyHash(QStringView key);

// Equal keys; keys that share their characters (names from one constant pool) compare at once.
inline bool SameKey(const QString& a, QStringView b)
{
    if (a.size() != b.size())
        return false;
    return a.constData() == b.data() || QStringView(a) == b;
}

// Properties of one object by key: a vector of slots with a chained hash index once the object
// has more than a handful. Mirrors the part of QHash the built-in classes use (find, insert,
// erase, iteration with key() and value()); iteration order is not enumeration order, which
// comes from Property::order.
template <typename V>
class KeyedMap {
    struct Slot {
        QString key;
        std::uint32_t hash;
        std::int32_t next;  // next slot in the same bucket, -1 at the end
        V value;
    };

public:
    class iterator {
    public:
        iterator() = default;
        explicit iterator(Slot* s) : m_s(s) {}
        const QString& key() const { return m_s->key; }
        V& value() const { return m_s->value; }
        V& operator*() const { return m_s->value; }
        V* operator->() const { return &m_s->value; }
        iterator& operator++()
        {
            ++m_s;
            return *this;
        }
        iterator operator++(int)
        {
            iterator r = *this;
            ++m_s;
            return r;
        }
        bool operator==(const iterator& o) const { return m_s == o.m_s; }
        bool operator!=(const iterator& o) const { return m_s != o.m_s; }

    private:
        friend class KeyedMap;
        Slot* m_s = nullptr;
    };
    class const_iterator {
    public:
        const_iterator() = default;
        explicit const_iterator(const Slot* s) : m_s(s) {}
        const QString& key() const { return m_s->key; }
        const V& value() const { return m_s->value; }
        const V& operator*() const { return m_s->value; }
        const V* operator->() const { return &m_s->value; }
        const_iterator& operator++()
        {
            ++m_s;
            return *this;
        }
        bool operator==(const const_iterator& o) const { return m_s == o.m_s; }
        bool operator!=(const const_iterator& o) const { return m_s != o.m_s; }

    private:
        const Slot* m_s = nullptr;
    };

    iterator begin() { return iterator(m_slots.data()); }
    iterator end() { return iterator(m_slots.data() + m_slots.size()); }
    const_iterator begin() const { return const_iterator(m_slots.data()); }
    const_iterator end() const { return const_iterator(m_slots.data() + m_slots.size()); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    qsizetype size() const { return qsizetype(m_slots.size()); }
    qsizetype count() const { return size(); }
    bool isEmpty() const { return m_slots.empty(); }
    bool empty() const { return m_slots.empty(); }

    V* lookup(QStringView key, std::uint32_t hash)
    {
        Slot* s = findSlot(key, hash);
        return s ? &s->value : nullptr;
    }
    V* lookup(QStringView key) { return lookup(key, KeyHash(key)); }

    iterator find(QStringView key, std::uint32_t hash)
    {
        Slot* s = findSlot(key, hash);
        return s ? iterator(s) : end();
    }
    iterator find(const QString& key) { return find(QStringView(key), KeyHash(key)); }
    bool contains(const QString& key) { return lookup(key) != nullptr; }

    // Adds the key, or replaces the value of a key already there (as QHash::insert does).
    iterator insert(const QString& key, std::uint32_t hash, V value)
    {
        if (Slot* old = findSlot(key, hash)) {
            old->value = std::move(value);
            return iterator(old);
        }
        m_slots.push_back(Slot{key, hash, -1, std::move(value)});
        const std::size_t n = m_slots.size();
        if (n > kLinear) {
            if (m_buckets.size() < n * 2)
                rehash(n * 4);
            else
                link(n - 1);
        }
        return iterator(&m_slots.back());
    }
    iterator insert(const QString& key, V value) { return insert(key, KeyHash(key), std::move(value)); }

    // Removes one slot; the last slot takes its place. Returns the iterator to the slot that
    // now sits where the erased one was.
    iterator erase(iterator it)
    {
        const std::size_t at = std::size_t(it.m_s - m_slots.data());
        const std::size_t last = m_slots.size() - 1;
        if (!m_buckets.empty()) {
            unlink(at);
            if (at != last)
                unlink(last);
        }
        if (at != last)
            m_slots[at] = std::move(m_slots[last]);
        m_slots.pop_back();
        if (!m_buckets.empty() && at != last)
            link(at);
        return iterator(m_slots.data() + at);
    }
    bool remove(const QString& key)
    {
        iterator it = find(key);
        if (it == end())
            return false;
        erase(it);
        return true;
    }
    void clear()
    {
        m_slots.clear();
        m_buckets.clear();
    }

private:
    static constexpr std::size_t kLinear = 8;

    Slot* findSlot(QStringView key, std::uint32_t hash)
    {
        if (m_buckets.empty()) {
            for (Slot& s : m_slots)
                if (s.hash == hash && SameKey(s.key, key))
                    return &s;
            return nullptr;
        }
        for (std::int32_t i = m_buckets[hash & (m_buckets.size() - 1)]; i >= 0; i = m_slots[std::size_t(i)].next) {
            Slot& s = m_slots[std::size_t(i)];
            if (s.hash == hash && SameKey(s.key, key))
                return &s;
        }
        return nullptr;
    }
    void link(std::size_t i)
    {
        std::int32_t& head = m_buckets[m_slots[i].hash & (m_buckets.size() - 1)];
        m_slots[i].next = head;
        head = std::int32_t(i);
    }
    void unlink(std::size_t i)
    {
        std::int32_t* p = &m_buckets[m_slots[i].hash & (m_buckets.size() - 1)];
        while (*p >= 0) {
            if (std::size_t(*p) == i) {
                *p = m_slots[i].next;
                return;
            }
            p = &m_slots[std::size_t(*p)].next;
        }
    }
    void rehash(std::size_t buckets)
    {
        std::size_t size = 16;
        while (size < buckets)
            size *= 2;
        m_buckets.assign(size, -1);
        for (std::size_t i = 0; i < m_slots.size(); ++i)
            link(i);
    }

    std::vector<Slot> m_slots;
    std::vector<std::int32_t> m_buckets;  // empty while the object is small
};

}  // namespace flash::avm1
