/*
 * Keeps a scope as a linked chain of reference-counted atoms that starts at the innermost one and
 * points outwards, so pushing or popping touches only the head. The scope owns one count on that
 * head and each node owns one on its parent, which lets several scopes share an outer part.
 * Comparison, size and text walk the same links from the inside out, and comparison ends early
 * once both sides reach the same node.
 */
#include "scope.h"
#include <oak/debug.h>
#include <text/format.h>
#include <text/tokenize.h>
#include <cstring>
#include <vector>

namespace scope
{
	void scope_t::retain (node_t* node)
	{
		if(node)
			node->_refcount.fetch_add(1, std::memory_order_seq_cst);
	}

	// Frees the chain from the innermost atom outwards as far as no other
	// scope shares it; a loop, so long chains never exhaust the stack.
	void scope_t::release (node_t* node)
	{
		// fetch_sub gives the count before the subtraction, so 1 means this was the last
		// reference. The freed node's own reference on its parent is then dropped by the next
		// round.
		while(node && node->_refcount.fetch_sub(1, std::memory_order_seq_cst) == 1)
		{
			node_t* parent = node->_parent;
			delete node;
			node = parent;
		}
	}

	scope_t::scope_t ()
	{
	}

	scope_t::scope_t (std::string const& scope)
	{
		for(auto atom : text::tokenize(scope.data(), scope.data() + scope.size(), ' '))
		{
			// Leading, trailing and doubled spaces give empty tokens, which must not become atoms.
			if(!atom.empty())
				push_atom(std::string(atom));
		}
	}

	scope_t::scope_t (char const* scope) : scope_t(std::string(scope ? scope : ""))
	{
	}

	scope_t::scope_t (scope_t const& rhs) : _node(rhs._node)
	{
		retain(_node);
	}

	scope_t::scope_t (scope_t&& rhs) : _node(rhs._node)
	{
		rhs._node = nullptr;
	}

	scope_t& scope_t::operator= (scope_t const& rhs)
	{
		if(_node != rhs._node)
		{
			retain(rhs._node);
			release(_node);
			_node = rhs._node;
		}
		return *this;
	}

	scope_t& scope_t::operator= (scope_t&& rhs)
	{
		// Without this test, moving a scope onto itself would release its node and leave the scope
		// empty.
		if(this != &rhs)
		{
			release(_node);
			_node = rhs._node;
			rhs._node = nullptr;
		}
		return *this;
	}

	scope_t::~scope_t ()
	{
		release(_node);
	}

	void scope_t::swap (scope_t& rhs)
	{
		std::swap(_node, rhs._node);
	}

	void scope_t::push_atom (std::string const& atom)
	{
		_node = new node_t(atom, _node); // our reference on the old node passes to the new one
	}

	void scope_t::pop_atom ()
	{
		node_t* node = _node;
		OAK_ASSERT(node);
		_node = node->_parent;
		// The parent is retained first: releasing the node may free it, which also drops the
		// reference it held on the parent.
		retain(_node);
		release(node);
	}

	std::string scope_t::last_atom () const
	{
		node_t* node = _node;
		OAK_ASSERT(node);
		return node->_atom;
	}

	size_t scope_t::size () const
	{
		size_t res = 0;
		for(node_t const* node = _node; node; node = node->_parent)
			++res;
		return res;
	}

	bool scope_t::operator== (scope_t const& rhs) const
	{
		node_t const* lhsNode = _node;
		node_t const* rhsNode = rhs._node;
		while(lhsNode && rhsNode)
		{
			if(lhsNode == rhsNode)
				return true; // shared outer part
			if(strcmp(lhsNode->_atom.c_str(), rhsNode->_atom.c_str()) != 0)
				return false;
			lhsNode = lhsNode->_parent;
			rhsNode = rhsNode->_parent;
		}
		return !lhsNode && !rhsNode;
	}

	// Orders by the innermost atom first, so ‘z a’ comes before ‘a b’. When one chain runs out
	// with all atoms equal so far, the shorter one is less: ‘b’ comes before ‘a b’.
	bool scope_t::operator< (scope_t const& rhs) const
	{
		node_t const* lhsNode = _node;
		node_t const* rhsNode = rhs._node;
		while(lhsNode && rhsNode)
		{
			if(lhsNode == rhsNode)
				return false; // the rest is shared, so equal
			int cmp = strcmp(lhsNode->_atom.c_str(), rhsNode->_atom.c_str());
			if(cmp != 0)
				return cmp < 0;
			lhsNode = lhsNode->_parent;
			rhsNode = rhsNode->_parent;
		}
		return !lhsNode && rhsNode;
	}

	std::string scope_t::to_string () const
	{
		std::string res;
		for(node_t const* node = _node; node; node = node->_parent)
		{
			if(node != _node)
				res += ' ';
			// Atoms arrive innermost first, so the bytes are gathered backwards and reversed once
			// at the end: ‘ab cd’ is collected as ‘dc ba’.
			res.append(node->_atom.rbegin(), node->_atom.rend());
		}
		return std::string(res.rbegin(), res.rend());
	}

	size_t number_of_parts (std::string const& atom)
	{
		size_t res = 1;
		for(char ch : atom)
			res += ch == '.' ? 1 : 0;
		return res;
	}

	bool is_auxiliary (std::string const& atom)
	{
		return strncmp(atom.c_str(), "attr.", 5) == 0 || strncmp(atom.c_str(), "dyn.", 4) == 0;
	}

	std::string markup_transition (scope_t const& from, scope_t const& to, std::string const& prefix, std::string const& suffix)
	{
		// Atoms outermost first.
		auto atoms = [](scope_t const& scope){
			std::vector<std::string const*> res;
			for(auto node = scope.innermost(); node; node = node->parent())
				res.push_back(&node->atom());
			return std::vector<std::string const*>(res.rbegin(), res.rend());
		};

		auto const fromAtoms = atoms(from), toAtoms = atoms(to);
		size_t common = 0;
		while(common < fromAtoms.size() && common < toAtoms.size() && *fromAtoms[common] == *toAtoms[common])
			++common;

		std::string res;
		// With prefix ‘<’ and suffix ‘>’, going from ‘a b’ to ‘a c’ keeps ‘a’ and gives ‘</b><c>’.
		for(size_t i = fromAtoms.size(); i > common; --i)
			res += prefix + "/" + *fromAtoms[i-1] + suffix;
		for(size_t i = common; i < toAtoms.size(); ++i)
			res += prefix + *toAtoms[i] + suffix;
		return res;
	}

	std::string context_t::to_string () const
	{
		if(left == right)
			return text::format("(l/r ‘%s’)", left.to_string().c_str());
		return text::format("(left ‘%s’, right ‘%s’)", left.to_string().c_str(), right.to_string().c_str());
	}

	scope_t const& any_scope ()
	{
		static scope_t const wildcard("x-any");
		return wildcard;
	}

} /* scope */
