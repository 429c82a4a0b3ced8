#ifndef SCOPE_TYPES_H
#define SCOPE_TYPES_H

// The syntax tree of a scope selector. Built once by the selector's parser
// and never changed afterwards, so a tree may be matched from several
// threads at once. Matching allocates nothing.

#include "scope.h"
#include <oak/debug/OakWatchLeaks.h>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace scope
{
	namespace types
	{
		struct any_t;
		typedef std::shared_ptr<any_t> any_ptr;

		// One selector atom as written; may hold "*" wildcards.
		struct scope_t
		{
			std::string atom;
			bool child_of_previous = false; // written after ">"
		};

		struct expression_t
		{
			expression_t (int32_t op) : op(op) { }

			int32_t op;           // 0 for the first expression of a composite, else '|', '&' or '-'
			bool negated = false; // written with a leading "-"
			any_ptr operand;

			std::string to_string () const;
		};

		struct composite_t
		{
			std::vector<expression_t> expressions;

			bool matches (scope::scope_t const& lhs, scope::scope_t const& rhs, double* rank) const;
			std::string to_string () const;
		};

		struct selector_t
		{
			[[no_unique_address]] oak_debug::instance_counter_t _instance_counter_helper{ "selector_t" };
			std::vector<composite_t> composites;

			bool matches (scope::scope_t const& lhs, scope::scope_t const& rhs, double* rank) const;
			std::string to_string () const;
		};

		struct any_t
		{
			virtual ~any_t () { }
			virtual bool matches (scope::scope_t const& lhs, scope::scope_t const& rhs, double* rank) const = 0;
			virtual std::string to_string () const = 0;
		};

		struct path_t : any_t
		{
			[[no_unique_address]] oak_debug::instance_counter_t _instance_counter_helper{ "path_t" };
			std::vector<scope_t> atoms; // outermost first, as written
			bool at_start = false;      // began with "^"
			bool at_end = false;        // ended with "$"

			bool matches (scope::scope_t const& lhs, scope::scope_t const& rhs, double* rank) const override;
			std::string to_string () const override;
		};

		struct group_t : any_t
		{
			[[no_unique_address]] oak_debug::instance_counter_t _instance_counter_helper{ "group_t" };
			selector_t selector;

			bool matches (scope::scope_t const& lhs, scope::scope_t const& rhs, double* rank) const override;
			std::string to_string () const override;
		};

		struct filter_t : any_t
		{
			[[no_unique_address]] oak_debug::instance_counter_t _instance_counter_helper{ "filter_t" };
			char side = 'B'; // 'L', 'R' or 'B'
			any_ptr operand;

			bool matches (scope::scope_t const& lhs, scope::scope_t const& rhs, double* rank) const override;
			std::string to_string () const override;
		};

		// Joins the texts of the elements with the separator.
		template <typename T>
		std::string join (std::vector<T> const& items, std::string const& sep)
		{
			std::string res;
			for(size_t i = 0; i < items.size(); ++i)
			{
				if(i)
					res += sep;
				res += items[i].to_string();
			}
			return res;
		}

	} /* types */

} /* scope */

#endif /* end of include guard: SCOPE_TYPES_H */
