// TickedSet: the items ticked in an edit mode (a browser's rows, an album's
// photos, a picker's files), kept in the order they were ticked. Ticking,
// unticking, the "is it ticked" test and a rename cost the same whatever the
// number of ticks, so Select All over 100,000 rows, and each row drawn
// while they are ticked, stay linear in the rows.
//
// Threads: owned by one screen and used on the main thread only; jobs take
// copies of the ordered items.
#pragma once

#include "platform/foundation/LargeMemory.h"

#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

template <class T, class Hash = std::hash<T>> class TickedSet {
public:
    using const_iterator = typename std::list<T>::const_iterator;

    bool empty() const { return order_.empty(); }
    size_t size() const { return order_.size(); }
    bool contains(const T &item) const { return index_.count(Ref{&item}) != 0; }

    // Appends an item not ticked yet; answers false when it was ticked already.
    bool add(const T &item)
    {
        // One lookup: the item goes into the list first, and back out when
        // the index already holds it.
        auto place = order_.insert(order_.end(), item);
        if (index_.emplace(Ref{&*place}, place).second) return true;
        order_.erase(place);
        return false;
    }

    // Makes room for this many ticks at once (Select All), so the index is
    // not rebuilt as it grows.
    void reserve(size_t count) { index_.reserve(count); }

    // Unticks an item; answers false when it was not ticked.
    bool remove(const T &item)
    {
        auto it = index_.find(Ref{&item});
        if (it == index_.end()) return false;
        auto place = it->second;
        index_.erase(it);
        order_.erase(place);
        return true;
    }

    // Ticks an item that is not ticked, unticks one that is; answers whether
    // it is ticked now.
    bool toggle(const T &item)
    {
        if (remove(item)) return false;
        add(item);
        return true;
    }

    // A ticked item renamed keeps its place in the ticking order.
    void rename(const T &from, const T &to)
    {
        auto it = index_.find(Ref{&from});
        if (it == index_.end() || from == to) return;
        if (contains(to)) {
            // Both ticked: the item keeps the earlier place only once.
            remove(from);
            return;
        }
        auto place = it->second;
        index_.erase(it);
        *place = to;
        index_.emplace(Ref{&*place}, place);
    }

    // Keeps only the items for which keep answers true, in ticking order.
    void keepOnly(const std::function<bool(const T &)> &keep)
    {
        for (auto it = order_.begin(); it != order_.end();) {
            if (keep(*it)) {
                ++it;
                continue;
            }
            index_.erase(Ref{&*it});
            it = order_.erase(it);
        }
    }

    // Unticks everything. The nodes of a long selection are freed off the
    // main thread: freeing 100,000 of them takes as long as making them.
    void clear()
    {
        if (order_.size() < platform::kLargeModelElements) {
            order_.clear();
            index_.clear();
            return;
        }
        auto held = std::make_shared<std::pair<std::list<T>, Index>>(std::move(order_), std::move(index_));
        order_.clear();
        index_.clear();
        platform::releaseLargeModel([held]() mutable { held.reset(); });
    }

    // The ticked items in ticking order.
    const_iterator begin() const { return order_.begin(); }
    const_iterator end() const { return order_.end(); }
    std::vector<T> items() const { return {order_.begin(), order_.end()}; }
    const std::list<T> &ordered() const { return order_; }

private:
    // The index refers to the items in the list (whose nodes never move)
    // rather than holding a second copy of each: ticking 100,000 paths
    // copies each once.
    struct Ref {
        const T *item;
    };
    struct RefHash {
        size_t operator()(const Ref &ref) const { return Hash()(*ref.item); }
    };
    struct RefEqual {
        bool operator()(const Ref &a, const Ref &b) const { return *a.item == *b.item; }
    };
    using Index = std::unordered_map<Ref, typename std::list<T>::iterator, RefHash, RefEqual>;
    std::list<T> order_;
    Index index_;
};
