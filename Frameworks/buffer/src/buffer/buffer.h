#ifndef BUFFER_BUFFER_H
#define BUFFER_BUFFER_H

// ng::buffer_t: the bytes of one document and everything derived from them:
// where the newlines are, which positions still need parsing, which scope is
// in force from each position on, the parser state at each line start, and
// the meta data (symbols, marks, pairs). Every edit goes through `replace`,
// which rewrites the bytes and shifts all position-keyed data in the same
// step, in logarithmic time.
//
// Texts are UTF-8 bytes; positions, ranges and lengths count bytes; a range
// [from, to) is half-open. Ranges outside the text end the process (fatal
// checks), as do the broken observer-list rules of oak::callbacks_t.
//
// Threads: no lock of its own; use one buffer from one thread at a time.
// Observers are called synchronously on the editing thread.
//
// Ownership: the buffer owns its storage, maps and meta data. Observers added
// with add_callback are not owned and must be removed before the buffer dies.

#include "indexed_map.h"
#include "meta_data.h"
#include <storage/storage.h>
#include <grammar/grammar.h>
#include <scope/scope.h>
#include <oak/callbacks.h>
#include <oak/debug/OakWatchLeaks.h>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ng
{
	struct symbols_t;
	struct marks_t;
	struct pairs_t;
	struct spelling_t;
	struct buffer_parser_t;

	// Observers of one buffer, told before and after each edit (with the
	// range's new text) and after each parsed range.
	struct callback_t
	{
		virtual ~callback_t () { }
		virtual void did_parse (size_t from, size_t to) { }
		virtual void before_replace (size_t from, size_t to, std::string const& str) { }
		virtual void after_replace (size_t from, size_t to, std::string const& str) { }
	};

	struct buffer_t
	{
		struct line_pos_t
		{
			size_t line;
			size_t column;
			size_t offset; // always 0
		};

		// The buffer's registration with its grammar: a grammar change
		// reinstalls the grammar.
		struct grammar_callback_t : parse::grammar_t::callback_t
		{
			grammar_callback_t (buffer_t* buffer) : _buffer(buffer) { }
			void grammar_changed () override { _buffer->reload_grammar(); }

		private:
			buffer_t* _buffer;
		};

		struct indent_t
		{
			unsigned _tab_size = 8;
			unsigned _indent_size = 8;
			bool _soft_tabs = false;
			bool _tab_follows_indent = true;
		};

		explicit buffer_t (char const* str = nullptr);
		buffer_t (buffer_t const&) = delete;
		buffer_t& operator= (buffer_t const&) = delete;
		~buffer_t ();

		size_t size () const { return _storage.size(); }
		std::string substr (size_t from, size_t to) const { return _storage.substr(from, to); }
		std::string substring (size_t from, size_t to) const { return substr(from, to); }

		// Replaces [from, to) by `str`, passing on only the bytes that differ
		// (never splitting a UTF-8 sequence); returns from + str.size().
		size_t replace (size_t from, size_t to, std::string const& str);
		// The edit proper, without trimming; returns from + str.size().
		size_t apply_replace (size_t from, size_t to, std::string const& str);
		size_t erase (size_t from, size_t to) { replace(from, to, ""); return from; }
		size_t insert (size_t pos, std::string const& str) { return replace(pos, pos, str); }

		// Lines: a line ends after its newline, the last line at size().
		size_t lines () const { return _hardlines.size() + 1; }
		size_t begin (size_t n) const;
		size_t end (size_t n) const;
		line_pos_t convert (size_t pos) const;

		// Revisions: the caller takes the next revision from next_revision()
		// and stores next_revision() + 1 with set_next_revision.
		size_t revision () const        { return _revision; }
		size_t next_revision () const   { return _next_revision; }
		void set_next_revision (size_t revision) { _next_revision = revision; }
		void set_revision (size_t newRevision);

		// Grammar: install_grammar attaches the grammar of a bundle item
		// (false, leaving the buffer without a grammar, when none can be
		// built); it discards all scopes and parser states and marks the
		// whole text for parsing. reload_grammar re-installs it from the item
		// that now carries the grammar's UUID (the grammar calls it when it
		// rebuilt itself).
		bool install_grammar (bundles::item_ptr const& item);
		void reload_grammar ();
		parse::grammar_ptr grammar () const { return _grammar; }

		// The scope in force at `from` (offset 0) and at every scope change in
		// (from, to], keyed by offset from `from`.
		std::map<size_t, scope::scope_t> scopes_in_range (size_t from, size_t to) const;
		// Diagnostic text of a range with the scope changes written in as
		// "[atom]" and "[/atom]"; to == SIZE_MAX means size().
		std::string scope_markup (size_t from = 0, size_t to = SIZE_MAX) const;

		// Called by the parsing driver after it stored the result for
		// [from, to): tells the meta data, then the observers.
		void did_parse (size_t from, size_t to);

		void add_callback (callback_t* callback)    { _callbacks.add(callback); }
		void remove_callback (callback_t* callback) { _callbacks.remove(callback); }

		// The parsing driver (parsing.cpp). parse_dirty_lines parses every
		// dirty line now, on the calling thread, holding the grammar's mutex;
		// a line is parsed again only while its end state differs from the
		// one stored, so an edit costs the lines it really changed.
		void parse_dirty_lines ();
		// A pass that gives way: parses the dirty lines that start before
		// `to`, in order, and asks `superseded` between lines (never during
		// one); when it answers true the pass stops at once, leaving the rest
		// dirty for a later pass. So a pass over the rest of a large text can
		// run while the text is edited: the editing thread makes `superseded`
		// true, takes the buffer when the pass has let go of it, edits and
		// parses its visible lines (a pass with `to` at their end), then lets
		// the pass go on. Returns true when no dirty line before `to` is left.
		bool parse_dirty_lines (size_t to, std::function<bool()> const& superseded);
		// Stores one parsed line [range.first, range.second): its scope
		// changes (offsets from the line's start) and its end state; marks the
		// next line dirty when that state changed.
		void update_scopes (size_t limit, size_t batch_start, std::pair<size_t, size_t> const& range, std::map<size_t, scope::scope_t> const& scopes, parse::stack_ptr const& state);
		// The pending request for the first dirty line; nothing when there
		// is no dirty position or no parser state.
		void initiate_repair (size_t limit = 0, size_t batch_start = SIZE_MAX);

		// The meta data (for their owners and tests).
		symbols_t& symbols () { return *_symbols; }
		marks_t& marks ()     { return *_marks; }
		pairs_t& pairs ()     { return *_pairs; }

		// Position-keyed state, read and written by the parsing driver.
		indexed_map_t<bool>& hardlines ()                         { return _hardlines; }
		indexed_map_t<bool>& dirty ()                             { return _dirty; }
		indexed_map_t<scope::scope_t>& scopes ()                  { return _scopes; }
		indexed_map_t<parse::stack_ptr>& parser_states ()         { return _parser_states; }
		indexed_map_t<bool> const& hardlines () const             { return _hardlines; }
		indexed_map_t<bool> const& dirty () const                 { return _dirty; }
		indexed_map_t<scope::scope_t> const& scopes () const      { return _scopes; }
		indexed_map_t<parse::stack_ptr> const& parser_states () const { return _parser_states; }

		std::shared_ptr<buffer_parser_t> parser; // the pending parse request, or null

		indent_t const& indent () const { return _indent; }
		std::string const& spelling_language () const { return _spelling_language; }

	private:
		[[no_unique_address]] oak_debug::instance_counter_t _instance_counter_helper{ "ng::buffer_t" };
		oak::callbacks_t<callback_t, false> _callbacks;
		std::vector<meta_data_t*> _meta_data;

		parse::grammar_ptr _grammar;
		grammar_callback_t _grammar_callback;

		indent_t _indent;
		size_t _revision = 0;
		size_t _next_revision = 1;
		std::string _spelling_language = "en";

		detail::storage_t _storage;
		indexed_map_t<bool> _hardlines;
		indexed_map_t<bool> _dirty;
		indexed_map_t<scope::scope_t> _scopes;
		indexed_map_t<parse::stack_ptr> _parser_states;

		std::shared_ptr<spelling_t> _spelling;
		std::shared_ptr<symbols_t> _symbols;
		std::shared_ptr<marks_t> _marks;
		std::shared_ptr<pairs_t> _pairs;
	};

} /* ng */

#endif /* end of include guard: BUFFER_BUFFER_H */
