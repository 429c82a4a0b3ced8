#include "buffer.h"

namespace ng
{
	// Parser states exist only once a grammar is installed; the request
	// itself (ng::buffer_parser_t and the parse server) arrives with the
	// parsing driver.
	void buffer_t::initiate_repair (size_t limit, size_t batch_start)
	{
		if(_dirty.empty() || _parser_states.empty())
			return;
	}

} /* ng */
