#ifndef TESTS_BUFFER_PARSE_SUPPORT_H
#define TESTS_BUFFER_PARSE_SUPPORT_H

// Helpers for tests of a text buffer's parsing: the buffer's scopes as
// markup, and an observer that records the parsed ranges.

#include "../../support/tokenize/grammar_testkit.h"
#include <buffer/buffer.h>
#include <utility>
#include <vector>

namespace buffer_parse_test
{
	// The buffer's whole text with its stored scopes written in as <atom>
	// and </atom>, the root scope left out.
	inline std::string markup (ng::buffer_t const& buffer)
	{
		std::string const text = buffer.substr(0, buffer.size());
		return grammar_testkit::markup(buffer.scopes_in_range(0, buffer.size()), text, buffer.scopes().begin()->second);
	}

	// Every stored scope change as "position:scope", for exact comparisons.
	inline std::string scope_changes (ng::buffer_t const& buffer)
	{
		std::string res;
		for(auto const& pair : buffer.scopes_in_range(0, buffer.size()))
			res += std::to_string(pair.first) + ":" + pair.second.to_string() + "\n";
		return res;
	}

	struct parse_recorder_t : ng::callback_t
	{
		void did_parse (size_t from, size_t to) override { ranges.emplace_back(from, to); }
		std::vector<std::pair<size_t, size_t>> ranges;
	};

} /* buffer_parse_test */

#endif /* end of include guard: TESTS_BUFFER_PARSE_SUPPORT_H */
