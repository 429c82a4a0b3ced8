#ifndef TEXT_FORMAT_H
#define TEXT_FORMAT_H

// printf-style formatting into a new text. Any thread.

#include <string>
#include <cstdarg>

namespace text
{
	std::string format (char const* format, ...) __attribute__ ((format (printf, 1, 2)));
	std::string vformat (char const* format, va_list ap);

} /* text */

#endif /* end of include guard: TEXT_FORMAT_H */
