#ifndef OAK_BASIC_TREE_H
#define OAK_BASIC_TREE_H

// oak::basic_tree_t: a balanced search tree (an AA tree) whose order is fixed
// by where nodes are inserted, not by their keys. Each node keeps its key and
// the sum of the keys of its subtree, so that a monotone quantity (a chunk's
// start, an entry's position, an entry's index) can be searched in
// logarithmic time by passing a comparison that is told the sum of all keys
// before a node (its base).
//
// The key type needs a zero (its value-initialised state), + and -.
// Ownership: the tree owns its nodes and their values; iterators stay valid
// until their node is removed, but an iterator's base is only correct until
// a key before it changes. No locking: one owner, one thread at a time. The
// sentinel node of each instantiation is shared by all its trees and is never
// changed after it was made.

#include <oak/debug.h>
#include <cstddef>
#include <vector>

namespace oak
{
	template <typename _KeyT, typename _ValueT>
	struct basic_tree_t
	{
		typedef _KeyT key_type;
		typedef _ValueT value_type;

		struct node_t
		{
			node_t () : left(this), right(this), parent(this), level(0), key(), sum(), value() { }
			node_t (key_type const& key, value_type const& value) : left(null_ptr()), right(null_ptr()), parent(null_ptr()), level(1), key(key), sum(key), value(value) { }

			node_t* left;
			node_t* right;
			node_t* parent;
			unsigned level;
			key_type key;
			key_type sum;
			value_type value;

			// The sentinel: "no node". Its links point to itself, its level
			// and sums are zero.
			static node_t* null_ptr ()
			{
				static node_t dummy;
				return &dummy;
			}

			bool is_null () const { return this == null_ptr(); }

			void update_sum ()
			{
				sum = left->sum + key + right->sum;
			}

			// When the left child has our level, rotate right.
			static void skew (node_t*& link)
			{
				node_t* node = link;
				if(node->is_null() || node->left->level != node->level)
					return;

				node_t* left = node->left;
				node->left = left->right;
				if(!node->left->is_null())
					node->left->parent = node;
				left->parent = node->parent;
				left->right = node;
				node->parent = left;
				link = left;

				node->update_sum();
				left->update_sum();
			}

			// When the right child's right child has our level, rotate left
			// and raise the new top one level.
			static void split (node_t*& link)
			{
				node_t* node = link;
				if(node->is_null() || node->right->right->level != node->level)
					return;

				node_t* right = node->right;
				node->right = right->left;
				if(!node->right->is_null())
					node->right->parent = node;
				right->parent = node->parent;
				right->left = node;
				node->parent = right;
				++right->level;
				link = right;

				node->update_sum();
				right->update_sum();
			}
		};

		struct iterator
		{
			iterator () : _node(node_t::null_ptr()), _base(), _tree(nullptr) { }
			iterator (node_t* node, key_type const& base, basic_tree_t const* tree) : _node(node), _base(base), _tree(tree) { }

			node_t* operator-> () const
			{
				OAK_ASSERT(*this != _tree->end());
				return _node;
			}

			node_t* node () const          { return _node; }
			// The sum of the keys of all nodes before this one.
			key_type const& base () const  { return _base; }

			iterator& operator++ ()
			{
				_base = _base + _node->key;
				if(!_node->right->is_null())
				{
					_node = _node->right;
					while(!_node->left->is_null())
						_node = _node->left;
				}
				else
				{
					node_t* child = _node;
					_node = _node->parent;
					while(!_node->is_null() && child == _node->right)
					{
						child = _node;
						_node = _node->parent;
					}
				}
				if(_node->is_null())
					_base = key_type();
				return *this;
			}

			iterator& operator-- ()
			{
				if(_node->is_null())
				{
					_node = _tree->_root;
					while(!_node->is_null() && !_node->right->is_null())
						_node = _node->right;
					_base = _node->is_null() ? key_type() : _tree->_root->sum - _node->key;
					return *this;
				}

				if(!_node->left->is_null())
				{
					_node = _node->left;
					while(!_node->right->is_null())
						_node = _node->right;
				}
				else
				{
					node_t* child = _node;
					_node = _node->parent;
					while(!_node->is_null() && child == _node->left)
					{
						child = _node;
						_node = _node->parent;
					}
				}
				_base = _node->is_null() ? key_type() : _base - _node->key;
				return *this;
			}

			iterator operator++ (int) { iterator res = *this; ++*this; return res; }
			iterator operator-- (int) { iterator res = *this; --*this; return res; }

			bool operator== (iterator const& rhs) const { return _node == rhs._node; }
			bool operator!= (iterator const& rhs) const { return _node != rhs._node; }

		private:
			node_t* _node;
			key_type _base;
			basic_tree_t const* _tree;
		};

		basic_tree_t () : _root(node_t::null_ptr()), _size(0) { }
		basic_tree_t (basic_tree_t const&) = delete;
		basic_tree_t& operator= (basic_tree_t const&) = delete;
		~basic_tree_t () { clear(); }

		void clear ()
		{
			dispose_node(_root, true);
			_root = node_t::null_ptr();
			_size = 0;
		}

		bool empty () const       { return _size == 0; }
		size_t size () const      { return _size; }
		key_type total () const   { return _root->sum; }
		node_t* root () const     { return _root; }

		iterator begin () const
		{
			node_t* node = _root;
			while(!node->is_null() && !node->left->is_null())
				node = node->left;
			return iterator(node, key_type(), this);
		}

		iterator end () const { return iterator(node_t::null_ptr(), key_type(), this); }

		// Inserts a node just before `before` (last when it is the end).
		iterator insert (iterator before, key_type const& key, value_type const& value = value_type())
		{
			return insert_node(before, new node_t(key, value));
		}

		iterator insert_node (iterator before, node_t* node)
		{
			node_t* pos = before.node();
			if(!pos->is_null())
			{
				if(!pos->left->is_null())
				{
					node_t* parent = rightmost(pos->left);
					parent->right = node;
					node->parent = parent;
				}
				else
				{
					pos->left = node;
					node->parent = pos;
				}
			}
			else if(_root->is_null())
			{
				_root = node;
			}
			else
			{
				node_t* parent = rightmost(_root);
				parent->right = node;
				node->parent = parent;
			}

			for(node_t* n = node; !n->is_null(); )
			{
				n->update_sum();
				node_t*& link = link_to(n);
				node_t::skew(link);
				node_t::split(link);
				n = link->parent;
			}

			++_size;
			return iterator(node, base_of(node), this);
		}

		void erase (iterator it)
		{
			if(it != end())
				remove_node(it.node());
		}

		void erase (iterator first, iterator last)
		{
			while(first != last)
			{
				node_t* node = first.node();
				++first;
				remove_node(node);
			}
		}

		void remove_node (node_t* node)
		{
			node_t* replacement = !node->left->is_null() ? rightmost(node->left) : (!node->right->is_null() ? leftmost(node->right) : node_t::null_ptr());
			node_t* start;
			if(replacement->is_null())
			{
				start = node->parent;
				link_to(node) = node_t::null_ptr();
			}
			else
			{
				// Unlink the replacement (it has at most one child) …
				node_t* child = !replacement->left->is_null() ? replacement->left : replacement->right;
				node_t* parent = replacement->parent;
				link_to(replacement) = child;
				if(!child->is_null())
					child->parent = parent;
				start = parent == node ? replacement : parent;

				// … and put it in the node's place.
				replacement->left   = node->left;
				replacement->right  = node->right;
				replacement->level  = node->level;
				replacement->parent = node->parent;
				if(!replacement->left->is_null())
					replacement->left->parent = replacement;
				if(!replacement->right->is_null())
					replacement->right->parent = replacement;
				link_to(node) = replacement;
			}

			for(node_t* n = start; !n->is_null(); )
			{
				n->update_sum();
				node_t*& link = link_to(n);

				unsigned shouldBe = std::min(n->left->level, n->right->level) + 1;
				if(shouldBe < n->level)
				{
					n->level = shouldBe;
					if(shouldBe < n->right->level)
						n->right->level = shouldBe;
				}

				node_t::skew(link);
				node_t::skew(link->right);
				node_t::skew(link->right->right);
				node_t::split(link);
				node_t::split(link->right);
				n = link->parent;
			}

			--_size;
			dispose_node(node, false);
		}

		// Frees a node, or its whole subtree through a work list (no recursion).
		static void dispose_node (node_t* node, bool wholeSubtree)
		{
			if(node->is_null())
				return;
			if(!wholeSubtree)
			{
				delete node;
				return;
			}

			std::vector<node_t*> nodes(1, node);
			for(size_t i = 0; i < nodes.size(); ++i)
			{
				if(!nodes[i]->left->is_null())
					nodes.push_back(nodes[i]->left);
				if(!nodes[i]->right->is_null())
					nodes.push_back(nodes[i]->right);
			}
			for(node_t* n : nodes)
				delete n;
		}

		// Searches: `comp` is given the sought key, the base of a node and the
		// node's key, and answers -1, 0 or 1.
		template <typename T, typename F>
		iterator lower_bound (T const& key, F comp) const
		{
			return bound(key, comp, true);
		}

		template <typename T, typename F>
		iterator upper_bound (T const& key, F comp) const
		{
			return bound(key, comp, false);
		}

		template <typename T, typename F>
		iterator find (T const& key, F comp) const
		{
			iterator it = lower_bound(key, comp);
			return it != end() && comp(key, it.base(), it.node()->key) == 0 ? it : end();
		}

		// After a node's key was changed: refresh the sums up to the root.
		void update_key (iterator it)
		{
			for(node_t* n = it.node(); !n->is_null(); n = n->parent)
				n->update_sum();
		}

		// Checks every invariant (AA levels, parent links, sums, size); for tests.
		bool structural_integrity () const
		{
			size_t count = 0;
			if(!_root->is_null() && !_root->parent->is_null())
				return false;
			return check_node(_root, count) && count == _size;
		}

	private:
		friend struct iterator;

		template <typename T, typename F>
		iterator bound (T const& key, F comp, bool lower) const
		{
			node_t* node = _root;
			node_t* res = node_t::null_ptr();
			key_type base = key_type(), resBase = key_type();
			while(!node->is_null())
			{
				key_type nodeBase = base + node->left->sum;
				int c = comp(key, nodeBase, node->key);
				if(c < 0 || (lower && c == 0))
				{
					res = node;
					resBase = nodeBase;
					node = node->left;
				}
				else
				{
					base = nodeBase + node->key;
					node = node->right;
				}
			}
			return iterator(res, resBase, this);
		}

		node_t*& link_to (node_t* node)
		{
			if(node->parent->is_null())
				return _root;
			return node->parent->left == node ? node->parent->left : node->parent->right;
		}

		static node_t* rightmost (node_t* node)
		{
			while(!node->right->is_null())
				node = node->right;
			return node;
		}

		static node_t* leftmost (node_t* node)
		{
			while(!node->left->is_null())
				node = node->left;
			return node;
		}

		static key_type base_of (node_t* node)
		{
			key_type res = node->left->sum;
			for(node_t* n = node; !n->parent->is_null(); n = n->parent)
			{
				if(n == n->parent->right)
					res = res + n->parent->left->sum + n->parent->key;
			}
			return res;
		}

		bool check_node (node_t* root, size_t& count) const
		{
			// A work list, so deep trees do not exhaust the stack; sums are
			// checked bottom-up by visiting the list in reverse.
			if(root->is_null())
				return true;
			std::vector<node_t*> nodes(1, root);
			for(size_t i = 0; i < nodes.size(); ++i)
			{
				node_t* n = nodes[i];
				for(node_t* child : { n->left, n->right })
				{
					if(!child->is_null())
					{
						if(child->parent != n)
							return false;
						nodes.push_back(child);
					}
				}
			}
			for(auto it = nodes.rbegin(); it != nodes.rend(); ++it)
			{
				node_t* n = *it;
				if(n->level == 0)
					return false;
				if(n->left->is_null() && n->right->is_null() && n->level != 1)
					return false; // leaves have level 1
				if(!n->left->is_null() ? n->left->level + 1 != n->level : n->level != 1)
					return false; // left child one level less
				if(!n->right->is_null() && n->right->level != n->level && n->right->level + 1 != n->level)
					return false; // right child same level or one less
				if(n->right->is_null() && n->level != 1)
					return false;
				if(!n->right->right->is_null() && n->right->right->level >= n->level)
					return false; // no two horizontal links in a row
				if(!(n->sum == n->left->sum + n->key + n->right->sum))
					return false;
				++count;
			}
			return true;
		}

		node_t* _root;
		size_t _size;
	};

} /* oak */

#endif /* end of include guard: OAK_BASIC_TREE_H */
