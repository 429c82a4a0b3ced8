#ifndef REGEXP_TAIL_LOOKAHEAD_H
#define REGEXP_TAIL_LOOKAHEAD_H

// A pattern that ends in a look-ahead which scans to the line's end, such as
// "(=)(?!\s*.*=>\s*$)" (an assignment unless an arrow ends the line), costs
// the rest of the line at every place where its head matches: on one long
// line that is the square of the line's length. Such a pattern is split
// here into its head and the look-ahead's tail (the part after the leading
// ‘.*’), and the search (regexp.h) answers the look-ahead by a search for the
// tail instead, whose result holds for every later position up to the tail's
// match (search_memo_t keeps it for the text).
//
// The split is made only where the answers are the same as the engine's:
//  - the pattern is HEAD(?!LEAD TAIL) or HEAD(?=LEAD TAIL), the look-ahead its
//    last item, no ‘|’ outside groups;
//  - HEAD matches a fixed number of characters (every match from one start
//    ends at the same place, so the look-ahead is asked at one place only),
//    has no ‘\G’, back-reference, call, option switch or ‘\K’;
//  - LEAD is one or more of ‘.*’ and ‘\s*’ (also lazy), with at least one
//    ‘.*’: on a line whose only line break is its last byte, LEAD TAIL
//    matches at e exactly when TAIL matches somewhere from e on before the
//    line break;
//  - TAIL has no groups that capture, no ‘|’ outside groups, no ‘\G’,
//    back-reference, call or option switch, and none of its matches can
//    begin with a line break or at the end of the text (checked by the
//    search on its start bytes).
// The search uses the split only on text of well-formed UTF-8 whose only
// line break is its last byte.

#include <string>

namespace regexp
{
	struct tail_split_t
	{
		std::string head;   // the pattern without its last look-ahead
		std::string tail;   // what the look-ahead must find from the head's end on
		bool negative;      // ‘(?!’ rather than ‘(?=’
	};

	// The split of `pattern`, or false when it has no such form.
	bool split_tail_lookahead (std::string const& pattern, tail_split_t& res);

} /* regexp */

#endif /* end of include guard: REGEXP_TAIL_LOOKAHEAD_H */
