#ifndef BUFFER_PARSER_H
#define BUFFER_PARSER_H

// ng::buffer_parser_t: the one pending parse request of a text buffer with
// the process-wide parse server. Made by ng::buffer_t::initiate_repair for
// the first dirty line and replaced (so unregistered) by the next parse,
// update or repair; the server never serves it (server.h), so at most one
// request per buffer waits at any moment.
//
// Ownership: the buffer holds it in its `parser` member; it points back to
// the buffer, which outlives it. Threads: the buffer's thread.

#include "server.h"
#include <grammar/grammar.h>
#include <parse/parse.h>
#include <scope/scope.h>
#include <oak/debug/OakWatchLeaks.h>
#include <map>
#include <string>
#include <utility>

namespace ng
{
	struct buffer_t;

	struct buffer_parser_t
	{
		struct request_t
		{
			parse::grammar_ptr grammar;
			parse::stack_ptr state;            // at the line's start
			std::string line;                  // with its newline
			std::pair<size_t, size_t> range;
			size_t batch_start;                // where this run of lines began
			size_t limit;                      // lines the run may still take before reporting
		};

		struct result_t
		{
			parse::stack_ptr state;            // at the line's end
			std::map<size_t, scope::scope_t> scopes;
			std::pair<size_t, size_t> range;
			size_t batch_start;
			size_t limit;
		};

		buffer_parser_t (buffer_t& buffer, parse::stack_ptr const& state, std::string const& line, std::pair<size_t, size_t> const& range, size_t batchStart, size_t limit);
		buffer_parser_t (buffer_parser_t const&) = delete;
		buffer_parser_t& operator= (buffer_parser_t const&) = delete;
		~buffer_parser_t ();

		// A result for this request: stored when the buffer is still at the
		// revision the request was made for, else the repair starts again.
		void handle_reply (result_t const& result);

		size_t client_key () const { return _client_key; }

	private:
		[[no_unique_address]] oak_debug::instance_counter_t _instance_counter_helper{ "buffer_parser_t" };
		size_t _client_key;
		buffer_t* _buffer;
		size_t _revision;
	};

	// The process-wide parse server, made on first use.
	oak::server_t<buffer_parser_t>& parser_server ();

} /* ng */

#endif /* end of include guard: BUFFER_PARSER_H */
