#ifndef TESTS_REGEXP_ENGINE_SEARCH_H
#define TESTS_REGEXP_ENGINE_SEARCH_H

// The engine's own search, called directly, to hold the regexp library's
// search against. (Apart from the tests, since the engine's header and the
// C library's <regex.h>, which the test framework includes, both define
// struct re_registers.)

#include <regexp/regexp.h>
#include <string>
#include <vector>

namespace engine_search
{
	// Where the engine's search of `text` from `from` (to its end) finds a
	// match, -1 for none; `end` gets the match's end. Without `anchor`, ‘\G’
	// matches nowhere.
	int search (regexp::pattern_t const& ptrn, std::string const& text, size_t from, bool anchor, size_t* end);

	// The engine's search as above, as the begin and end offsets of every
	// group of its match (-1 for a group that took no part); empty for none.
	std::vector<int> groups (regexp::pattern_t const& ptrn, std::string const& text, size_t from, bool anchor);

	// A match of the regexp library in the same form: the begin and end
	// offsets of every group (-1 for a group that took no part); empty for
	// no match.
	std::vector<int> groups (regexp::match_t const& match);
}

#endif /* end of include guard: TESTS_REGEXP_ENGINE_SEARCH_H */
