// A sequence of items with summed measures (lengths, line counts, widths),
// kept in a B-tree whose nodes carry the total measure of their subtree.
// Finding the item at a summed position, inserting, erasing and replacing an
// item all cost O(B log n), whatever the length of the sequence; that is what
// lets a text of a hundred megabytes take an edit as quickly as a small one.
//
// Item must have `Measure measure() const`; Measure must be default
// constructible (the empty measure) and combine with `Measure + Measure`
// (sums, maxima: anything associative). Totals are recomputed from the
// children, never adjusted by differences, so floating and maximum measures
// stay exact.
//
// A whole sequence built in order (Builder) keeps its items where they were
// constructed: its leaves refer to them, and a leaf takes its items into room
// of its own only when it first changes.
//
// Items are addressed by index. Indices and references are invalidated by
// every insert and erase. Not thread-safe: one owner at a time.
#pragma once

#include "platform/foundation/LargeMemory.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <span>
#include <utility>
#include <vector>

template <typename Item, typename Measure, std::size_t B = 64>
class MeasuredSequence {
public:
    MeasuredSequence() { clear(); }
    MeasuredSequence(const MeasuredSequence &) = delete;
    MeasuredSequence &operator=(const MeasuredSequence &) = delete;
    MeasuredSequence(MeasuredSequence &&) = default;
    MeasuredSequence &operator=(MeasuredSequence &&) = default;

    // Collects a whole sequence in order. Items are constructed once, in
    // blocks of a whole number of leaves (so no leaf straddles two blocks)
    // that grow to several huge pages: a sequence of a million items is built
    // with no copy of them and no allocation per leaf.
    class Builder {
    public:
        void push_back(Item item)
        {
            if (blocks_.empty() || blocks_.back().full()) blocks_.emplace_back(nextCapacity());
            blocks_.back().emplace_back(std::move(item));
            ++size_;
        }
        std::size_t size() const { return size_; }

    private:
        friend class MeasuredSequence;
        std::size_t nextCapacity() const
        {
            constexpr std::size_t largest = std::max<std::size_t>(1, (4 * platform::kHugePageBytes) / sizeof(Item) / B) * B;
            return blocks_.empty() ? B : std::min(largest, blocks_.back().capacity() * 8);
        }

        std::vector<platform::FixedArray<Item>> blocks_;
        std::size_t size_ = 0;
    };

    std::size_t size() const { return root_->count; }
    bool empty() const { return size() == 0; }
    Measure total() const { return root_->total; }

    void clear()
    {
        root_ = std::make_unique<Node>();
        root_->leaf = true;
        blocks_.clear();
    }

    // Replaces the whole sequence, building the tree bottom-up in O(n).
    void assign(std::vector<Item> items)
    {
        Builder builder;
        for (auto &item : items) builder.push_back(std::move(item));
        assign(std::move(builder));
    }

    // Replaces the whole sequence with the built one; its leaves refer to the
    // items in the builder's blocks, which the sequence keeps.
    void assign(Builder built)
    {
        clear();
        if (built.size() == 0) return;
        std::vector<std::unique_ptr<Node>> level;
        level.reserve((built.size() + B - 1) / B);
        for (auto &block : built.blocks_) {
            for (std::size_t i = 0; i < block.size(); i += B) {
                auto leaf = std::make_unique<Node>();
                leaf->leaf = true;
                leaf->borrowed = std::span<Item>(block.data() + i, std::min(block.size() - i, B));
                refresh(leaf.get());
                level.push_back(std::move(leaf));
            }
        }
        blocks_ = std::move(built.blocks_);
        while (level.size() > 1) {
            std::vector<std::unique_ptr<Node>> up;
            for (std::size_t i = 0; i < level.size(); i += B) {
                auto node = std::make_unique<Node>();
                for (std::size_t j = i; j < std::min(level.size(), i + B); ++j) {
                    level[j]->parent = node.get();
                    node->children.push_back(std::move(level[j]));
                }
                refresh(node.get());
                up.push_back(std::move(node));
            }
            level = std::move(up);
        }
        root_ = std::move(level.front());
        root_->parent = nullptr;
    }

    // The first item whose running measure (all items before it plus itself)
    // satisfies `reached`, which must be monotonic along the sequence (false
    // then true). Answers its index and the measure of the items before it;
    // size() and the total when no item reaches it.
    template <typename Reached>
    std::pair<std::size_t, Measure> find(Reached reached) const
    {
        const Node *node = root_.get();
        std::size_t index = 0;
        Measure before{};
        if (!reached(node->total)) return {size(), node->total};
        while (!node->leaf) {
            const Node *next = nullptr;
            for (auto &child : node->children) {
                Measure through = before + child->total;
                if (reached(through)) {
                    next = child.get();
                    break;
                }
                before = through;
                index += child->count;
            }
            if (!next) return {size(), root_->total};
            node = next;
        }
        for (auto &item : itemsOf(node)) {
            Measure through = before + item.measure();
            if (reached(through)) return {index, before};
            before = through;
            ++index;
        }
        return {size(), root_->total};
    }

    // The measure of the items before `index`.
    Measure measureBefore(std::size_t index) const
    {
        const Node *node = root_.get();
        Measure before{};
        while (!node->leaf) {
            const Node *next = nullptr;
            for (auto &child : node->children) {
                if (index < child->count) {
                    next = child.get();
                    break;
                }
                before = before + child->total;
                index -= child->count;
            }
            if (!next) return before;
            node = next;
        }
        auto items = itemsOf(node);
        for (std::size_t i = 0; i < index && i < items.size(); ++i) before = before + items[i].measure();
        return before;
    }

    const Item &at(std::size_t index) const
    {
        auto [leaf, i] = leafOf(index);
        return itemsOf(leaf)[i];
    }

    void set(std::size_t index, Item item)
    {
        auto [leaf, i] = leafOf(index);
        ownItems(leaf)[i] = std::move(item);
        refreshUp(leaf);
    }

    void insert(std::size_t index, Item item)
    {
        auto [leaf, i] = insertionPoint(index);
        auto &items = ownItems(leaf);
        items.insert(items.begin() + static_cast<std::ptrdiff_t>(i), std::move(item));
        refreshUp(leaf);
        if (items.size() > 2 * B) split(leaf);
    }

    // Inserts a run of items at `index`: the totals above a leaf are
    // summed again once per leaf the run fills, not once per item, so a
    // long run (a slice of a layout) costs about O(n + (n / B) B log n).
    void insert(std::size_t index, std::vector<Item> items)
    {
        if (items.empty()) return;
        auto [leaf, i] = insertionPoint(index);
        for (auto &item : items) {
            auto &own = ownItems(leaf);
            own.insert(own.begin() + static_cast<std::ptrdiff_t>(i), std::move(item));
            ++i;
            if (own.size() > 2 * B) {
                // The upper half moves to a new right sibling; go on where
                // the next item belongs.
                const std::size_t half = own.size() / 2;
                Node *right = split(leaf);
                if (i > half) {
                    leaf = right;
                    i -= half;
                }
            }
        }
        refreshUp(leaf);
    }

    void erase(std::size_t index, std::size_t count = 1)
    {
        while (count > 0 && index < size()) {
            auto [leaf, i] = leafOf(index);
            auto &items = ownItems(leaf);
            std::size_t n = std::min(count, items.size() - i);
            items.erase(items.begin() + static_cast<std::ptrdiff_t>(i), items.begin() + static_cast<std::ptrdiff_t>(i + n));
            count -= n;
            if (items.empty() && leaf != root_.get()) removeEmpty(leaf);
            else refreshUp(leaf);
        }
    }

    // Calls visit(index, item, measureBefore) for the items from `index` on
    // until it answers false or the sequence ends.
    template <typename Visit>
    void forEachFrom(std::size_t index, Visit visit) const
    {
        if (index >= size()) return;
        Measure before = measureBefore(index);
        auto [leaf, i] = leafOf(index);
        for (const Node *node = leaf; node; node = nextLeaf(node), i = 0) {
            auto items = itemsOf(node);
            for (; i < items.size(); ++i, ++index) {
                if (!visit(index, items[i], before)) return;
                before = before + items[i].measure();
            }
        }
    }

private:
    struct Node {
        bool leaf = false;
        Node *parent = nullptr;
        std::size_t count = 0;
        Measure total{};
        std::vector<std::unique_ptr<Node>> children;
        // A leaf's items: in room of its own, or, until it first changes,
        // still in a builder's block.
        std::vector<Item> items;
        std::span<Item> borrowed;
    };

    static std::span<const Item> itemsOf(const Node *leaf)
    {
        if (!leaf->borrowed.empty()) return leaf->borrowed;
        return leaf->items;
    }
    // The leaf's items in its own room, ready to change; the moved-from
    // items stay in the block until the block dies.
    static std::vector<Item> &ownItems(Node *leaf)
    {
        if (!leaf->borrowed.empty()) {
            leaf->items.assign(std::make_move_iterator(leaf->borrowed.begin()),
                               std::make_move_iterator(leaf->borrowed.end()));
            leaf->borrowed = {};
        }
        return leaf->items;
    }

    std::pair<Node *, std::size_t> leafOf(std::size_t index) const
    {
        Node *node = root_.get();
        while (!node->leaf) {
            Node *next = node->children.back().get();
            for (auto &child : node->children) {
                if (index < child->count) {
                    next = child.get();
                    break;
                }
                index -= child->count;
            }
            node = next;
        }
        return {node, index};
    }

    // The leaf an item inserted at `index` goes into, and its place there:
    // past the end, the end of the last leaf.
    std::pair<Node *, std::size_t> insertionPoint(std::size_t index) const
    {
        if (index < size()) return leafOf(index);
        Node *leaf = lastLeaf();
        return {leaf, itemsOf(leaf).size()};
    }

    Node *lastLeaf() const
    {
        Node *node = root_.get();
        while (!node->leaf) node = node->children.back().get();
        return node;
    }

    static std::size_t indexInParent(const Node *node)
    {
        auto &siblings = node->parent->children;
        for (std::size_t i = 0; i < siblings.size(); ++i)
            if (siblings[i].get() == node) return i;
        return siblings.size();
    }

    static const Node *nextLeaf(const Node *node)
    {
        while (node->parent) {
            std::size_t i = indexInParent(node);
            if (i + 1 < node->parent->children.size()) {
                node = node->parent->children[i + 1].get();
                while (!node->leaf) node = node->children.front().get();
                if (!itemsOf(node).empty()) return node;
                continue;
            }
            node = node->parent;
        }
        return nullptr;
    }

    static void refresh(Node *node)
    {
        Measure total{};
        std::size_t count = 0;
        if (node->leaf) {
            auto items = itemsOf(node);
            for (auto &item : items) total = total + item.measure();
            count = items.size();
        } else {
            for (auto &child : node->children) {
                total = total + child->total;
                count += child->count;
            }
        }
        node->total = total;
        node->count = count;
    }

    static void refreshUp(Node *node)
    {
        for (; node; node = node->parent) refresh(node);
    }

    // Moves the upper half of the node to a new right sibling, which it
    // answers; the totals from both up are summed again.
    Node *split(Node *node)
    {
        auto right = std::make_unique<Node>();
        Node *made = right.get();
        right->leaf = node->leaf;
        if (node->leaf) {
            ownItems(node);
            std::size_t half = node->items.size() / 2;
            right->items.assign(std::make_move_iterator(node->items.begin() + static_cast<std::ptrdiff_t>(half)),
                                std::make_move_iterator(node->items.end()));
            node->items.resize(half);
        } else {
            std::size_t half = node->children.size() / 2;
            for (std::size_t i = half; i < node->children.size(); ++i) {
                node->children[i]->parent = right.get();
                right->children.push_back(std::move(node->children[i]));
            }
            node->children.resize(half);
        }
        refresh(node);
        refresh(right.get());
        if (!node->parent) {
            auto oldRoot = std::move(root_);
            root_ = std::make_unique<Node>();
            oldRoot->parent = root_.get();
            root_->children.push_back(std::move(oldRoot));
        }
        Node *parent = node->parent;
        right->parent = parent;
        std::size_t at = indexInParent(node) + 1;
        parent->children.insert(parent->children.begin() + static_cast<std::ptrdiff_t>(at), std::move(right));
        refreshUp(parent);
        if (parent->children.size() > 2 * B) split(parent);
        return made;
    }

    void removeEmpty(Node *node)
    {
        Node *parent = node->parent;
        parent->children.erase(parent->children.begin() + static_cast<std::ptrdiff_t>(indexInParent(node)));
        if (parent->children.empty() && parent != root_.get()) {
            removeEmpty(parent);
            return;
        }
        refreshUp(parent);
        // A root left with one child hands over to it, so the height shrinks.
        while (!root_->leaf && root_->children.size() == 1) {
            auto child = std::move(root_->children.front());
            child->parent = nullptr;
            root_ = std::move(child);
        }
        if (!root_->leaf && root_->children.empty()) clear();
    }

    std::unique_ptr<Node> root_;
    // The blocks the leaves of the last built sequence may still refer to.
    std::vector<platform::FixedArray<Item>> blocks_;
};
