/*
 * Formats printf-style arguments by letting vasprintf allocate a buffer of the right size, copying
 * it and freeing it; a formatting failure gives an empty text.
 */
#include "format.h"
#include <cstdio>
#include <cstdlib>

namespace text
{
	std::string vformat (char const* format, va_list ap)
	{
		char* buf = nullptr;
		int len = vasprintf(&buf, format, ap);
		if(len < 0)
			return std::string();
		std::string res(buf, len);
		free(buf);
		return res;
	}

	std::string format (char const* format, ...)
	{
		va_list ap;
		va_start(ap, format);
		std::string res = vformat(format, ap);
		va_end(ap);
		return res;
	}

} /* text */
