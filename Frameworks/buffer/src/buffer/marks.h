#ifndef BUFFER_MARKS_H
#define BUFFER_MARKS_H

// ng::marks_t: position-bound values of a text buffer, sorted by mark type.
// An edit removes the marks of a type inside the replaced range except the
// last one, which moves to the end of the new text; marks at the edit's
// start stay, later marks shift with the text.
//
// Owned by its buffer and called on the buffer's thread, after the buffer's
// own maps were updated by an edit. No locks.

#include "meta_data.h"
#include "indexed_map.h"
#include <map>
#include <string>

namespace ng
{
	struct marks_t : meta_data_t
	{
		void replace (buffer_t* buffer, size_t from, size_t to, std::string const& str) override;

		// Sets (or replaces) the value of a mark of `type` at `pos`.
		void set (size_t pos, std::string const& type, std::string const& value);
		// Removes the mark of `type` at `pos`, when there is one.
		void remove (size_t pos, std::string const& type);
		// The marks of one type, position to value.
		std::map<size_t, std::string> get (std::string const& type) const;

	private:
		std::map<std::string, indexed_map_t<std::string>> _types;
	};

} /* ng */

#endif /* end of include guard: BUFFER_MARKS_H */
