#ifndef BUFFER_MARKS_H
#define BUFFER_MARKS_H

// ng::marks_t: marks of a text buffer (position-bound values by mark type).
//
// Waiting: only the meta-data interface exists so far; the entries and their
// edit and parse behaviour come with the marks themselves. Until then the
// buffer creates, owns and notifies this object like the finished one.

#include "meta_data.h"

namespace ng
{
	struct marks_t : meta_data_t
	{
		void replace (buffer_t* buffer, size_t from, size_t to, std::string const& str) override { }
	};

} /* ng */

#endif /* end of include guard: BUFFER_MARKS_H */
