#ifndef SCOPE_SELECTOR_H
#define SCOPE_SELECTOR_H

// scope::selector_t: a small expression over scopes ("source.c string,
// L:(meta.x - comment)") that tests a scope::context_t and optionally gives a
// rank, larger for more specific and deeper matches. Built from text,
// immutable afterwards; copies share the tree. Parsing never fails: it stops
// at the first byte that does not fit and keeps what it read.
// Any thread: matching changes nothing.

#include "scope.h"
#include <oak/debug/OakWatchLeaks.h>
#include <memory>
#include <string>

namespace scope
{
	namespace types { struct selector_t; }

	struct selector_t
	{
		// No tree: matches every context with rank 0.
		selector_t ();
		selector_t (char const* str);
		selector_t (std::string const& str);

		// Whether the selector matches; when `rank` is given and it matches,
		// the rank is stored there. A context with the wildcard scope on
		// either side always matches and leaves the rank alone.
		bool matches (context_t const& scope, double* rank = nullptr) const;

		std::string to_string () const;

	private:
		[[no_unique_address]] oak_debug::instance_counter_t _instance_counter_helper{ "selector_t" };
		std::shared_ptr<types::selector_t> selector;
	};

} /* scope */

#endif /* end of include guard: SCOPE_SELECTOR_H */
