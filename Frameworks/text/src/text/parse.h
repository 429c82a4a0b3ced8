#ifndef TEXT_PARSE_H
#define TEXT_PARSE_H

// Cutting texts into pieces. Pure, any thread.

#include <string>
#include <vector>

namespace text
{
	// Cuts the text at every occurrence of the separator; empty pieces are
	// kept and the last piece runs to the end (‘a||b||’ at ‘||’ gives ‘a’,
	// ‘b’ and ‘’; an empty text gives one empty piece). An empty separator
	// is a broken invariant and ends the process.
	std::vector<std::string> split (std::string const& str, std::string const& sep);

} /* text */

#endif /* end of include guard: TEXT_PARSE_H */
