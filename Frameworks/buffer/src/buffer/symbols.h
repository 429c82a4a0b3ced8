#ifndef BUFFER_SYMBOLS_H
#define BUFFER_SYMBOLS_H

// ng::symbols_t: the symbol list of a text buffer (named places of the text, rebuilt after every parse).
//
// Waiting: only the meta-data interface exists so far; the entries and their
// edit and parse behaviour come with the the symbol list themselves. Until then the
// buffer creates, owns and notifies this object like the finished one.

#include "meta_data.h"

namespace ng
{
	struct symbols_t : meta_data_t
	{
		void replace (buffer_t* buffer, size_t from, size_t to, std::string const& str) override { }
	};

} /* ng */

#endif /* end of include guard: BUFFER_SYMBOLS_H */
