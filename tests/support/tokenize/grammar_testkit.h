#ifndef TESTS_SUPPORT_GRAMMAR_TESTKIT_H
#define TESTS_SUPPORT_GRAMMAR_TESTKIT_H

// Grammars for tests, benchmarks and the tokenize tool: grammar items added
// to the process-wide bundle index the way the code editor adds its syntax
// definitions (kind 4, under one bundle item), and a whole-text tokenizer
// over the line parser.
//
// Not thread-safe: installing replaces the bundle index; call from the
// test's thread.

#include <bundles/index.h>
#include <grammar/grammar.h>
#include <plist/value.h>
#include <scope/scope.h>
#include <parse/parse.h>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace grammar_testkit
{
	// Adds one grammar item per dictionary to the index's items (under a
	// bundle item made on first use) and installs the index. Returns the new
	// items in order.
	std::vector<bundles::item_ptr> add_grammars (std::vector<plist::dict_t> const& grammars);
	// The same from old-style property-list texts; a text that is not a
	// dictionary fails the calling test.
	std::vector<bundles::item_ptr> add_grammar_texts (std::vector<std::string> const& texts);
	// Adds items of another kind (settings, kind 16) from old-style texts.
	std::vector<bundles::item_ptr> add_items (bundles::kind_t kind, std::vector<std::string> const& texts);
	// Empties the bundle index.
	void clear_grammars ();

	// Reads every "<Name>.plist.syn" in `dir` and adds the grammar named
	// `name` (its scope name, or its file name without ".plist.syn") with
	// every grammar it includes, directly or not. Returns its item, or null
	// with a reason in `error`.
	bundles::item_ptr load_grammar (std::string const& dir, std::string const& name, std::string* error = nullptr);

	// The scope name of a grammar file's text, read without parsing the
	// whole file: the text of the top dictionary's one "scopeName" key of an
	// XML property list. Empty when the text is not that plain (no such key
	// or more than one, entities in the value, comments, character data):
	// then only parsing the file tells.
	std::string peek_scope_name (std::string const& text);

	// One run of bytes of a line with one scope path.
	struct token_t
	{
		size_t line;   // from 1
		size_t begin;  // byte offsets in the line, newline excluded
		size_t end;
		std::string scope;
		bool operator== (token_t const& rhs) const { return line == rhs.line && begin == rhs.begin && end == rhs.end && scope == rhs.scope; }
	};

	// Parses a text one line at a time from the grammar's initial state and
	// hands out each line's tokens as soon as the line is parsed, so what it
	// keeps does not grow with the text: the parser state and the text of
	// the scope paths seen lately. Holds the grammar's mutex while it lives.
	struct line_tokenizer_t
	{
		explicit line_tokenizer_t (parse::grammar_t& grammar);

		// Parses the next line, [first, last) with its newline when it has
		// one, and calls row(line, begin, end, scope path) for each token,
		// adjacent bytes of equal scope paths merged. Returns the number of
		// tokens.
		template <typename F>
		size_t add_line (char const* first, char const* last, F const& row)
		{
			size_t const length = last != first && last[-1] == '\n' ? last - first - 1 : last - first;
			parse_next(first, last);
			size_t res = 0, begin = 0, end = 0;
			std::string const* path = nullptr;
			for(auto it = _scopes.begin(); it != _scopes.end() && it->first < length; ++it)
			{
				auto next = std::next(it);
				std::string const& text = path_text(it->second);
				if(path && (path == &text || *path == text))
				{
					end = next == _scopes.end() ? length : std::min(next->first, length);
					continue;
				}
				if(path)
				{
					row(_line, begin, end, *path);
					++res;
				}
				path  = &text;
				begin = it->first;
				end   = next == _scopes.end() ? length : std::min(next->first, length);
			}
			if(path)
			{
				row(_line, begin, end, *path);
				++res;
			}
			return res;
		}

		size_t lines () const { return _line; }

	private:
		void parse_next (char const* first, char const* last);
		std::string const& path_text (scope::scope_t const& scope);

		std::lock_guard<std::mutex> _lock;
		parse::stack_ptr _stack;
		size_t _line = 0;
		std::map<size_t, scope::scope_t> _scopes;
		// The text of each scope seen lately, by its innermost node (the
		// scope is kept with it, so the node stays the scope's).
		std::unordered_map<scope::scope_t::node_t const*, std::pair<scope::scope_t, std::string>> _paths;
	};

	// Parses `text` line by line from the grammar's initial state, holding
	// the grammar's mutex, and merges adjacent bytes of equal scope paths.
	std::vector<token_t> tokenize (parse::grammar_t& grammar, std::string const& text);
	// Calls `lines` with each line of the text (with its newline when it has one).
	template <typename F>
	void for_each_line (std::string const& text, F const& lines)
	{
		for(size_t from = 0; from < text.size(); )
		{
			size_t const eol = text.find('\n', from);
			size_t const to = eol == std::string::npos ? text.size() : eol + 1;
			lines(text.data() + from, text.data() + to);
			from = to;
		}
	}

	// The text with its scope changes written in as "<atom>" and "</atom>"
	// (the root scope left out): the whole text parsed line by line from
	// the grammar's initial state, holding the grammar's mutex.
	std::string markup (parse::grammar_t& grammar, std::string const& text);
	// The same for one scope map of the text's positions (a buffer's
	// scopes_in_range (0, size)), starting from `root`.
	std::string markup (std::map<size_t, scope::scope_t> const& scopes, std::string const& text, scope::scope_t const& root);

	// The scope of each line's bytes as "begin-end scope" lines: a compact
	// text form for comparing two parses.
	std::string dump (std::vector<token_t> const& tokens);

} /* grammar_testkit */

#endif /* end of include guard: TESTS_SUPPORT_GRAMMAR_TESTKIT_H */
