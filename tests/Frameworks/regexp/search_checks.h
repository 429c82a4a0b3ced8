#ifndef TESTS_REGEXP_SEARCH_CHECKS_H
#define TESTS_REGEXP_SEARCH_CHECKS_H

// A check shared by the regexp tests: the library's search against the
// engine's search of the pattern as written.

#include "engine_search.h"
#include <regexp/regexp.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace search_checks
{
	// Every group of the library's search from `from` to the text's end,
	// with `memo` (as the line parser searches) and without, equals the
	// engine's.
	inline void expect_engine_groups_from (regexp::pattern_t const& ptrn, std::string const& text, size_t from, regexp::search_memo_t& memo)
	{
		std::vector<int> const expected = engine_search::groups(ptrn, text, from, true);
		for(bool withMemo : { true, false })
		{
			regexp::match_t const ours = regexp::search(ptrn, text.data(), text.data() + text.size(), text.data() + from, nullptr, 0, withMemo ? &memo : nullptr);
			EXPECT_EQ(engine_search::groups(ours), expected) << "‘" << ptrn.source() << "’ from " << from << " in ‘" << text << "’" << (withMemo ? " with a memo" : "");
		}
	}
}

#endif /* end of include guard: TESTS_REGEXP_SEARCH_CHECKS_H */
