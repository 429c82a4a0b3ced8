/*
 * Turns selector text into a tree and tests that tree against a pair of scopes. The parser nests
 * as selector, composite, expression and operand, where an operand is a side filter, a
 * parenthesised selector or a path of atoms. Matching descends the same levels: commas mean any
 * of, operators combine from left to right, filters choose the side, and paths do the actual
 * comparison with scope atoms. A score travels back up through the rank pointer, and a null
 * pointer lets the upper levels stop early.
 */
#include "selector.h"
#include "types.h"
#include <text/format.h>
#include <cmath>

namespace
{
	using namespace scope::types;

	// Recursive descent over a byte range. Every rule either consumes what it
	// read or leaves the position where it was.
	struct parser_t
	{
		parser_t (char const* first, char const* last) : it(first), last(last) { }

		char const* it;
		char const* last;

		bool at_end () const      { return it == last; }
		char peek () const        { return it == last ? '\0' : *it; }
		bool peek_is (char ch) const { return it != last && *it == ch; }

		void skip_ws ()
		{
			while(it != last && (*it == ' ' || *it == '\t'))
				++it;
		}

		void parse_selector (selector_t& selector)
		{
			skip_ws();
			// A composite is added before anything is read, so text without atoms still gives one
			// composite holding an empty path, which matches every scope with score 0.
			selector.composites.emplace_back();
			parse_composite(selector.composites.back());
			skip_ws();
			while(peek_is(','))
			{
				++it;
				skip_ws();
				selector.composites.emplace_back();
				parse_composite(selector.composites.back());
				skip_ws();
			}
		}

		void parse_composite (composite_t& composite)
		{
			composite.expressions.emplace_back(0);
			parse_expression(composite.expressions.back());
			skip_ws();
			// A ‘-’ gets here only when it does not continue an atom: ‘a-b’ is one atom, while ‘a
			// - b’ and ‘a -b’ both subtract.
			while(peek_is('&') || peek_is('|') || peek_is('-'))
			{
				composite.expressions.emplace_back(*it++);
				skip_ws();
				parse_expression(composite.expressions.back());
				skip_ws();
			}
		}

		void parse_expression (expression_t& expression)
		{
			if(peek_is('-'))
			{
				++it;
				skip_ws();
				expression.negated = true;
			}

			// The path rule comes last because it accepts anything, even no atoms at all.
			if(!parse_filter(expression.operand) && !parse_group(expression.operand))
				parse_path(expression.operand);
		}

		bool parse_filter (any_ptr& operand)
		{
			// The colon must follow directly, so a name that merely begins with one of these
			// letters is still read as a path. The length test keeps it[1] inside the range.
			if(!(peek_is('L') || peek_is('R') || peek_is('B')) || last - it < 2 || it[1] != ':')
				return false;

			auto filter = std::make_shared<filter_t>();
			filter->side = *it;
			it += 2;
			skip_ws();
			if(!parse_group(filter->operand))
				parse_path(filter->operand);
			operand = filter;
			return true;
		}

		bool parse_group (any_ptr& operand)
		{
			if(!peek_is('('))
				return false;

			char const* start = it++;
			auto group = std::make_shared<group_t>();
			parse_selector(group->selector);
			skip_ws();
			if(!peek_is(')'))
			{
				// Without its closing parenthesis the group is dropped and the position goes back
				// to the ‘(’, which no other rule consumes, so parsing ends there.
				it = start;
				return false;
			}
			++it;
			operand = group;
			return true;
		}

		void parse_path (any_ptr& operand)
		{
			auto path = std::make_shared<path_t>();
			if(peek_is('^'))
			{
				++it;
				skip_ws();
				path->at_start = true;
			}

			scope::types::scope_t atom;
			while(parse_scope(atom))
			{
				path->atoms.push_back(atom);
				skip_ws();
			}

			if(peek_is('$'))
			{
				++it;
				path->at_end = true;
			}
			operand = path;
		}

		static bool is_part_start (char ch) { return ('a' <= ch && ch <= 'z') || ('A' <= ch && ch <= 'Z') || ('0' <= ch && ch <= '9') || ch == '*'; }
		static bool is_part_char (char ch)  { return is_part_start(ch) || ch == '+' || ch == '-' || ch == '_'; }

		bool parse_scope (scope::types::scope_t& atom)
		{
			atom.child_of_previous = false;
			if(peek_is('>'))
			{
				++it;
				skip_ws();
				atom.child_of_previous = true; // stays consumed even when no name follows
			}

			char const* start = it;
			while(it != last && is_part_start(*it))
			{
				while(it != last && is_part_char(*it))
					++it;
				if(!peek_is('.'))
					break;
				++it; // a "." after a part belongs to the name, also as its last byte
			}

			if(it == start)
				return false;
			atom.atom.assign(start, it);
			return true;
		}
	};

	// Selector atom against scope atom: equal bytes advance both, "*" skips
	// the scope atom up to its next "." or its end; afterwards the scope atom
	// must be at its end or at a ".".
	bool atom_matches (std::string const& pattern, std::string const& atom)
	{
		size_t p = 0, a = 0;
		while(p < pattern.size())
		{
			if(pattern[p] == '*')
			{
				// The star takes the whole rest of the part and gives nothing back, so a letter
				// written after it in the same part can never match.
				while(a < atom.size() && atom[a] != '.')
					++a;
				++p;
			}
			else if(a < atom.size() && pattern[p] == atom[a])
			{
				++p;
				++a;
			}
			else
			{
				return false;
			}
		}
		// ‘string.quoted’ matches ‘string.quoted.double’ because a ‘.’ follows, but ‘str’ does not
		// match ‘string’.
		return a == atom.size() || atom[a] == '.';
	}
}

namespace scope
{
	namespace types
	{
		// ===============
		// = Text form =
		// ===============

		std::string expression_t::to_string () const
		{
			std::string res;
			if(op != 0)
				res += text::format("%c ", static_cast<char>(op));
			if(negated)
				res += "-";
			res += operand ? operand->to_string() : "(null)";
			return res;
		}

		std::string composite_t::to_string () const { return join(expressions, " "); }
		std::string selector_t::to_string () const  { return join(composites, ", "); }
		std::string group_t::to_string () const     { return "(" + selector.to_string() + ")"; }
		std::string filter_t::to_string () const    { return text::format("%c:", side) + (operand ? operand->to_string() : "(null)"); }

		std::string path_t::to_string () const
		{
			std::string res = at_start ? "^ " : "";
			for(size_t i = 0; i < atoms.size(); ++i)
			{
				if(i)
					res += " ";
				if(atoms[i].child_of_previous)
					res += "> ";
				res += atoms[i].atom;
			}
			if(at_end)
				res += " $";
			return res;
		}

		// ============
		// = Matching =
		// ============

		bool selector_t::matches (scope::scope_t const& lhs, scope::scope_t const& rhs, double* rank) const
		{
			// Without a rank the first matching composite settles the answer; with one, all are
			// tried to find the highest score.
			if(!rank)
			{
				for(auto const& composite : composites)
				{
					if(composite.matches(lhs, rhs, nullptr))
						return true;
				}
				return false;
			}

			bool res = false;
			double best = 0;
			for(auto const& composite : composites)
			{
				double r = 0;
				if(composite.matches(lhs, rhs, &r))
				{
					best = res ? std::max(best, r) : r;
					res = true;
				}
			}
			if(res)
				*rank = best;
			return res;
		}

		bool composite_t::matches (scope::scope_t const& lhs, scope::scope_t const& rhs, double* rank) const
		{
			bool res = false;
			double best = 0;
			for(auto const& expression : expressions)
			{
				// Operators have no precedence: ‘a | b & c’ means ‘(a | b) & c’. When no rank is
				// wanted, an operand that cannot change the result so far is skipped.
				if(!rank && ((expression.op == '|' && res) || ((expression.op == '&' || expression.op == '-') && !res)))
					continue;

				double r = 0;
				bool value = expression.operand && expression.operand->matches(lhs, rhs, rank ? &r : nullptr);
				// The score is taken from the operand's own match, before negation and before the
				// operator is applied.
				if(rank && value)
					best = std::max(best, r);
				if(expression.negated)
					value = !value;

				switch(expression.op)
				{
					case 0:   res = value;          break;
					case '&': res = res && value;   break;
					case '|': res = res || value;   break;
					case '-': res = res && !value;  break;
				}
			}
			if(rank && res)
				*rank = best;
			return res;
		}

		bool group_t::matches (scope::scope_t const& lhs, scope::scope_t const& rhs, double* rank) const
		{
			return selector.matches(lhs, rhs, rank);
		}

		bool filter_t::matches (scope::scope_t const& lhs, scope::scope_t const& rhs, double* rank) const
		{
			if(!operand)
				return false;

			switch(side)
			{
				// The chosen scope is passed as both sides because paths look only at the right
				// one. A filter nested inside this one therefore sees the same scope whichever
				// letter it has.
				case 'L': return operand->matches(lhs, lhs, rank);
				case 'R': return operand->matches(rhs, rhs, rank);
				case 'B':
				{
					double l = 0, r = 0;
					bool res = operand->matches(lhs, lhs, rank ? &l : nullptr) && operand->matches(rhs, rhs, rank ? &r : nullptr);
					if(res && rank)
						*rank = std::max(l, r);
					return res;
				}
			}
			return false;
		}

		// The path is matched against the right scope. Selector atoms are taken
		// innermost first, scope atoms from the innermost outwards; a ">" chain
		// remembers where it began so that a broken chain can be retried
		// further out.
		bool path_t::matches (scope::scope_t const&, scope::scope_t const& rhs, double* rank) const
		{
			using node_t = scope::scope_t::node_t;

			node_t const* node = rhs.innermost();
			size_t i = atoms.size(); // selector atoms left: atoms[i-1] is current
			size_t P = 0;            // atom parts visited
			double S = 0;            // score

			bool chainOpen = false;
			size_t chainIndex = 0;
			node_t const* chainNode = nullptr;
			double chainScore = 0;

			if(at_end)
			{
				// Auxiliary atoms at the inner end do not keep ‘$’ from matching, but their parts
				// still count towards the depth.
				while(node && scope::is_auxiliary(node->atom()))
				{
					P += scope::number_of_parts(node->atom());
					node = node->parent();
				}

				if(!node)
				{
					if(rank)
						*rank = 0;
					return atoms.empty();
				}

				chainOpen  = true;          // the last atom must match here
				chainIndex = atoms.size();
				chainNode  = nullptr;       // with no retry further out
				chainScore = 0;
			}

			while(i > 0 && node)
			{
				auto const& atom = atoms[i-1];
				P += scope::number_of_parts(node->atom());

				bool match = false;
				// With ‘^’ the first selector atom may match only the outermost scope atom, the
				// one without a parent.
				if(!(at_start && i == 1 && node->parent()))
					match = atom_matches(atom.atom, node->atom());

				if(match)
				{
					if(atom.child_of_previous)
					{
						if(!chainOpen)
						{
							// A ‘>’ atom matched, so the next selector atom must match the direct
							// parent. The index, node and score from before this match are kept
							// for a retry.
							chainOpen  = true;
							chainIndex = i;
							chainNode  = node;
							chainScore = S;
						}
					}
					else
					{
						// An atom without ‘>’ completes the chain; from here on, scope atoms that
						// do not match are simply passed over.
						chainOpen = false;
					}

					if(rank)
					{
						size_t k = scope::number_of_parts(atom.atom);
						// Deeper matches and longer atoms score higher. On ‘source.c
						// string.quoted.double’, ‘string.quoted’ matches at P = 3 and gives 1/8 +
						// 1/4 = 0.375, while ‘source.c’ matches at P = 5 and gives 1/32 + 1/16 =
						// 0.09375.
						for(size_t n = 0; n < k; ++n)
							S += std::ldexp(1.0, static_cast<int>(n) - static_cast<int>(P));
					}
					--i;
					node = node->parent();
				}
				else if(!chainOpen)
				{
					node = node->parent();
				}
				else
				{
					if(!chainNode)
						break;
					// The chain broke, so it starts over one scope atom further out. For ‘a > b’
					// on ‘a b x b’, the inner ‘b’ fails at ‘x’, then the outer ‘b’ succeeds with
					// ‘a’ as its parent.
					i         = chainIndex;
					S         = chainScore;
					node      = chainNode->parent();
					chainOpen = false;
				}
			}

			bool res = i == 0;
			// Unlike the levels above, a path writes the rank on failure too, as 0.
			if(rank)
				*rank = res ? S : 0;
			return res;
		}

	} /* types */

	selector_t::selector_t ()
	{
	}

	selector_t::selector_t (std::string const& str) : selector(std::make_shared<types::selector_t>())
	{
		parser_t parser(str.data(), str.data() + str.size());
		parser.parse_selector(*selector);
	}

	selector_t::selector_t (char const* str) : selector_t(std::string(str ? str : ""))
	{
	}

	bool selector_t::matches (context_t const& scope, double* rank) const
	{
		// This comes before the wildcard test, so a selector without a tree stores rank 0 even for
		// a wildcard context.
		if(!selector)
		{
			if(rank)
				*rank = 0;
			return true;
		}

		if(scope.left == any_scope() || scope.right == any_scope())
			return true;

		return selector->matches(scope.left, scope.right, rank);
	}

	std::string selector_t::to_string () const
	{
		return selector ? selector->to_string() : "";
	}

} /* scope */
