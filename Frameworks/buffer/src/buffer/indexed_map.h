#ifndef BUFFER_INDEXED_MAP_H
#define BUFFER_INDEXED_MAP_H

// ng::indexed_map_t: a map from signed positions to values whose keys are
// stored relative to the entry before, in an oak::basic_tree_t. An edit that
// shifts every later entry changes one delta, so `replace` costs logarithmic
// time plus a logarithmic time per removed entry. Entries may sit at -1
// (before the first byte).
//
// No locking: a map belongs to one owner and is used on one thread at a time.
// Iterators hold a copy of their entry's value; they stay valid until their
// entry is removed, but their position is only correct until an entry before
// them changes.

#include <oak/basic_tree.h>
#include <oak/debug.h>
#include <oak/debug/OakWatchLeaks.h>
#include <cstddef>
#include <sys/types.h>
#include <vector>

namespace ng
{
	template <typename T>
	struct indexed_map_t
	{
		// delta: position minus the previous entry's position; count: 1 per
		// entry. Sums give a subtree's span and its number of entries.
		struct key_t
		{
			key_t () : delta(0), count(0) { }
			key_t (ssize_t delta, size_t count) : delta(delta), count(count) { }
			key_t operator+ (key_t const& rhs) const { return key_t(delta + rhs.delta, count + rhs.count); }
			key_t operator- (key_t const& rhs) const { return key_t(delta - rhs.delta, count - rhs.count); }
			bool operator== (key_t const& rhs) const { return delta == rhs.delta && count == rhs.count; }

			ssize_t delta;
			size_t count;
		};

		typedef oak::basic_tree_t<key_t, T> tree_t;

		static int comp_abs (ssize_t pos, key_t const& base, key_t const& key)
		{
			ssize_t const entry = base.delta + key.delta;
			return pos < entry ? -1 : (pos == entry ? 0 : 1);
		}

		static int comp_nth (size_t n, key_t const& base, key_t const& key)
		{
			return n < base.count ? -1 : (n == base.count ? 0 : 1);
		}

		struct iterator
		{
			iterator () : _map(nullptr) { }
			iterator (indexed_map_t const* map, typename tree_t::iterator it) : _map(map), _it(it) { update_value(); }

			iterator& operator++ () { ++_it; update_value(); return *this; }
			iterator& operator-- () { --_it; update_value(); return *this; }

			bool operator== (iterator const& rhs) const { return _it == rhs._it; }
			bool operator!= (iterator const& rhs) const { return _it != rhs._it; }

			iterator const* operator-> () const
			{
				OAK_ASSERT(*this != _map->end());
				return this;
			}

			// The entry's ordinal index; the number of entries at the end.
			size_t index () const { return _it == _map->_tree.end() ? _map->size() : _it.base().count; }

			typename tree_t::iterator const& base () const { return _it; }

			ssize_t first = 0; // the entry's position
			T second = T();    // a copy of its value

		private:
			void update_value ()
			{
				if(_it != _map->_tree.end())
				{
					first  = _it.base().delta + _it.node()->key.delta;
					second = _it.node()->value;
				}
			}

			indexed_map_t const* _map;
			typename tree_t::iterator _it;
		};

		indexed_map_t () = default;
		indexed_map_t (indexed_map_t const&) = delete;
		indexed_map_t& operator= (indexed_map_t const&) = delete;

		bool empty () const  { return _tree.empty(); }
		size_t size () const { return _tree.size(); }
		void clear ()        { _tree.clear(); }

		iterator begin () const { return iterator(this, _tree.begin()); }
		iterator end () const   { return iterator(this, _tree.end()); }

		// The entry at pos, or the end.
		iterator find (ssize_t pos) const        { return iterator(this, _tree.find(pos, &comp_abs)); }
		// The first entry at or after pos.
		iterator lower_bound (ssize_t pos) const { return iterator(this, _tree.lower_bound(pos, &comp_abs)); }
		// The first entry after pos.
		iterator upper_bound (ssize_t pos) const { return iterator(this, _tree.upper_bound(pos, &comp_abs)); }
		// The entry with exactly n entries before it, or the end.
		iterator nth (size_t n) const            { return iterator(this, _tree.find(n, &comp_nth)); }

		// Sets the value at pos, adding an entry when there is none; other
		// entries keep their positions.
		void set (ssize_t pos, T const& value)
		{
			auto found = _tree.find(pos, &comp_abs);
			if(found != _tree.end())
			{
				found.node()->value = value;
				return;
			}

			auto next = _tree.upper_bound(pos, &comp_abs);
			ssize_t const previous = next != _tree.end() ? next.base().delta : _tree.total().delta;
			ssize_t const delta = pos - previous;
			if(next != _tree.end())
			{
				next.node()->key.delta -= delta;
				_tree.update_key(next);
			}
			_tree.insert(next, key_t(delta, 1), value);
		}

		// Removes the entry at pos, when there is one; later entries keep
		// their positions.
		void remove (ssize_t pos)
		{
			auto it = _tree.find(pos, &comp_abs);
			if(it == _tree.end())
				return;

			auto next = it;
			++next;
			if(next != _tree.end())
			{
				next.node()->key.delta += it.node()->key.delta;
				_tree.update_key(next);
			}
			_tree.erase(it);
			OAK_ASSERT(find(pos) == end());
		}

		// Removes the entries [first, last).
		void remove (iterator first, iterator last)
		{
			std::vector<ssize_t> positions;
			for(auto it = first; it != last; ++it)
				positions.push_back(it.first);
			for(auto it = positions.rbegin(); it != positions.rend(); ++it)
				remove(*it);
		}

		// Adjusts for an edit that replaced [from, to) by `length` bytes.
		// Entries inside the range go; an entry at `to` belongs to the text
		// after the range when bindRight is true (it stays and moves), else to
		// the range (it goes, while one at `from` stays). Later entries move by
		// length - (to - from).
		void replace (ssize_t from, ssize_t to, size_t length, bool bindRight)
		{
			auto following = [&](){ return bindRight ? _tree.lower_bound(to, &comp_abs) : _tree.upper_bound(to, &comp_abs); };

			auto n = following();
			if(n != _tree.end())
			{
				n.node()->key.delta += length;
				_tree.update_key(n);
			}

			if(bindRight)
				remove(lower_bound(from), lower_bound(to));
			else
				remove(upper_bound(from), upper_bound(to));

			n = following();
			if(n != _tree.end())
			{
				n.node()->key.delta -= to - from;
				_tree.update_key(n);
			}
		}

		// For tests: the tree's invariants and the entries' positions in order.
		bool structural_integrity () const { return _tree.structural_integrity(); }

	private:
		[[no_unique_address]] oak_debug::instance_counter_t _instance_counter_helper{ "indexed_map_t" };
		tree_t _tree;
	};

} /* ng */

#endif /* end of include guard: BUFFER_INDEXED_MAP_H */
