/*
 * Parses a buffer line by line, starting from the first dirty position and the parser state stored
 * at that line's start. update_scopes stores the new scopes and the state at the line's end; if
 * that state differs from the stored one, the next line becomes dirty too, so a change spreads
 * just as far as it has an effect. parse_dirty_lines runs this in a loop on the caller's thread,
 * while initiate_repair queues a request for one line. Both rely on install_grammar having stored
 * the initial state at -1.
 */
#include "buffer.h"
#include "parser.h"
#include <parse/parse.h>
#include <oak/debug.h>
#include <cstdio>

namespace ng
{
	// ===================
	// = Pending request =
	// ===================

	// Never destroyed: a background colouring pass may still send requests
	// while the process runs its exit handlers, and must find the server and
	// its queue intact (its worker thread ends with the process).
	oak::server_t<buffer_parser_t>& parser_server ()
	{
		static auto* server = []{
			auto res = new oak::server_t<buffer_parser_t>;
			res->lives_for_process();
			return res;
		}();
		return *server;
	}

	buffer_parser_t::buffer_parser_t (buffer_t& buffer, parse::stack_ptr const& state, std::string const& line, std::pair<size_t, size_t> const& range, size_t batchStart, size_t limit) : _buffer(&buffer), _revision(buffer.revision())
	{
		// Registration comes first because the request is filed under the client key, by which the
		// destructor later withdraws it.
		_client_key = parser_server().register_client(this);
		parser_server().send_request(_client_key, { buffer.grammar(), state, line, range, batchStart, limit });
	}

	buffer_parser_t::~buffer_parser_t ()
	{
		parser_server().unregister_client(_client_key);
	}

	void buffer_parser_t::handle_reply (result_t const& result)
	{
		// Either branch can replace or reset the buffer's `parser`, which destroys this object, so
		// no member may be used after the call.
		if(_revision == _buffer->revision())
				_buffer->update_scopes(result.limit, result.batch_start, result.range, result.scopes, result.state);
		else	_buffer->initiate_repair(0);
	}

	// ==========
	// = Driver =
	// ==========

	namespace
	{
		// The state at the start of the line that starts at `from`: the
		// initial state for the first line, else the one stored exactly there.
		parse::stack_ptr state_at (indexed_map_t<parse::stack_ptr> const& states, size_t from)
		{
			// The initial state has key -1, so a search for 0 would miss it. The map must not be
			// empty here.
			if(from == 0)
				return states.begin()->second;
			auto it = states.find(from);
			return it != states.end() ? it->second : parse::stack_ptr();
		}
	}

	void buffer_t::parse_dirty_lines ()
	{
		parse_dirty_lines(SIZE_MAX, nullptr);
	}

	bool buffer_t::parse_dirty_lines (size_t stop, std::function<bool()> const& superseded)
	{
		if(!_grammar)
			return true;

		parser.reset();

		// The grammar stays alive and locked for the whole run.
		parse::grammar_ptr grammar = _grammar;
		std::lock_guard<std::mutex> lock(grammar->mutex());

		std::string line;
		while(!_dirty.empty() && !_parser_states.empty())
		{
			// A dirty position may lie inside a line; parsing has to begin at the line's start,
			// where a state is stored.
			size_t const n    = convert(_dirty.begin()->first).line;
			size_t const from = begin(n);
			size_t const to   = end(n);
			if(from >= stop)
				return true;
			if(superseded && superseded())
				return false;

			parse::stack_ptr state = state_at(_parser_states, from);
			if(!state)
			{
				fprintf(stderr, "*** no parser state for %zu-%zu (%p)\n%s\n", from, to, (void*)this, oak::capped_text(substr(0, size())).c_str());
				break;
			}

			line = substr(from, to);
			std::map<size_t, scope::scope_t> scopes;
			parse::stack_ptr newState = parse::parse_line(state, line.data(), line.data() + line.size(), scopes, from == 0);
			// A limit of 0 makes did_parse run for this line at once. The call also clears the
			// line's dirty marks, which is what moves the loop forward.
			update_scopes(0, from, { from, to }, scopes, newState);
		}
		return _dirty.empty() || _parser_states.empty() || size_t(_dirty.begin()->first) >= stop;
	}

	void buffer_t::update_scopes (size_t limit, size_t batch_start, std::pair<size_t, size_t> const& range, std::map<size_t, scope::scope_t> const& scopes, parse::stack_ptr const& state)
	{
		size_t const from = range.first, to = range.second;
		bool const lastLine = convert(from).line == _hardlines.size();
		OAK_DEBUG_LOG("Buffer_Parsing", "did parse %zu-%zu (revision %zu), at EOL %s\n", from, to, _revision, lastLine ? "YES" : "NO");

		// No line follows the last one, so its cleanup also takes entries at or past `to`. For
		// other lines an entry at `to` belongs to the next line and stays.
		ssize_t const stop = lastLine ? SSIZE_MAX : static_cast<ssize_t>(to);
		_scopes.remove(_scopes.lower_bound(from), _scopes.lower_bound(stop));
		for(auto const& pair : scopes)
		{
			if(lastLine || from + pair.first < to)
				_scopes.set(from + pair.first, pair.second);
		}

		_dirty.remove(_dirty.lower_bound(from), _dirty.lower_bound(stop));

		bool goOn = false;
		auto stored = _parser_states.find(to);
		// An equal state means the next line would start just as it did before, so its stored
		// result still holds and the spreading ends.
		if(stored == _parser_states.end() || !parse::equal(stored->second, state))
		{
			_parser_states.set(to, state);
			if(!lastLine)
			{
				_dirty.set(to, true);
				goOn = true;
			}
		}

		parser.reset();
		// A run reports once, when it ends or its limit is used up. Starting from 10, the limits
		// 10 down to 0 allow eleven lines before did_parse gets the whole range from
		// `batch_start`.
		if(!goOn || limit == 0)
		{
			did_parse(batch_start, to);
			initiate_repair(10);
		}
		else
		{
			initiate_repair(limit - 1, batch_start);
		}
	}

	void buffer_t::initiate_repair (size_t limit, size_t batch_start)
	{
		if(_dirty.empty() || _parser_states.empty())
			return;

		size_t const pos  = _dirty.begin()->first;
		size_t const n    = convert(pos).line;
		size_t const from = begin(n);
		size_t const to   = end(n);
		OAK_DEBUG_LOG("Buffer_Parsing", "line %zu dirty, offset %zu → %zu-%zu\n", n, pos, from, to);

		if(parse::stack_ptr state = state_at(_parser_states, from))
		{
			// SIZE_MAX as `batch_start` means that a new run begins at this line.
			parser = std::make_shared<buffer_parser_t>(*this, state, substr(from, to), std::make_pair(from, to), batch_start == SIZE_MAX ? from : batch_start, limit);
		}
		else
		{
			fprintf(stderr, "no parser state for %zu-%zu (%p)\n%s\n%s\n", from, to, (void*)this, oak::capped_text(substr(0, size())).c_str(), oak::capped_text(scope_markup()).c_str());
		}
	}

	// ===========
	// = Grammar =
	// ===========

	bool buffer_t::install_grammar (bundles::item_ptr const& item)
	{
		if(_grammar)
			_grammar->remove_callback(&_grammar_callback);
		// A grammar that is reinstalling itself through its own notification
		// stays alive until that notification has returned (it holds itself).
		_grammar.reset();

		_scopes.clear();
		_parser_states.clear();
		_dirty.clear();

		std::string rootScope = no_string;
		if(item && !plist::get_key_path(item->property_list(), bundles::kFieldGrammarScope, rootScope))
			rootScope = no_string;
		// Key -1 lies before the text, so the removals in update_scopes, which start at 0 or
		// later, leave the root scope in place.
		_scopes.set(-1, scope::scope_t(rootScope));

		if(!item)
			return false;

		parse::grammar_ptr grammar = parse::make_grammar(item);
		if(!grammar)
			return false;

		_grammar = grammar;
		_grammar->add_callback(&_grammar_callback);
		_parser_states.set(-1, _grammar->initial_stack());
		// One dirty mark is enough for the whole text: no line has a stored end state yet, so each
		// parsed line marks its successor.
		_dirty.set(0, true);
		initiate_repair(10);
		return true;
	}

	void buffer_t::reload_grammar ()
	{
		if(!_grammar)
			return;
		parse::grammar_ptr old = _grammar; // released only after the new one is in
		install_grammar(bundles::item_with_uuid(old->uuid()));
	}

} /* ng */
