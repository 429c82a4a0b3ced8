#ifndef SCOPE_SCOPE_H
#define SCOPE_SCOPE_H

// scope::scope_t names what a piece of text is: a path of atoms from the
// outermost to the innermost, "source.c string.quoted.double". A scope is a
// value: it holds one reference on its innermost node, nodes are immutable
// and share their outer part, so copying, pushing and popping cost constant
// time. Reference counts are atomic, so copies of one scope may live on
// different threads; one scope object must not be changed by one thread while
// another reads it.

#include <oak/debug/OakWatchLeaks.h>
#include <atomic>
#include <cstdint>
#include <string>

namespace scope
{
	struct scope_t
	{
		// One atom of a chain; never changed once built.
		struct node_t
		{
			node_t (std::string const& atom, node_t* parent) : _atom(atom), _parent(parent) { }

			std::string const& atom () const { return _atom; }
			node_t const* parent () const    { return _parent; }

		private:
			friend struct scope_t;
			[[no_unique_address]] oak_debug::instance_counter_t _instance_counter_helper{ "scope_t::node_t" };
			std::string _atom;
			node_t* _parent;                  // we hold one reference on it
			std::atomic<int32_t> _refcount{ 1 };
		};

		scope_t ();
		scope_t (char const* scope);
		scope_t (std::string const& scope);
		scope_t (scope_t const& rhs);
		scope_t (scope_t&& rhs);
		scope_t& operator= (scope_t const& rhs);
		scope_t& operator= (scope_t&& rhs);
		~scope_t ();

		void swap (scope_t& rhs);

		// Adds an innermost atom, kept whole (also when it holds spaces).
		void push_atom (std::string const& atom);
		// Removes the innermost atom; the scope must not be empty.
		void pop_atom ();
		// The innermost atom; the scope must not be empty.
		std::string last_atom () const;

		explicit operator bool () const { return _node != nullptr; }
		bool empty () const             { return _node == nullptr; }
		size_t size () const;           // number of atoms

		bool operator== (scope_t const& rhs) const;
		bool operator!= (scope_t const& rhs) const { return !(*this == rhs); }
		bool operator< (scope_t const& rhs) const;

		// Atoms outermost first, joined by single spaces; "" when empty.
		std::string to_string () const;

		// The innermost node (null when empty), for walking the atoms outwards.
		node_t const* innermost () const { return _node; }

	private:
		static void retain (node_t* node);
		static void release (node_t* node);

		[[no_unique_address]] oak_debug::instance_counter_t _instance_counter_helper{ "scope_t" };
		node_t* _node = nullptr;
	};

	// Number of parts of an atom: its "." bytes plus one.
	size_t number_of_parts (std::string const& atom);
	// Atoms beginning "attr." or "dyn." are auxiliary decorations.
	bool is_auxiliary (std::string const& atom);

	// Text that leaves `from` and enters `to`: for each atom of `from` below
	// their common outer part, innermost first, prefix "/" atom suffix; then
	// for each atom of `to` below it, outermost first, prefix atom suffix.
	std::string markup_transition (scope_t const& from, scope_t const& to, std::string const& prefix, std::string const& suffix);

	// The place a selector is matched against: the scope just before a
	// position (left) and just after it (right).
	struct context_t
	{
		context_t () { }
		context_t (scope_t const& leftAndRight) : left(leftAndRight), right(leftAndRight) { }
		context_t (scope_t const& left, scope_t const& right) : left(left), right(right) { }

		bool operator== (context_t const& rhs) const { return left == rhs.left && right == rhs.right; }
		bool operator!= (context_t const& rhs) const { return !(*this == rhs); }

		// "(l/r ‘…’)" when both sides are equal, else "(left ‘…’, right ‘…’)".
		std::string to_string () const;

		scope_t left;
		scope_t right;
	};

	// The wildcard scope "x-any": every selector matches a context that has
	// it on either side. One process-wide constant, made on first use.
	scope_t const& any_scope ();

} /* scope */

#endif /* end of include guard: SCOPE_SCOPE_H */
