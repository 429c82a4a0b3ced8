#ifndef BUFFER_META_DATA_H
#define BUFFER_META_DATA_H

// ng::meta_data_t: what a text buffer keeps beside its bytes and tells of
// every edit and every parse: the symbol list, marks and pairs. The buffer
// owns them and calls them on its own thread, synchronously, after its own
// maps were updated.

#include <cstddef>
#include <string>

namespace ng
{
	struct buffer_t;

	struct meta_data_t
	{
		virtual ~meta_data_t () { }
		// After the buffer replaced [from, to) by `str`.
		virtual void replace (buffer_t* buffer, size_t from, size_t to, std::string const& str) = 0;
		// After the buffer stored the parse result of [from, to).
		virtual void did_parse (buffer_t* buffer, size_t from, size_t to) { }
	};

} /* ng */

#endif /* end of include guard: BUFFER_META_DATA_H */
