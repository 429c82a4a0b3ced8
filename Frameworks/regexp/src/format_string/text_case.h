#ifndef FORMAT_STRING_TEXT_CASE_H
#define FORMAT_STRING_TEXT_CASE_H

// Case conversion of UTF-8 text with the full Unicode mappings and no
// locale ("ß" upper-cases to "SS"). Empty text and text that is not valid
// UTF-8 come back unchanged. Pure, any thread.

#include <string>

namespace text
{
	std::string uppercase (std::string const& str);
	std::string lowercase (std::string const& str);

} /* text */

#endif /* end of include guard: FORMAT_STRING_TEXT_CASE_H */
