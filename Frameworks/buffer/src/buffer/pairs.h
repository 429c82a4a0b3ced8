#ifndef BUFFER_PAIRS_H
#define BUFFER_PAIRS_H

// ng::pairs_t: pairs of a text buffer (both ends of paired places).
//
// Waiting: only the meta-data interface exists so far; the entries and their
// edit and parse behaviour come with the pairs themselves. Until then the
// buffer creates, owns and notifies this object like the finished one.

#include "meta_data.h"

namespace ng
{
	struct pairs_t : meta_data_t
	{
		void replace (buffer_t* buffer, size_t from, size_t to, std::string const& str) override { }
	};

} /* ng */

#endif /* end of include guard: BUFFER_PAIRS_H */
